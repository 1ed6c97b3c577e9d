#!/usr/bin/env bash
# Runs in the host namespace of a namespace lab, under a virtual X server
# (see discovery_lab.sh): starts the Windows program under Wine as a user
# does, waits for its main window, has discovery_checks.py read and drive it
# (listed devices, saved log, screenshot), then closes the window as a user
# does and checks that the program ends with status 0.
#
# Usage: discovery_scenario.sh BUILD_DIR CLOSE_WINDOW_TOOL OUTPUT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=$1
close_window=$2
out=$3
title="Tessarion Firmware Migrator"
. "$here/../gui/program_window.sh"

# One server for the run, started here so that Wine's sockets and adapter
# list are the lab's.
wineserver -p
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wineserver -k 2>/dev/null; wineserver -w || true' EXIT

wine "$build/src/ui/tessarion-migrator.exe" &
pid=$!
wait_for_main_window "$pid" "$title" 60
python3 -B "$here/discovery_checks.py" "$build" "$out"
close_and_expect_exit "$pid" "$title" "$close_window" 30
pid=
