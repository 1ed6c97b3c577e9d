#!/usr/bin/env bash
# Discovery of the main window in the namespace lab: the window (headless)
# with the real UDP server and query threads, in the lab's host namespace,
# against three simulated devices that answer over IPv4 and link-local IPv6;
# then against 200 light devices that all answer the window's one query.
# Needs root and network namespaces; skipped otherwise. Nothing leaves the
# lab's namespaces.
set -euo pipefail
cd "$(dirname "$0")/../.."

. tests/lab/netns-or-skip.sh
netns_or_skip "the main window's discovery lab test"

# TFM_TEST_BUILD: the build directory whose tests run (12-asan-ubsan.sh
# passes its own).
build=${TFM_TEST_BUILD:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$build" --target discovery_window_lab_test

test="$PWD/$build/tests/integration/discovery_window_lab_test"
timeout --kill-after=15 120 \
  bash tests/lab/lab.sh run --devices 3 \
    --device-profile-json 2 '{"domain": "Lab Hall 2"}' \
    -- "$test" --gtest_filter='-*OneQuery*'
timeout --kill-after=15 300 \
  bash tests/lab/lab.sh run --devices 200 --light -- "$test" --gtest_filter='*OneQuery*'

