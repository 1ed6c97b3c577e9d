#!/usr/bin/env bash
# The Windows program listing the N light devices of a lab (all of them
# answer each of its queries), run as a user runs it: under Wine in the host
# namespace of a namespace lab of its own, under a virtual X server, RUNS
# times (many_devices_scenario.sh, many_devices_checks.py). Each run must
# list every device within BOUND_SECONDS of its window showing; prints the
# time each run took. Leaves the screenshot in BUILD_DIR/tests/windows/.
# Needs root (network namespaces).
#
# Usage: many_devices_lab.sh BUILD_DIR PROGRAM CLOSE_WINDOW_TOOL N BOUND_SECONDS RUNS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=$(cd "$1" && pwd)
program=$2 close_window=$3 devices=$4 bound=$5 runs=$6
out="$build/tests/windows"
mkdir -p "$out"
rm -f "$out/many-devices.png"

. "$here/wine-prefix.sh"
# Its server starts inside the lab (many_devices_scenario.sh).
use_wine_prefix "$build" programs

# The lab of hundreds takes minutes to set up on a busy machine.
exec timeout --kill-after=15 $(( 300 + runs * (bound + 240) )) \
  bash "$here/../lab/lab.sh" run --devices "$devices" --light \
  -- bash "$here/../gui/with-xvfb.sh" -screen 0 1280x1024x24 -- \
     bash "$here/many_devices_scenario.sh" "$build" "$program" "$close_window" "$out" "$devices" "$bound" "$runs"
