#!/usr/bin/env bash
# Namespace lab self-test: three simulated devices in network namespaces of
# their own answer a multicast DNS query over IPv4 and IPv6, from port 5353,
# to the lab's host namespace. Needs root and network namespaces; skipped
# otherwise. Nothing leaves the lab's namespaces.
set -euo pipefail
cd "$(dirname "$0")/../.."

. tests/lab/netns-or-skip.sh
netns_or_skip "the namespace lab"

timeout --kill-after=15 120 \
  bash tests/lab/lab.sh run --devices 3 -- python3 -B tests/lab/mdns_query.py --timeout 15
