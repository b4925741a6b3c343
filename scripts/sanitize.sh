#!/usr/bin/env bash
# Builds the agent's and the base library's unit and integration tests once
# with ThreadSanitizer (build-tsan/) and once with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and runs them. The first report
# stops the test program, so any finding fails the run. Window and
# end-to-end tests stay out: GTK and WebKit are not instrumented.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every test program under tests/agent/ and tests/base/ but those that
# need a display (labelled so), read from their CMakeLists.txt so that a
# new one joins by itself.
mapfile -t targets < <(awk '
  /tarvo_test\(/ { sub(/.*tarvo_test\(/, ""); name = $1; names[name] = 1 }
  /LABELS.*display/ { shown[name] = 1 }
  END { for (n in names) if (!(n in shown)) print n }' \
  $(find tests/agent tests/base -name CMakeLists.txt) | sort)
if [ "${#targets[@]}" = 0 ]; then
  echo "sanitize.sh: no test programs found" >&2
  exit 1
fi
jobs="$(nproc)"

run_build() {
  local build="$1" flags="$2"
  echo "== $build: $flags"
  # -O1 with line tables only: reports keep their file and line, and the
  # build costs about half what full optimisation and debug data would.
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  local build_targets=()
  for target in "${targets[@]}"; do
    build_targets+=(--target "$target")
  done
  echo "test programs: ${targets[*]}"
  cmake --build "$build" -j"$jobs" "${build_targets[@]}"
  # Only the programs built here: CTest lists each program that is not
  # built as one "<program>_NOT_BUILT" test.
  ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 600 \
    -LE 'display|e2e' -E '_NOT_BUILT$'
}

status=0

TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_build build-tsan "-fsanitize=thread -fno-omit-frame-pointer" || status=1

ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  run_build build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ||
  status=1

exit "$status"
