#!/usr/bin/env bash
# The storm benchmark's run of the real GTK program, in the host namespace of
# a lab with one simulated device, under a virtual X server (tests/lab/lab.sh
# run ... -- tests/gui/with-xvfb.sh ... -- this script): once the program
# shows its window, tests/devicesim/mdnsflood.py in the device's namespace
# answers its IPv4 query with ANSWERS answers at RATE a second, each naming a
# supported device at a forged IPv4 sender of its own (on the segment, where
# nothing answers: every one is a query that waits); CLOSE_AFTER_MS into the storm the
# window is closed as a user closes it. Meanwhile the program's thread count
# is sampled. Prints one line:
#   sent=N threads_peak=T close_seconds=C peak_rss_kib=R exit=E
# peak_rss_kib is the program's maximum resident size over its whole run, as
# its parent reads it when it has ended (wait4).
#
# Usage: storm_in_lab.sh PROGRAM LABEL_WATCH CLOSE_WINDOW ANSWERS RATE CLOSE_AFTER_MS
set -euo pipefail
program=$1 watch_lib=$2 close_window=$3 answers=$4 rate=$5 close_after=$6
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/flood_run.sh"

# The forged senders (10.77.200.0 on) are on the segment as absent devices
# are: a query's connect waits for its neighbour lookup to fail.
ip route replace 10.77.0.0/16 dev "$TFM_LAB_HOST_IF"

watch="$scratch/labels"
: >"$watch"
# The parent writes the child's exit status and peak resident size (KiB)
# once it has ended; the program's own process id comes first.
TFM_LABEL_WATCH="$watch" LD_PRELOAD="$watch_lib" python3 -c '
import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:2])
print(pid, flush=True)
_, status, usage = os.wait4(pid, 0)
print(os.waitstatus_to_exitcode(status), usage.ru_maxrss, flush=True)
' "$program" >"$scratch/parent" 2>"$scratch/out" &
parent=$!
for _ in $(seq 100); do [ -s "$scratch/parent" ] && break; sleep 0.05; done
pid=$(head -1 "$scratch/parent")
for _ in $(seq 200); do grep -qF "Scanning for more devices ..." "$watch" && break; sleep 0.05; done

seconds=$(awk -v n="$answers" -v r="$rate" 'BEGIN {printf "%.3f", n / r}')
ip netns exec "$TFM_LAB_DEV1_NETNS" python3 -B "$here/../devicesim/mdnsflood.py" \
  --rate "$rate" --seconds "$seconds" --records 0 --families ipv4 \
  --forged-ipv4 "$answers" --supported-every 1 >"$scratch/flood" &
flooder=$!

threads() { awk '$1 == "Threads:" {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0; }
# The storm starts with the program's next query (every 4 s): it has begun
# once the program runs eight threads more than before it.
for _ in $(seq 300); do grep -q ready "$scratch/flood" && break; sleep 0.05; done
baseline=$(threads) peak=0 started=
end=$(( $(uptime_ms) + 15000 ))
while [ "$(uptime_ms)" -lt "$end" ]; do
  t=$(threads)
  [ "${t:-0}" -gt "$peak" ] && peak=$t
  [ -z "$started" ] && [ "${t:-0}" -ge $(( baseline + 8 )) ] && started=$(uptime_ms)
  [ -n "$started" ] && [ $(( $(uptime_ms) - started )) -ge "$close_after" ] && break
  sleep 0.02
done

close=- status=- rss=-
if "$close_window" "$title" >/dev/null 2>&1; then
  t0=$(uptime_ms)
  while kill -0 "$pid" 2>/dev/null && [ $(( $(uptime_ms) - t0 )) -lt 60000 ]; do
    t=$(threads)
    [ "${t:-0}" -gt "$peak" ] && peak=$t
    sleep 0.02
  done
  if ! kill -0 "$pid" 2>/dev/null; then
    close=$(awk -v ms="$(( $(uptime_ms) - t0 ))" 'BEGIN {printf "%.2f", ms / 1000}')
    pid=
    wait "$parent" || true
    read -r status rss < <(sed -n 2p "$scratch/parent")
  fi
fi
kill "$flooder" 2>/dev/null || true
wait "$flooder" 2>/dev/null || true
sent=$(sed -n 's/.*"sent": \([0-9]*\).*/\1/p' "$scratch/flood")
flooder=
echo "sent=${sent:--} threads_peak=$peak close_seconds=$close peak_rss_kib=$rss exit=$status"
