#!/usr/bin/env bash
# GUI smoke test of the program: runs it under a virtual X server inside a
# network namespace of its own (only a loopback interface, so discovery
# cannot reach any real network), waits for the main window, checks its size
# and icon, takes a screenshot into the build tree, closes the window the way
# a user does and checks that the program ends with status 0. Then tours
# every page (screenshots, the device list scrolled by its arrow, a log saved
# by Enter in the save dialog). All of it at 96, 120 and 144 dpi, into
# build/tests/gui/DPIdpi/. Skipped (with status 0) without root or network
# namespaces.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: the GUI smoke test needs root for its network namespace."
  exit 0
fi

dir=build
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$dir" --target tessarion-migrator main_window_pages close_window

ns="tfmgui-$$"
if ! ip netns add "$ns" 2>/dev/null; then
  echo "SKIP: network namespaces are not available here."
  exit 0
fi
scratch=$(mktemp -d)
trap 'ip netns delete "$ns" 2>/dev/null || true; rm -rf "$scratch"' EXIT
ip -n "$ns" link set lo up

# Dialogs record recently used files; keep that out of the home folder.
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

gui="$PWD/$dir/tests/gui"
program="$PWD/$dir/src/ui/tessarion-migrator"
smoke="$PWD/tests/gui/main_window_smoke.sh"
xvfb="$PWD/tests/gui/with-xvfb.sh"
for dpi in 96 120 144; do
  out="$gui/${dpi}dpi"
  rm -rf "$out"
  mkdir -p "$out" "$scratch/save-$dpi"
  echo "== $dpi dpi"
  # The X server's -dpi gives the screen's millimetres, from which GTK takes
  # its density when no Xft.dpi resource is set.
  (cd "$scratch/save-$dpi" &&
   timeout 180 ip netns exec "$ns" \
     bash "$xvfb" -screen 0 1280x1024x24 -dpi "$dpi" -- \
     bash "$smoke" "$program" "$gui" "$out" "$dpi")
done
