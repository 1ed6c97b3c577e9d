#!/usr/bin/env bash
# The discovery benchmark's run of the real GTK program, in the lab's host
# namespace under a virtual X server (tests/lab/lab.sh run ... --
# tests/gui/with-xvfb.sh ... -- this script): the program with the label
# watch preloaded (label_watch.c), and the namespace's UDP counters read
# before and after. Prints one line:
#   listed=L/N seconds=S cycles=C drops_ipv4=D4 drops_ipv6=D6 peak_rss_kib=R
#   cpu_idle_percent=P close_seconds=T exit=E
# seconds: from the start of discovery (the window shown) to the status line
# counting N devices; cycles: the query cycles sent by then; cpu_idle_percent:
# the program's processor time over IDLE_SECONDS once every device is listed
# (N 0: once the window is shown), in percent of one core.
#
# Usage: program_in_lab.sh PROGRAM LABEL_WATCH CLOSE_WINDOW N [BOUND_SECONDS [IDLE_SECONDS]]
# TFM_BENCH_WRAPPER: a command line that runs the program (a profiler, such as
# "valgrind --tool=callgrind --callgrind-out-file=FILE").
set -euo pipefail
program=$1 watch_lib=$2 close_window=$3 expected=$4 bound=${5:-60} idle=${6:-20}
title="Tessarion Firmware Migrator"
scratch=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

. "$(dirname "$0")/proc_figures.sh"
v4_before=$(udp_counter 4 RcvbufErrors) v6_before=$(udp_counter 6 RcvbufErrors)
ticks_per_second=$(getconf CLK_TCK)

watch="$scratch/labels"
: >"$watch"
# shellcheck disable=SC2086
TFM_LABEL_WATCH="$watch" LD_PRELOAD="$watch_lib" ${TFM_BENCH_WRAPPER:-} "$program" >"$scratch/out" 2>&1 &
pid=$!

# The time of the first label text that begins with the given text.
first_time() {
  awk -v want="$1" '{t = $1; sub(/^[^ ]* /, "")} index($0, want) == 1 {print t; exit}' "$watch"
}
# The status line names the count; "1 device found." for one.
if [ "$expected" = 1 ]; then want="1 device found."; else want="$expected devices found."; fi
[ "$expected" = 0 ] && want="Scanning for more devices ..."
end=$(( $(date +%s) + bound ))
until [ -n "$(first_time "$want")" ]; do
  if ! kill -0 "$pid" 2>/dev/null || [ "$(date +%s)" -ge "$end" ]; then break; fi
  sleep 0.05
done
start=$(first_time "Scanning for more devices ...")
done_at=$(first_time "$want")
listed=$(awk '{for (i = 2; i < NF; i++) if (($i == "devices" || $i == "device") && $(i + 1) == "found.") print $(i - 1)}' "$watch" | sort -n | tail -1)
listed=${listed:-0}
seconds=-
cycles=-
if [ -n "$start" ] && [ -n "$done_at" ]; then
  seconds=$(awk -v a="$start" -v b="$done_at" 'BEGIN {printf "%.3f", b - a}')
  cycles=$(awk -v s="$seconds" 'BEGIN {print int(s / 4) + 1}')
fi

cpu=-
if kill -0 "$pid" 2>/dev/null; then
  sleep 2
  t0=$(uptime_ms) c0=$(cpu_ticks "$pid")
  sleep "$idle"
  t1=$(uptime_ms) c1=$(cpu_ticks "$pid")
  cpu=$(awk -v c="$((c1 - c0))" -v hz="$ticks_per_second" -v ms="$((t1 - t0))" \
    'BEGIN {printf "%.2f", 100 * c / hz / (ms / 1000)}')
fi
peak=$(status_kib "$pid" VmHWM 2>/dev/null || echo -)
v4_after=$(udp_counter 4 RcvbufErrors) v6_after=$(udp_counter 6 RcvbufErrors)

close=- status=-
if kill -0 "$pid" 2>/dev/null && "$close_window" "$title" >/dev/null 2>&1; then
  t0=$(uptime_ms)
  for _ in $(seq 3000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  t1=$(uptime_ms)
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    close=$(awk -v ms="$((t1 - t0))" 'BEGIN {printf "%.2f", ms / 1000}')
    pid=
  fi
fi

echo "listed=$listed/$expected seconds=$seconds cycles=$cycles" \
  "drops_ipv4=$((v4_after - v4_before)) drops_ipv6=$((v6_after - v6_before))" \
  "peak_rss_kib=$peak cpu_idle_percent=$cpu close_seconds=$close exit=$status"
