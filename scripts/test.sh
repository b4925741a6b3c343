#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the window tests
# under a private X server), then the agent's and the base library's tests
# under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the fuzz targets briefly. The test
# summary is repeated last, so it closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 | tee "$summary"
sanitizers=0
scripts/sanitize.sh || sanitizers=1
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi
if [ "$sanitizers" != 0 ]; then
  echo "a sanitizer build failed or reported a fault: see its output above"
fi
grep -E '^[0-9]+% tests passed' "$summary" | tail -n 1
exit "$sanitizers"
