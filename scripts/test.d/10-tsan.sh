#!/usr/bin/env bash
# ThreadSanitizer stage: builds the unit tests with -fsanitize=thread in a
# build directory of its own (the windows on the headless backend, no GTK
# program) and runs the tests that use real threads: the threads, the
# dispatcher, the UDP server, the query and upload threads and the main
# window's handling of them. Any report of the sanitizer fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-tsan

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DTFM_BUILD_GUI=OFF -DTFM_BUILD_WINDOWS=ON \
  -DCMAKE_C_FLAGS="-fsanitize=thread" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$build" -j 4 --target unit_tests

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
# The sanitizer's shadow memory layout does not fit every randomised address
# space of newer kernels; running without randomisation avoids that.
run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
tests="$build/tests/unit_tests"
# One shard per job: the tests mostly wait on each other's threads, on
# simulated devices and on time-outs.
shards=${TFM_JOBS:-$(nproc)}
. tests/support/gtest-shards.sh

# The fast suites several times, to give races more chances.
run_gtest_shards "$shards" timeout 600 "${run[@]}" "$tests" \
  --gtest_filter='Thread*:MainLoop*:UdpServer*' --gtest_repeat=3
# The device threads and the windows run against simulated devices and wait
# out real time-outs: once.
run_gtest_shards "$shards" timeout 900 "${run[@]}" "$tests" \
  --gtest_filter='QueryThread*:Upload*:MainWindow*'
