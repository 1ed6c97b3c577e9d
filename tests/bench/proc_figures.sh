# shellcheck shell=bash
# Sourced by the benchmark's scripts that run inside a lab: figures read from
# /proc of the namespace and of the program.
#   udp_counter 4|6 FIELD   the namespace's Udp (4) or Udp6 (6) counter FIELD,
#                           e.g. RcvbufErrors (datagrams dropped for a full
#                           receive buffer) or InDatagrams
#   status_kib PID FIELD    a field of /proc/PID/status in KiB (VmRSS, VmHWM)
#   cpu_ticks PID           the process's user and system time in clock ticks
#   uptime_ms               the monotonic clock in milliseconds

udp_counter() {
  if [ "$1" = 4 ]; then
    awk -v f="$2" '/^Udp:/ {if (!h) {for (i = 1; i <= NF; i++) n[i] = $i; h = 1}
                   else for (i = 1; i <= NF; i++) if (n[i] == f) print $i}' /proc/net/snmp
  else
    awk -v f="Udp6$2" '$1 == f {print $2}' /proc/net/snmp6
  fi
}

status_kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

uptime_ms() { awk '{printf "%d", $1 * 1000}' /proc/uptime; }
