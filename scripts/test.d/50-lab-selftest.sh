#!/usr/bin/env bash
# Namespace lab self-test: three simulated devices in network namespaces of
# their own answer a multicast DNS query over IPv4 and IPv6, from port 5353,
# to the lab's host namespace. Needs root and network namespaces; skipped
# otherwise. Nothing leaves the lab's namespaces.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the namespace lab needs root"
  exit 0
fi
probe="tfmprobe-$$"
if ! ip netns add "$probe" 2>/dev/null; then
  echo "SKIP: network namespaces cannot be created here"
  exit 0
fi
ip netns del "$probe"

timeout --kill-after=15 120 \
  bash tests/lab/lab.sh run --devices 3 -- python3 -B tests/lab/mdns_query.py --timeout 15
