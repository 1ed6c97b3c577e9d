#!/usr/bin/env bash
# Windows stage: cross-builds the Windows program and its tests (MinGW-w64,
# posix threads, -static) into build-win/, then under Wine (prefixes under
# build-win/wine/, WINEDEBUG=-all):
#   1. the unit tests, one persistent wineserver; the simulated devices run on
#      the host, started through tests/devicesim/broker.py on loopback;
#   2. the program's resources (firmware images, icon, version, manifest);
#   3. the discovery lab tests (the query cycle, and the main window on the
#      headless backend listing the devices) inside lab namespaces, and the
#      program with its real window under Xvfb listing 200 light devices
#      within 60 s (tests/windows/many_devices_lab.sh) (needs root);
#   4. the Win32 widgets demo, and a screenshot of the Win32 main window, under
#      Xvfb in a network namespace of its own (needs root), left in
#      build-win/tests/gui/;
#   5. in that namespace, the page tour of the Win32 windows at 96 and 144
#      dpi (tests/windows/page_tour.sh), screenshots in
#      build-win/tests/gui/DPIdpi/;
#   6. the program as a user runs it in a lab with simulated devices under
#      Xvfb: discovered devices listed, log saved, one device migrated, window
#      closed (needs root; tests/windows/discovery_lab.sh), output in
#      build-win/tests/windows/.
# Nothing is sent out of the machine's real interfaces.
# Usage: 60-windows.sh [--build-only]   (--build-only: the cross-build alone)
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-win
jobs=${TFM_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$dir" -j "$jobs"
[ "${1:-}" != --build-only ] || exit 0

. tests/windows/wine-prefix.sh
build="$PWD/$dir"

# ---- 1 and 2: unit tests and resources ----------------------------------------
use_wine_prefix "$build" programs
scratch=$(mktemp -d)
broker_pid=
cleanup() {
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null || true
  WINEPREFIX="$build/wine/programs" wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The system's interpreter, as in the lab: a version manager's shim costs
# seconds per start on a busy machine.
python=$(command -v /usr/bin/python3 || command -v python3)
mkfifo "$scratch/broker"
"$python" -B tests/devicesim/broker.py >"$scratch/broker" &
broker_pid=$!
read -r ready <"$scratch/broker"
port=$("$python" -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$ready")
export TFM_DEVICESIM_BROKER="127.0.0.1:$port"

# A program that crashes under Wine can end with status 0 (the crash
# handler's), so a test run counts as passed only when GoogleTest says so and
# nothing crashed.
gtest_passed() {
  grep -q '^\[  PASSED  \]' "$1" && ! grep -q -e '^\[  FAILED  \]' -e 'Unhandled exception' "$1"
}

wineserver -p
echo "== Windows unit tests under Wine"
status=0
# Output through files, not pipes: the persistent Wine services inherit the
# output and would hold a pipe open.
(cd "$scratch" && timeout --kill-after=15 900 wine "$build/tests/unit_tests.exe") \
  >"$scratch/unit.log" 2>&1 || true
cat "$scratch/unit.log"
gtest_passed "$scratch/unit.log" || status=1
echo "== Windows program resources"
timeout 120 wine "$build/tests/integration/program_resources_test.exe" \
  "$build/src/ui/tessarion-migrator.exe" >"$scratch/resources.log" 2>&1 || true
cat "$scratch/resources.log"
gtest_passed "$scratch/resources.log" || status=1
wineserver -k
wineserver -w
kill "$broker_pid" 2>/dev/null || true
broker_pid=
# A failure here still lets the lab and window checks run; the stage fails
# at its end.
unit_status=$status
[ "$unit_status" -eq 0 ] || echo "FAILED: Windows unit or resource tests (see above)." >&2

. tests/lab/netns-or-skip.sh
netns_or_skip "the Windows lab and screenshot tests" "$unit_status"

# ---- 3: discovery in the lab --------------------------------------------------
# The prefix's wineserver starts inside the lab's host namespace, so Wine's
# sockets and adapter list are the lab's.
echo "== Windows discovery lab test under Wine"
timeout --kill-after=15 180 \
  bash tests/lab/lab.sh run --devices 3 \
    --device-profile-json 2 '{"article": "7710002", "domain": "Lab Hall 2"}' \
    --device-profile-json 3 '{"article": "7710003", "domain": "Lab=3", "mdns_host": "lab-three"}' \
    -- bash tests/windows/wine-run.sh "$build/tests/integration/discovery_lab_test.exe" \
       >"$scratch/lab.log" 2>&1 || true
cat "$scratch/lab.log"
gtest_passed "$scratch/lab.log" || unit_status=1

echo "== Windows main window discovery (headless) under Wine in the lab"
timeout --kill-after=15 180 \
  bash tests/lab/lab.sh run --devices 3 \
    --device-profile-json 2 '{"domain": "Lab Hall 2"}' \
    -- bash tests/windows/wine-run.sh "$build/tests/integration/discovery_window_lab_test.exe" \
       --gtest_filter='-*OneQuery*' >"$scratch/window-lab.log" 2>&1 || true
cat "$scratch/window-lab.log"
gtest_passed "$scratch/window-lab.log" || unit_status=1

# The real Win32 window: its list sizes columns as rows arrive, which the
# headless backend does not. The bound is generous for a busy machine; the
# benchmark (scripts/bench/windows-discovery.sh) measures the real figure.
echo "== Windows program: 200 light devices listed with its real window, under Wine in the lab"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --target close_window >/dev/null
if ! bash tests/windows/many_devices_lab.sh "$build" "$build/src/ui/tessarion-migrator.exe" \
    "$PWD/build/tests/gui/close_window" 200 60 1; then
  echo "FAILED: the Windows program listing 200 devices (see above)." >&2
  unit_status=1
fi

# ---- 4: the widgets and the main window under Xvfb --------------------------------
ns="tfmwin-$$"
ip netns add "$ns"
trap 'ip netns delete "$ns" 2>/dev/null || true; cleanup' EXIT
ip -n "$ns" link set lo up
mkdir -p "$build/tests/gui"

echo "== Win32 widgets demo under Wine"
timeout --kill-after=15 180 ip netns exec "$ns" \
  bash tests/gui/with-xvfb.sh -screen 0 1024x768x24 -- \
  bash tests/windows/wine-run.sh "$build/tests/gui/win32_widgets_demo.exe" \
    >"$scratch/demo.log" 2>&1 || true
cat "$scratch/demo.log"
# Every check printed and none failed; a crash would cut the list short.
grep -q '^[0-9]* passed, 0 failed' "$scratch/demo.log" || unit_status=1

echo "== Windows main window under Wine"
rm -f "$build/tests/gui/main-window.png"
timeout 240 ip netns exec "$ns" \
  bash tests/gui/with-xvfb.sh -screen 0 1024x768x24 -- \
  bash tests/windows/main_window_smoke.sh "$build/src/ui/tessarion-migrator.exe" \
    "$PWD/build/tests/gui/close_window" "$build/tests/gui/main-window.png"

# ---- 5: the page tour of the Win32 windows ------------------------------------
# Every page and the add-device dialog at 96 and 144 dpi, in the namespace of
# step 4; screenshots in build-win/tests/gui/DPIdpi/.
bash tests/windows/page_tour.sh "$build" "$ns" || unit_status=1

# ---- 6: the program discovering in the lab (tests/windows/discovery_lab.sh) ----
echo "== Windows program discovering simulated devices under Wine in the lab"
if ! bash tests/windows/discovery_lab.sh "$build" "$PWD/build/tests/gui/close_window"; then
  echo "FAILED: the Windows program in the lab (see above)." >&2
  unit_status=1
fi

if [ "$unit_status" -ne 0 ]; then
  echo "Windows stage failed: a test program under Wine failed or crashed (see above)." >&2
  exit 1
fi
