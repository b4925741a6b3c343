#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the window tests
# under a private X server), then the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi
