#!/usr/bin/env bash
# Runs inside the virtual X server (and the network namespace) of
# scripts/test.d/45-gui-main-window.sh: starts the program, waits for its main
# window, takes a screenshot, closes the window as a user would and checks the
# exit status; then takes screenshots of every page.
#
# Usage: main_window_smoke.sh PROGRAM GUI_BUILD_DIR
set -euo pipefail
program=$1
dir=$2
title="Tessarion Firmware Migrator"
shot="$dir/main-window.png"

"$program" &
pid=$!

# The id of the viewable top-level window with the title (the toolkit's
# hidden leader window carries the title too), or nothing.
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
for _ in $(seq 300); do
  window_up && break
  kill -0 "$pid" 2>/dev/null || { echo "The program ended before its window appeared." >&2; exit 1; }
  sleep 0.1
done
window_up || { echo "No window titled \"$title\" within 30 s." >&2; kill "$pid"; exit 1; }
xwininfo -id "$(main_window)" | grep -E "Width|Height"

for _ in $(seq 50); do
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

"$dir/close_window" "$title"
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "The program did not end within 20 s of closing its window." >&2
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

"$dir/main_window_pages" "$dir"
