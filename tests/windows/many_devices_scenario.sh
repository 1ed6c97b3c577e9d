#!/usr/bin/env bash
# Runs in the host namespace of a lab of hundreds of light devices, under a
# virtual X server (see many_devices_lab.sh): the Windows program under Wine,
# RUNS times in a row, each time until its status line counts all N devices,
# within BOUND seconds of its window showing, timed by window_text.exe
# --wait inside Wine; then many_devices_checks.py reads the list (screenshot
# OUTPUT_DIR/many-devices.png) and the window is closed as a user does, with
# status 0 expected. Prints one line per run:
#   run R: N devices listed S s after the window showed
#
# Usage: many_devices_scenario.sh BUILD_DIR PROGRAM CLOSE_WINDOW_TOOL OUTPUT_DIR N BOUND_SECONDS RUNS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=$1 program=$2 close_window=$3 out=$4 devices=$5 bound=$6 runs=$7
title="Tessarion Firmware Migrator"
. "$here/../gui/program_window.sh"

# One server for the runs, started here so that Wine's sockets and adapter
# list are the lab's.
wineserver -p
scratch=$(mktemp -d)
pid= waiter=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$waiter" ] && kill "$waiter" 2>/dev/null
      wineserver -k 2>/dev/null; wineserver -w || true; rm -rf "$scratch"' EXIT

for run in $(seq "$runs"); do
  # The waiter looks for the window before the program starts, so that it
  # sees the window appear. Output through files: the Wine services that the
  # first program starts inherit it.
  : >"$scratch/wait.out"
  wine "$build/tests/windows/window_text.exe" --wait "$bound" "$devices devices found." "$title" \
    >"$scratch/wait.out" 2>"$scratch/wait.err" &
  waiter=$!
  end=$(( $(date +%s) + 60 ))
  until grep -q '"waiting"' "$scratch/wait.out"; do
    if ! kill -0 "$waiter" 2>/dev/null || [ "$(date +%s)" -ge "$end" ]; then
      echo "window_text.exe --wait did not start: $(cat "$scratch/wait.err")" >&2
      exit 1
    fi
    sleep 0.05
  done
  wine "$program" &
  pid=$!
  status=0
  wait "$waiter" || status=$?
  waiter=
  if [ "$status" -ne 0 ]; then
    echo "Run $run: $(cat "$scratch/wait.err")" >&2
    exit 1
  fi
  seconds=$(sed -n 's/^{"seconds": \([0-9.]*\)}/\1/p' "$scratch/wait.out")
  echo "run $run: $devices devices listed $seconds s after the window showed"
  python3 -B "$here/many_devices_checks.py" "$build" "$out/many-devices.png"
  close_and_expect_exit "$pid" "$title" "$close_window" 30
  pid=
done
