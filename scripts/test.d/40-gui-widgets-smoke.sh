#!/usr/bin/env bash
# GTK widget smoke test: runs the widget demo under a virtual X server. The
# program checks that worker threads' calls are served inside nested loops
# (modal form, message box, error box), that anchored controls follow a
# resize and that a long list box goes without one accessibility message per
# line, takes a screenshot of the screen into the build tree and quits by
# itself. Fails when a check fails, the run hangs or the screenshot is blank.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$dir" --target gtk_widgets_demo

# The file dialog records recently used files; keep that out of the home folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

shot="$PWD/$dir/tests/gui/gtk-widgets-demo.png"
rm -f "$shot"
timeout 120 bash tests/gui/with-xvfb.sh -screen 0 1024x768x24 -- \
  "$dir/tests/gui/gtk_widgets_demo" --screenshot "$shot"

colours=$(identify -format %k "$shot")
if [ "$colours" -lt 16 ]; then
  echo "The screenshot $shot looks blank ($colours colours)." >&2
  exit 1
fi
echo "Screenshot: $shot ($colours colours)"
