#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the window tests
# under a private X server), then the fuzz targets briefly. The test
# summary is repeated last, so it closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 | tee "$summary"
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi
grep -E '^[0-9]+% tests passed' "$summary" | tail -n 1
