#!/usr/bin/env bash
# Discovery benchmark: the main window's code (headless backend) finds and
# lists N simulated devices in the namespace lab. Prints, per run, the time
# from the window's show (first query cycle) to all N listed and the peak
# resident memory; the idle figure is the same program shown in a namespace
# where nothing answers. Needs root (network namespaces).
#
# Usage: bash scripts/bench/discovery.sh [N ...]     (default: 20 100)
set -euo pipefail
cd "$(dirname "$0")/../.."

[ "$(id -u)" = 0 ] || { echo "The benchmark needs root for its network namespaces." >&2; exit 1; }
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(20 100)

bash scripts/install-deps.sh >/dev/null
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target discovery_bench >/dev/null
bench="$PWD/$build/tests/discovery_bench"

# Idle: a namespace with only a loopback interface, so nothing is discovered
# and no query leaves it.
ns="tfmbench-$$"
ip netns add "$ns"
trap 'ip netns delete "$ns" 2>/dev/null || true' EXIT
ip -n "$ns" link set lo up
echo "idle:    $(ip netns exec "$ns" "$bench" 0)"
ip netns delete "$ns"
trap - EXIT

for n in "${counts[@]}"; do
  echo "lab $n: $(timeout 600 bash tests/lab/lab.sh run --devices "$n" -- "$bench" "$n" 30)"
done
