#!/usr/bin/env bash
# Builds the test programs that ask for it (SANITIZE in their tarvo_test)
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) or with
# ThreadSanitizer (build-tsan/), and runs them. The first report stops the
# test program, so any finding fails the run. Window and end-to-end tests
# stay out: GTK and WebKit are not instrumented.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -gt 0 ]; then
  echo "usage: $0" >&2
  echo "Builds and runs the test programs under the sanitizers; it takes no arguments." >&2
  exit 2
fi

# The programs whose SANITIZE names the build ("memory" or "threads"), read
# from the CMakeLists.txt files so that a new one joins by itself.
test_programs() {
  awk -v build="$1" '
    /tarvo_test\(/ { sub(/.*tarvo_test\(/, ""); name = $1 }
    /^ *SANITIZE / { for (i = 2; i <= NF; ++i) { word = $i; sub(/\).*/, "", word); if (word == build) print name } }' \
    $(find tests -name CMakeLists.txt) | sort -u
}
jobs="$(nproc)"

# run_build FOLDER OPTIMISATION SANITIZER_FLAGS PROGRAM...
run_build() {
  local build="$1" optimisation="$2" flags="$3"
  shift 3
  if [ "$#" = 0 ]; then
    echo "sanitize.sh: no test programs found for $build" >&2
    return 1
  fi
  echo "== $build: $optimisation $flags"
  # Line tables only: reports keep their file and line, and the build costs
  # far less than with full debug data.
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimisation -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimisation -g1" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  local build_targets=()
  for target in "$@"; do
    build_targets+=(--target "$target")
  done
  echo "test programs: $*"
  cmake --build "$build" -j"$jobs" "${build_targets[@]}"
  # Only the programs built here: CTest lists each program that is not
  # built as one "<program>_NOT_BUILT" test.
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600 \
    -LE 'display|e2e' -E '_NOT_BUILT$'
}

status=0

mapfile -t threaded < <(test_programs threads)
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_build build-tsan -O1 "-fsanitize=thread -fno-omit-frame-pointer" "${threaded[@]}" || status=1

# Unoptimised: the undefined-behaviour checks make optimising the slowest
# part of this build, and the tests wait on processes and sockets anyway.
mapfile -t reading_input < <(test_programs memory)
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  run_build build-asan -O0 "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "${reading_input[@]}" || status=1

exit "$status"
