#!/usr/bin/env bash
# Runs inside the virtual X server (and the network namespace) of
# scripts/test.d/45-gui-main-window.sh: starts the program, waits for its main
# window, checks that the window is scaled to the screen's density and
# carries the application icon, takes a screenshot, closes the window as a
# user would and checks the exit status; then tours every page
# (main_window_pages) from the current folder, where it saves a log.
#
# Usage: main_window_smoke.sh PROGRAM GUI_BUILD_DIR OUTPUT_DIR DPI
set -euo pipefail
program=$1
bin=$2
dir=$3
dpi=$4
title="Tessarion Firmware Migrator"
shot="$dir/main-window.png"

. "$(dirname "$0")/program_window.sh"

"$program" &
pid=$!
wait_for_main_window "$pid" "$title" 30

# The 760 x 533 client area of the layout (96 per inch), scaled to the screen.
id=$(main_window "$title")
read -r width height < <(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
want_width=$(( (760 * dpi + 48) / 96 ))
want_height=$(( (533 * dpi + 48) / 96 ))
echo "Main window at $dpi dpi: ${width}x${height} (layout scaled: ${want_width}x${want_height})"
if [ $(( width - want_width )) -gt 2 ] || [ $(( want_width - width )) -gt 2 ] ||
   [ $(( height - want_height )) -gt 2 ] || [ $(( want_height - height )) -gt 2 ]; then
  echo "The main window does not follow the screen's density." >&2
  kill "$pid"
  exit 1
fi
sizes=$(xprop -id "$id" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
if [ "$sizes" != "Icon (16 x 16) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) " ]; then
  echo "The main window's icon is missing or incomplete: $sizes" >&2
  kill "$pid"
  exit 1
fi
echo "Window icon: $sizes"

take_screenshot "$pid" "$shot"
close_and_expect_exit "$pid" "$title" "$bin/close_window" 20

"$bin/main_window_pages" "$dir"
