#!/usr/bin/env bash
# Configures and builds into build/: everything, or only the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."
for target in "$@"; do
  if [[ "$target" == -* ]]; then
    echo "usage: [BUILD_TYPE=TYPE] $0 [TARGET...]" >&2
    echo "Builds everything into build/, or only the targets named (no target name starts with \"-\")." >&2
    exit 2
  fi
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build build -j"$(nproc)" "${targets[@]}"
