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

wineserver -p  # one server for the run; ended below
trap 'wineserver -k 2>/dev/null || true' EXIT

wine "$program" &
pid=$!

main_window() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | grep -F "\"$title\":" | awk '{print $1}'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
      echo "$id"
      return
    fi
  done
}
window_up() { [ -n "$(main_window)" ]; }
for _ in $(seq 600); do
  window_up && break
  kill -0 "$pid" 2>/dev/null || { echo "The program ended before its window appeared." >&2; exit 1; }
  sleep 0.1
done
window_up || { echo "No window titled \"$title\" within 60 s." >&2; kill "$pid"; exit 1; }
xwininfo -id "$(main_window)" | grep -E "Width|Height"

for _ in $(seq 100); do
  import -window root "$shot"
  [ "$(identify -format %k "$shot")" -ge 16 ] && break
  sleep 0.1
done
colours=$(identify -format %k "$shot")
if [ "$colours" -lt 16 ]; then
  echo "The screenshot $shot looks blank ($colours colours)." >&2
  kill "$pid"
  exit 1
fi
echo "Screenshot: $shot ($colours colours)"

"$close_window" "$title"
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "The program did not end within 30 s of closing its window." >&2
  kill "$pid"
  exit 1
fi
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "The program ended with status $status." >&2
  exit 1
fi
echo "The program ended with status 0 after its window was closed."
