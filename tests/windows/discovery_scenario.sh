#!/usr/bin/env bash
# Runs in the host namespace of a namespace lab, under a virtual X server
# (see discovery_lab.sh), the Windows program under Wine as a user starts it,
# three times; discovery_checks.py reads and drives the windows:
#   1. with --help: the usage in a message box, whose OK ends the program;
#   2. as "Open with" starts it, with a file: the argument is ignored, and
#      the devices are listed, walked by keyboard, the log saved, one device
#      migrated; then the window closed as a user does;
#   3. with only the protected device answering: its password entered.
# Each run must end with status 0.
#
# Usage: discovery_scenario.sh BUILD_DIR CLOSE_WINDOW_TOOL OUTPUT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=$1
close_window=$2
out=$3
title="Tessarion Firmware Migrator"
program="$build/src/ui/tessarion-migrator.exe"
. "$here/../gui/program_window.sh"

# One server for the run, started here so that Wine's sockets and adapter
# list are the lab's.
wineserver -p
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wineserver -k 2>/dev/null; wineserver -w || true' EXIT

# The system's interpreter, as in the lab: a version manager's shim costs
# seconds per start on a busy machine.
python=$(command -v /usr/bin/python3 || command -v python3)
checks() { "$python" -B "$here/discovery_checks.py" "$build" "$out" "$1"; }

wine "$program" --help &
pid=$!
checks help
expect_exit "$pid" 20 "after the usage's OK"

wine "$program" 'C:\users\tech\Desktop\site-notes.txt' &
pid=$!
wait_for_main_window "$pid" "$title" 60
checks discovery
close_and_expect_exit "$pid" "$title" "$close_window" 30

wine "$program" &
pid=$!
wait_for_main_window "$pid" "$title" 60
checks password
close_and_expect_exit "$pid" "$title" "$close_window" 30
pid=
