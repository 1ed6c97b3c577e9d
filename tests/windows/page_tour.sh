#!/usr/bin/env bash
# The Windows stage's page tour: runs the Win32 build of main_window_pages
# under Xvfb + Wine inside the given network namespace, once per density
# (Wine's LogPixels), each from an empty current folder where it saves a log.
# Checks that the run ended normally with every check passed, and converts
# its screenshots to PNG in BUILD_DIR/tests/gui/DPIdpi/.
#
# Usage: page_tour.sh BUILD_DIR NAMESPACE
set -euo pipefail
build=$1
ns=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-prefix.sh"
tour="$build/tests/gui/main_window_pages.exe"

use_wine_prefix "$build" tour
scratch=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT

# Wine's drive Z: is the host's root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

status=0
for dpi in 96 144; do
  echo "== Windows page tour at $dpi dpi"
  out="$build/tests/gui/${dpi}dpi"
  rm -rf "$out"
  mkdir -p "$out" "$scratch/save-$dpi"
  # Wine 8 takes the density from the user's desktop settings.
  for key in 'HKCU\Control Panel\Desktop' 'HKCU\Software\Wine\Fonts'; do
    wine reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  done
  # The save dialog opens where it saved last; this run's folder is the
  # current one.
  wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\ComDlg32' /f \
    >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  wineserver -w
  log="$scratch/tour-$dpi.log"
  run=0
  # Output through a file: Wine's services inherit it and would hold a pipe.
  (cd "$scratch/save-$dpi" &&
   timeout --kill-after=15 240 ip netns exec "$ns" \
     bash "$here/../gui/with-xvfb.sh" -screen 0 1280x1024x24 -- \
     bash "$here/wine-run.sh" "$tour" "$(windows_path "$out")") >"$log" 2>&1 || run=$?
  cat "$log"
  # A crash under Wine can still end with status 0: the run counts only when
  # the tour reached its end, nothing failed and nothing crashed.
  if [ "$run" -ne 0 ] || ! grep -q '^TOUR PASSED' "$log" ||
     grep -q -e '^FAIL' -e 'Unhandled exception' "$log"; then
    echo "FAILED: the Windows page tour at $dpi dpi (status $run)." >&2
    status=1
  fi
  for bmp in "$out"/*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
  done
  ls "$out"
done
exit "$status"
