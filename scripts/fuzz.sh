#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one
# briefly on its committed seed corpus. FUZZ_SECONDS sets how long (default
# 20 s each). New inputs the fuzzer finds go to build-fuzz/corpus/, never
# into the tree; a crash leaves its input in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -gt 0 ]; then
  echo "usage: [FUZZ_SECONDS=N] $0" >&2
  echo "Builds the fuzz targets and runs each briefly; it takes no arguments." >&2
  exit 2
fi

seconds="${FUZZ_SECONDS:-20}"
build=build-fuzz
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
  -DTARVO_FUZZ=ON -DTARVO_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/artifacts"
status=0
ran=0
for fuzzer in "$build"/fuzzers/*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/artifacts/$name-")
  [ -f "$fuzzer.dict" ] && args+=(-dict="$fuzzer.dict")
  seeds=()
  [ -f "$fuzzer.seeds" ] && seeds+=("$(cat "$fuzzer.seeds")")
  echo "== $name: ${seconds}s"
  if "$fuzzer" "${args[@]}" "$corpus" "${seeds[@]}" >"$build/$name.log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|Done)' "$build/$name.log" || true
  else
    echo "$name failed; its output:"
    tail -n 60 "$build/$name.log"
    status=1
  fi
  ran=$((ran + 1))
done
echo "fuzz targets run: $ran"
exit "$status"
