#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the window tests
# under a private X server), then the agent's and the base library's tests
# under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the fuzz targets briefly. The test
# summary is repeated last, so it closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -gt 0 ]; then
  echo "usage: $0" >&2
  echo "Builds Tarvo AI and runs every test, the sanitizer builds and the fuzz targets; it takes no arguments." >&2
  exit 2
fi
# How long each stage took, so that a slow machine shows where time goes.
stage_started=$SECONDS
stage_done() {
  echo "== $1 took $((SECONDS - stage_started)) s"
  stage_started=$SECONDS
}
scripts/install-deps.sh test
stage_done "setting up"
scripts/build.sh
stage_done "the build"
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 | tee "$summary"
stage_done "the tests"
sanitizers=0
scripts/sanitize.sh || sanitizers=1
stage_done "the sanitizer builds"
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
  stage_done "fuzzing"
fi
if [ "$sanitizers" != 0 ]; then
  echo "a sanitizer build failed or reported a fault: see its output above"
fi
grep -E '^[0-9]+% tests passed' "$summary" | tail -n 1
exit "$sanitizers"
