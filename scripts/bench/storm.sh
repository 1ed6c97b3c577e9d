#!/usr/bin/env bash
# Storm benchmark: the real GTK program under a virtual X server in the
# namespace lab while tests/devicesim/mdnsflood.py answers its IPv4 query
# with ANSWERS answers at RATE a second, each naming a supported device at a
# forged IPv4 sender of its own that never answers (every answer starts a
# query); the window is closed CLOSE_AFTER_MS into the storm. Prints the
# program's threads at their peak, the close time, its peak resident memory
# over the whole run and its exit status (tests/bench/storm_in_lab.sh), for
# RUNS runs. Needs root.
#
# Usage: bash scripts/bench/storm.sh [ANSWERS [RATE [CLOSE_AFTER_MS [RUNS]]]]
#        (default: 5000 2000 2000 3)
# TFM_BENCH_PROGRAM=PATH measures another build of the program.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ "$(id -u)" = 0 ] || { echo "The benchmark needs root for its network namespaces." >&2; exit 1; }
answers=${1:-5000} rate=${2:-2000} close_after=${3:-2000} runs=${4:-3}

. scripts/bench/release_build.sh tessarion-migrator label_watch close_window

echo "program: $program"
for run in $(seq "$runs"); do
  echo "storm of $answers forged senders at $rate/s, closed after $close_after ms, run $run:" \
    "$(timeout 300 bash tests/lab/lab.sh run --devices 1 -- \
      bash "$PWD/tests/gui/with-xvfb.sh" -screen 0 1280x1024x24 -- \
      bash "$PWD/tests/bench/storm_in_lab.sh" "$program" "$PWD/$build/tests/label_watch.so" \
      "$PWD/$build/tests/gui/close_window" "$answers" "$rate" "$close_after")"
done
