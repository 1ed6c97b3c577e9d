#!/usr/bin/env bash
# The flood benchmark's run of the real GTK program, as the command of
# `tests/lab/lab.sh run` with one simulated device: a virtual X server of its
# own, the program (label watch preloaded), then tests/devicesim/mdnsflood.py
# in the device's namespace flooding the program's IPv6 queries for SECONDS
# at RATE answers per second, each answer of RECORDS records from a sender
# address of its own (the costliest case: every answer is new to it). Meanwhile the program's memory is sampled and,
# every few seconds, the add-device dialog is opened with Alt+A and closed
# with Escape, timing how soon it appears (the window's responsiveness).
# After the flood the log is saved through the save dialog: its line count
# and the dropped-lines note give the answers the program handled. Prints:
#   sent=N delivered=D kernel_drops=K handled=H handled_per_second=R
#   peak_rss_kib=P dialog_ms=A/B/C device_listed=yes|no close_seconds=T exit=E
#
# Usage: flood_in_lab.sh PROGRAM LABEL_WATCH CLOSE_WINDOW RATE SECONDS RECORDS
set -euo pipefail
program=$1 watch_lib=$2 close_window=$3 rate=$4 seconds=$5 records=$6
here="$(cd "$(dirname "$0")" && pwd)"
title="Tessarion Firmware Migrator"
scratch=$(mktemp -d)
xvfb= pid= flooder=
cleanup() {
  [ -n "$flooder" ] && kill "$flooder" 2>/dev/null
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
read -r -t 30 display <"$scratch/display" || { cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

# Datagrams the namespace's sockets took, and those dropped for a full buffer.
udp_field() {  # FIELD (Udp) and Udp6FIELD (Udp6), summed
  awk -v f="$1" '/^Udp:/ {if (!h) {for (i = 1; i <= NF; i++) n[i] = $i; h = 1}
                  else for (i = 1; i <= NF; i++) if (n[i] == f) s += $i}
                  END {print s + 0}' /proc/net/snmp
}
udp6_field() { awk -v f="Udp6$1" '$1 == f {print $2}' /proc/net/snmp6; }
udp_total() { echo $(( $(udp_field "$1") + $(udp6_field "$1") )); }
kib() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$pid/status"; }
now_ms() { awk '{printf "%d", $1 * 1000}' /proc/uptime; }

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

# How soon the add-device dialog appears after Alt+A, in ms ("-": not within 10 s).
dialog_latency() {
  local start id
  start=$(now_ms)
  xdotool key --clearmodifiers alt+a
  if id=$(timeout 10 xdotool search --sync --onlyvisible --name "^Add device manually$" 2>/dev/null | head -1) &&
     [ -n "$id" ]; then
    echo $(( $(now_ms) - start ))
    xdotool key --window "$id" Escape
    for _ in $(seq 200); do
      xdotool search --onlyvisible --name "^Add device manually$" >/dev/null 2>&1 || break
      sleep 0.05
    done
  else
    echo -
  fi
}

latencies=()
peak=0
end=$(( $(date +%s) + ${seconds%.*} + 2 ))
next_dialog=$(( $(date +%s) + 3 ))
while kill -0 "$flooder" 2>/dev/null && [ "$(date +%s)" -lt "$end" ]; do
  rss=$(kib VmRSS)
  [ "$rss" -gt "$peak" ] && peak=$rss
  if [ "$(date +%s)" -ge "$next_dialog" ]; then
    latencies+=("$(dialog_latency)")
    next_dialog=$(( $(date +%s) + 8 ))
  fi
  sleep 0.2
done
wait "$flooder" || true
flooder=
sent=$(sed -n 's/.*"sent": \([0-9]*\).*/\1/p' "$scratch/flood")
in_after=$(udp_total InDatagrams) drops_after=$(udp_total RcvbufErrors)

# The saved log: its lines, and how many older lines it dropped.
log="$scratch/saved.txt"
xdotool key --clearmodifiers alt+s
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name "^Save log file as$" | head -1)
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" "$log"
xdotool key --window "$dialog" Return
for _ in $(seq 400); do [ -s "$log" ] && break; sleep 0.05; done
sleep 0.5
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
flood_seconds=$(sed -n 's/.*"seconds": \([0-9.]*\).*/\1/p' "$scratch/flood")
per_second=$(awk -v h="$handled" -v s="$flood_seconds" 'BEGIN {printf "%d", (s > 0 ? h / s : 0)}')
peak_hwm=$(kib VmHWM)
listed=no
grep -qE " 1 device found\." "$watch" && listed=yes

close=- status=-
if "$close_window" "$title" >/dev/null 2>&1; then
  t0=$(now_ms)
  for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  if ! kill -0 "$pid" 2>/dev/null; then
    close=$(awk -v ms="$(( $(now_ms) - t0 ))" 'BEGIN {printf "%.2f", ms / 1000}')
    status=0
    wait "$pid" || status=$?
    pid=
  fi
fi

old_ifs=$IFS; IFS=/
echo "sent=$sent delivered=$((in_after - in_before)) kernel_drops=$((drops_after - drops_before))" \
  "handled=$handled handled_per_second=$per_second peak_rss_kib=$peak_hwm dialog_ms=${latencies[*]:--}" \
  "device_listed=$listed close_seconds=$close exit=$status"
IFS=$old_ifs
