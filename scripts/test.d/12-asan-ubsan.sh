#!/usr/bin/env bash
# AddressSanitizer and UndefinedBehaviorSanitizer stage: builds the unit and
# integration tests with -fsanitize=address,undefined in a build directory of
# its own (the windows on the headless backend, no GTK program), runs every
# unit test, then the lab runs of stages 55 and 56 with these builds (they
# need root and network namespaces and skip otherwise). The first report of
# either sanitizer, a leak included, ends the test program and fails the
# stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=${TFM_JOBS:-$(nproc)}
. tests/support/asan-build.sh
configure_asan_build
build=$ASAN_BUILD
cmake --build "$build" -j "$jobs" --target unit_tests discovery_lab_test discovery_window_lab_test

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The sanitizer's shadow memory does not fit every randomised address space
# of newer kernels (as in 10-tsan.sh); children inherit the setting.
run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

# Every unit test, in one process per shard rather than one per test: a
# sanitized program's start costs a second or two on a busy machine.
. tests/support/gtest-shards.sh
run_gtest_shards "$jobs" timeout --kill-after=15 900 "${run[@]}" "$build/tests/unit_tests"

# The lab stages' runs with these builds of their tests.
export TFM_TEST_BUILD=$build
"${run[@]}" bash scripts/test.d/55-discovery-lab.sh
"${run[@]}" bash scripts/test.d/56-discovery-window-lab.sh
