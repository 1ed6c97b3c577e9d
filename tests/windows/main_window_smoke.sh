#!/usr/bin/env bash
# Runs inside the virtual X server and the network namespace of the Windows
# stage: starts the Windows program under Wine, waits for its main window,
# takes a screenshot, closes the window as a user would (the title bar's
# close message) and checks that the program ends with status 0.
#
# Usage: main_window_smoke.sh PROGRAM.exe CLOSE_WINDOW_TOOL SCREENSHOT.png
set -euo pipefail
program=$1
close_window=$2
shot=$3
title="Tessarion Firmware Migrator"
. "$(dirname "$0")/../gui/program_window.sh"

wineserver -p  # one server for the run; ended below
trap 'wineserver -k 2>/dev/null; wineserver -w || true' EXIT

wine "$program" &
pid=$!
wait_for_main_window "$pid" "$title" 60
xwininfo -id "$(main_window "$title")" | grep -E "Width|Height"
take_screenshot "$pid" "$shot"
close_and_expect_exit "$pid" "$title" "$close_window" 30
