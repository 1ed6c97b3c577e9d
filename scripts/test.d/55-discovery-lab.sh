#!/usr/bin/env bash
# Discovery integration stage: the program's own multicast DNS query cycle,
# UDP server and answer parser, run in the namespace lab's host namespace
# against four simulated devices with distinct serial numbers, article
# numbers, domains and host names. Needs root and network namespaces;
# skipped otherwise. Nothing leaves the lab's namespaces.
set -euo pipefail
cd "$(dirname "$0")/../.."

. tests/lab/netns-or-skip.sh
netns_or_skip "the discovery lab test"

# TFM_TEST_BUILD: the build directory whose tests run (12-asan-ubsan.sh
# passes its own).
build=${TFM_TEST_BUILD:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$build" --target discovery_lab_test

# Device 1 keeps the lab's defaults; the others differ in every field that
# the answer carries (a blank and an equals sign in the domain, its own host
# name). Devices 2 and 4 answer over IPv6 without an A record, as common
# responders do.
timeout --kill-after=15 120 \
  bash tests/lab/lab.sh run --devices 4 \
    --device-profile-json 2 '{"article": "7710002", "domain": "Lab Hall 2", "mdns_a_over_ipv6": false}' \
    --device-profile-json 3 '{"article": "7710003", "domain": "Lab=3", "mdns_host": "lab-three"}' \
    --device-profile-json 4 '{"article": "7710004", "domain": "Lab 4", "mdns_a_over_ipv6": false}' \
    -- "$PWD/$build/tests/integration/discovery_lab_test"
