#!/usr/bin/env bash
# Runs inside the namespace lab's host namespace and a virtual X server
# (scripts/test.d/47-gui-auto-mode.sh): starts the program with --auto as a
# technician would, and checks with the lab's one factory-default device
#  1. that the device receives a firmware image without any input, and that
#     closing the window while that upload thread waits for the device ends
#     the program with status 0 within 5 s;
#  2. that a second run brings the device to the final firmware unattended,
#     and again closes with status 0 within 5 s.
# Screenshots of the Auto Mode page go to the GUI build directory.
#
# Usage: auto_mode_smoke.sh PROGRAM GUI_BUILD_DIR   (with the lab's TFM_LAB_* variables)
set -euo pipefail
program=$1
dir=$2
title="Tessarion Firmware Migrator"
control=$TFM_LAB_DEV1_CONTROL

fail() { echo "FAIL: $*" >&2; exit 1; }
# The system's interpreter, as in the lab: a version manager's shim costs
# seconds per start on a busy machine.
python=$(command -v /usr/bin/python3 || command -v python3)

# One command to the simulated device; prints its reply line.
device() {
  "$python" - "$control" "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
reply = b""
while not reply.endswith(b"\n"):
    chunk = s.recv(65536)
    if not chunk:
        break
    reply += chunk
print(reply.decode().strip())
PY
}
field() { "$python" -c 'import json,sys; print(json.loads(sys.argv[1]).get(sys.argv[2], ""))' "$1" "$2"; }

# Starts the program with --auto, waits for its window and takes a screenshot.
start_program() {
  "$program" --auto &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) ||
    fail "no window titled \"$title\" within 30 s"
  kill -0 "$pid" 2>/dev/null || fail "the program ended at start-up"
}

screenshot() {
  import -window root "$dir/$1"
  echo "Screenshot: $dir/$1"
}

# Closes the window as a user does; the program must be gone within 5 s with status 0.
close_program() {
  local started ended status=0
  started=$(date +%s%N)
  "$dir/close_window" "$title"
  timeout 5 tail --pid="$pid" -f /dev/null || { kill "$pid"; fail "still running 5 s after the close"; }
  ended=$(date +%s%N)
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  echo "Closed in $(( (ended - started) / 1000000 )) ms, status 0."
}

rm -f "$dir"/auto-mode-*.png

# 1. The first image arrives unattended; the close cuts the waiting upload.
start_program
reply=$(device '{"cmd":"wait","for":"uploads","count":1,"timeout":90}')
[ "$(field "$reply" ok)" = True ] || fail "no firmware upload within 90 s: $reply"
screenshot auto-mode-uploading.png
close_program

# 2. A new run takes the device to the final firmware and its line goes.
start_program
for _ in $(seq 180); do
  state=$(device '{"cmd":"state"}')
  case "$(field "$state" firmware)" in *7.16.8.40*) break ;; esac
  sleep 1
done
case "$(field "$state" firmware)" in
  *7.16.8.40*) echo "The device runs $(field "$state" firmware)." ;;
  *) fail "the device did not reach the final firmware: $state" ;;
esac
# The page as the device comes back on the final firmware (its upload thread
# still waits for its poll, so its line may still show).
screenshot auto-mode-final.png
close_program
echo "PASS"
