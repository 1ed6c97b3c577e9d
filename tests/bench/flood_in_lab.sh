#!/usr/bin/env bash
# The flood benchmark's run of the real GTK program, in the host namespace of
# a lab with one simulated device, under a virtual X server (tests/lab/lab.sh
# run ... -- tests/gui/with-xvfb.sh ... -- this script): the program (label
# watch preloaded), then tests/devicesim/mdnsflood.py
# in the device's namespace flooding the program's IPv6 queries for SECONDS
# at RATE answers per second, each answer of RECORDS records from a sender
# address of its own (the costliest case: every answer is new to it). Meanwhile the program's memory is sampled and,
# every few seconds, the add-device dialog is opened with Alt+A and closed
# with Escape, timing how soon it appears (the window's responsiveness).
# After the flood the log is saved through the save dialog: its line count
# and the dropped-lines note give the answers the program handled. Prints:
#   sent=N delivered=D kernel_drops=K handled=H handled_per_second=R
#   peak_rss_kib=P dialog_ms=A/B/C device_listed=yes|no close_seconds=T exit=E
# With "close-during", the window is closed halfway through the flood instead
# (the close time then is the one under flood; nothing is saved).
#
# Usage: flood_in_lab.sh PROGRAM LABEL_WATCH CLOSE_WINDOW RATE SECONDS RECORDS [close-during]
set -euo pipefail
program=$1 watch_lib=$2 close_window=$3 rate=$4 seconds=$5 records=$6 when=${7:-after}
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/flood_run.sh"
udp_total() { echo $(( $(udp_counter 4 "$1") + $(udp_counter 6 "$1") )); }

watch="$scratch/labels"
: >"$watch"
TFM_LABEL_WATCH="$watch" LD_PRELOAD="$watch_lib" "$program" >"$scratch/out" 2>&1 &
pid=$!
# The first tick (4 s) shows the add-device and save buttons.
for _ in $(seq 200); do grep -qF "Scanning for more devices ..." "$watch" && break; sleep 0.05; done
sleep 4.5

in_before=$(udp_total InDatagrams) drops_before=$(udp_total RcvbufErrors)
ip netns exec "$TFM_LAB_DEV1_NETNS" python3 -B "$here/../devicesim/mdnsflood.py" \
  --rate "$rate" --seconds "$seconds" --records "$records" --families ipv6 >"$scratch/flood" &
flooder=$!

# How soon the add-device dialog appears after Alt+A, in ms ("-": not within
# 10 s); then it is closed as a user closes it with the title bar's button.
dialog_latency() {
  local start id
  start=$(uptime_ms)
  xdotool key --clearmodifiers alt+a
  # Polled here: xdotool's own --sync looks only every half second.
  id=
  while [ -z "$id" ] && [ $(( $(uptime_ms) - start )) -lt 10000 ]; do
    id=$(xdotool search --onlyvisible --name "^Add device manually$" 2>/dev/null | head -1) || true
    [ -n "$id" ] || sleep 0.01
  done
  if [ -n "$id" ]; then
    echo $(( $(uptime_ms) - start ))
    for _ in $(seq 100); do
      "$close_window" "Add device manually" >/dev/null 2>&1 || true
      sleep 0.1
      xdotool search --onlyvisible --name "^Add device manually$" >/dev/null 2>&1 || break
    done
  else
    echo -
  fi
}

# Closes the window as a user does; sets close (seconds) and status.
close=- status=-
close_program() {
  local t0
  "$close_window" "$title" >/dev/null 2>&1 || return 0
  t0=$(uptime_ms)
  for _ in $(seq 1500); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  kill -0 "$pid" 2>/dev/null && return 0
  close=$(awk -v ms="$(( $(uptime_ms) - t0 ))" 'BEGIN {printf "%.2f", ms / 1000}')
  status=0
  wait "$pid" || status=$?
  pid=
}

latencies=()
peak=0
close_at=$(( $(date +%s) + ${seconds%.*} / 2 ))
end=$(( $(date +%s) + ${seconds%.*} + 2 ))
next_dialog=$(( $(date +%s) + 3 ))
while kill -0 "$flooder" 2>/dev/null && [ "$(date +%s)" -lt "$end" ]; do
  rss=$(status_kib "$pid" VmRSS)
  [ "$rss" -gt "$peak" ] && peak=$rss
  if [ "$when" = close-during ] && [ "$(date +%s)" -ge "$close_at" ]; then
    close_program
    break
  fi
  if [ "$(date +%s)" -ge "$next_dialog" ]; then
    latencies+=("$(dialog_latency)")
    next_dialog=$(( $(date +%s) + 8 ))
  fi
  sleep 0.2
done
dialogs=$(IFS=/; echo "${latencies[*]:--}")
if [ -z "$pid" ]; then
  echo "peak_rss_kib=$peak dialog_ms=$dialogs close_during_flood_seconds=$close exit=$status"
  exit 0
fi
wait "$flooder" || true
flooder=
sent=$(sed -n 's/.*"sent": \([0-9]*\).*/\1/p' "$scratch/flood")
in_after=$(udp_total InDatagrams) drops_after=$(udp_total RcvbufErrors)

# The saved log: its lines, and how many older lines it dropped.
log="$scratch/saved.txt"
save_log() {
  local dialog
  xdotool key --clearmodifiers alt+s
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name "^Save log file as$" | head -1) || return 1
  [ -n "$dialog" ] || return 1
  xdotool key --window "$dialog" ctrl+a
  xdotool type --window "$dialog" "$log"
  xdotool key --window "$dialog" Return
  for _ in $(seq 400); do [ -s "$log" ] && break; sleep 0.05; done
  sleep 0.5
}
handled=-
if save_log; then
  lines=$(wc -l <"$log")
  dropped=$(head -1 "$log" | sed -n 's/^\[I\] \[Log\] \([0-9]*\) older lines were dropped.*/\1/p')
  # Each handled answer from a new sender writes an empty line, its sender
  # line and two lines a record; a program that bounds the records it logs,
  # two lines for each of the first 32 and one line for the rest.
  per_answer=$(( 2 + 2 * records ))
  if grep -q "further records of this answer are not logged" "$log"; then
    per_answer=$(( 3 + 2 * 32 ))
  fi
  handled=$(( (lines + ${dropped:-0}) / per_answer ))
fi
flood_seconds=$(sed -n 's/.*"seconds": \([0-9.]*\).*/\1/p' "$scratch/flood")
per_second=-
[ "$handled" != - ] &&
  per_second=$(awk -v h="$handled" -v s="$flood_seconds" 'BEGIN {printf "%d", (s > 0 ? h / s : 0)}')
peak_hwm=$(status_kib "$pid" VmHWM)
listed=no
grep -qE " 1 device found\." "$watch" && listed=yes
close_program

echo "sent=$sent delivered=$((in_after - in_before)) kernel_drops=$((drops_after - drops_before))" \
  "handled=$handled handled_per_second=$per_second peak_rss_kib=$peak_hwm dialog_ms=$dialogs" \
  "device_listed=$listed close_seconds=$close exit=$status"
