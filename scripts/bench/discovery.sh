#!/usr/bin/env bash
# Discovery benchmark, in the namespace lab (Release build). Two harnesses:
#
# - program: the real GTK program under a virtual X server in the lab's host
#   namespace (tests/bench/program_in_lab.sh). Per N: the time from the
#   window shown (discovery start) to all N devices listed, the query cycles
#   that took, the answers the kernel dropped for a full receive buffer (the
#   namespace's Udp and Udp6 RcvbufErrors before and after), the peak
#   resident memory, the processor time while discovery goes on with every
#   device listed (percent of one core), and the close time. "idle" is the
#   program shown where nothing answers.
# - headless: the window code on the headless backend with the real UDP
#   server and query threads (tests/bench/discovery_bench.cpp): time to all
#   listed and peak resident memory.
#
# Devices: full simulators (a process each) up to 100, light ones
# (tests/devicesim/lightdevices.py, one process for all) above. Needs root.
#
# Usage: bash scripts/bench/discovery.sh [--program-only | --headless-only] [N ...]
#        (default N: 20 100 200 500)
# TFM_BENCH_PROGRAM=PATH measures another build of the program (for example
# one made from an older revision).
set -euo pipefail
cd "$(dirname "$0")/../.."

[ "$(id -u)" = 0 ] || { echo "The benchmark needs root for its network namespaces." >&2; exit 1; }
program_runs=1 headless_runs=1
case ${1:-} in
  --program-only) headless_runs=0; shift ;;
  --headless-only) program_runs=0; shift ;;
esac
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(20 100 200 500)

. scripts/bench/release_build.sh discovery_bench tessarion-migrator label_watch close_window
bench="$PWD/$build/tests/discovery_bench"
in_lab=(bash "$PWD/tests/gui/with-xvfb.sh" -screen 0 1280x1024x24 --
        bash "$PWD/tests/bench/program_in_lab.sh" "$program" "$PWD/$build/tests/label_watch.so"
        "$PWD/$build/tests/gui/close_window")

lab_options() {  # N
  if [ "$1" -gt 100 ]; then echo "--devices $1 --light"; else echo "--devices $1"; fi
}
kind() { if [ "$1" -gt 100 ]; then echo light; else echo full; fi; }

if [ "$program_runs" = 1 ]; then
  echo "program: $program"
  # One device that never answers: the program shown, discovery running.
  echo "program idle: $(timeout 300 bash tests/lab/lab.sh run --devices 1 \
    --profile-json '{"mdns_answers": false}' -- "${in_lab[@]}" 0 30)"
  for n in "${counts[@]}"; do
    # shellcheck disable=SC2046
    echo "program $n ($(kind "$n")): $(timeout 900 bash tests/lab/lab.sh run $(lab_options "$n") \
      -- "${in_lab[@]}" "$n" 120)"
  done
fi

if [ "$headless_runs" = 1 ]; then
  # Idle: a namespace with only a loopback interface, so nothing is discovered
  # and no query leaves it.
  ns="tfmbench-$$"
  ip netns add "$ns"
  trap 'ip netns delete "$ns" 2>/dev/null || true' EXIT
  ip -n "$ns" link set lo up
  echo "headless idle: $(ip netns exec "$ns" "$bench" 0)"
  ip netns delete "$ns"
  trap - EXIT
  for n in "${counts[@]}"; do
    # shellcheck disable=SC2046
    echo "headless $n ($(kind "$n")): $(timeout 900 bash tests/lab/lab.sh run $(lab_options "$n") \
      -- "$bench" "$n" 120)"
  done
fi
