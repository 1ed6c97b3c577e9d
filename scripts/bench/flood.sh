#!/usr/bin/env bash
# Flood benchmark: the real GTK program under a virtual X server in the
# namespace lab while tests/devicesim/mdnsflood.py answers its queries with
# RATE answers a second for SECONDS (each of RECORDS records, every one from
# a forged IPv6 sender of its own). Prints the answers sent, taken by the
# program's sockets and dropped by the kernel, the answers the program
# handled (from its saved log) and per second, its peak resident memory, how
# soon the add-device dialog opened during the flood, and the close time
# (tests/bench/flood_in_lab.sh); then a second run whose window is closed
# halfway through the flood. Needs root.
#
# Usage: bash scripts/bench/flood.sh [RATE [SECONDS [RECORDS]]]   (default: 10000 30 680)
# TFM_BENCH_PROGRAM=PATH measures another build of the program.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ "$(id -u)" = 0 ] || { echo "The benchmark needs root for its network namespaces." >&2; exit 1; }
rate=${1:-10000} seconds=${2:-30} records=${3:-680}

. scripts/bench/release_build.sh tessarion-migrator label_watch close_window

echo "program: $program"
in_lab() {  # [close-during]
  timeout $(( seconds + 300 )) bash tests/lab/lab.sh run --devices 1 -- \
    bash "$PWD/tests/gui/with-xvfb.sh" -screen 0 1280x1024x24 -- \
    bash "$PWD/tests/bench/flood_in_lab.sh" "$program" "$PWD/$build/tests/label_watch.so" \
    "$PWD/$build/tests/gui/close_window" "$rate" "$seconds" "$records" "$@"
}
echo "flood $rate/s for $seconds s, $records records: $(in_lab)"
echo "closed during the flood: $(in_lab close-during)"
