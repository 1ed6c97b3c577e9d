#!/usr/bin/env bash
# Network-namespace lab: one "host" namespace and N device namespaces, joined
# by a bridge that lives in a "switch" namespace of its own. Each device
# namespace runs the simulated device on port 80 with its multicast DNS
# responder. Nothing is created in, or sent through, the root namespace.
#
#   lab.sh run  [--devices N] [--light] [--profile-json JSON] [--device-profile-json K JSON]...
#               [--host-name NAME K]... [--tcp-buffers BYTES] [--silent-name-server]
#               -- COMMAND...
#                 set up, run COMMAND in the host namespace, tear down (always)
#   lab.sh up   [--devices N] [--light] [--profile-json JSON] [--device-profile-json K JSON]...
#                 set up and leave running; prints the state directory
#   lab.sh exec [--state DIR] -- COMMAND...   COMMAND in the host namespace of a running lab
#   lab.sh down [--state DIR]   tear one lab down; without --state, every leftover lab
#
# Device k has 10.77.0.(10 + k) (k up to 240; further devices 10.77.1.1 on,
# and every address of such a lab is a /16) and fe80::77:(10 + k). --light
# puts every device into one namespace of its own, served by one process
# (devicesim/lightdevices.py: the multicast DNS answer and the data text
# only, no control socket); up to 1000 devices, 200 with full simulators.
# --profile-json applies to every device, --device-profile-json to device K
# only, over the lab's defaults (serial 7700000 + k, node name, domain "Lab").
# --host-name makes NAME resolve to device K's IPv4 address inside the host
# namespace only (an /etc/hosts of the namespace's own: `ip netns exec` mounts
# /etc/netns/<namespace>/hosts over /etc/hosts). --tcp-buffers caps every
# namespace's TCP send and receive buffers, so that what a sender has written
# stays close to what its peer has read (transfer progress can be compared).
# --silent-name-server gives the host namespace a resolv.conf of its own whose
# only name server (127.0.0.53 on the namespace's loopback) reads every
# question and never answers: every name lookup that reaches it waits for the
# resolver's time-outs.
# COMMAND sees TFM_LAB_JSON (path of a JSON description of the lab) and
# TFM_LAB_HOST_IF, TFM_LAB_HOST_IPV4, TFM_LAB_HOST_IPV6, TFM_LAB_DEVICES and
# TFM_LAB_DEV<k>_{IPV4,IPV6,SERIAL,ARTICLE,DOMAIN,HOSTNAME,A_OVER_IPV6,CONTROL,NETNS}
# for k = 1..N; SERIAL, ARTICLE and DOMAIN are what the device's TXT record
# says, HOSTNAME the owner name of its A and AAAA records, A_OVER_IPV6 "yes"
# or "no" (whether its answers over IPv6 carry its A record); CONTROL is the
# Unix socket that takes the simulator's JSON-line commands (empty for light
# devices).
set -euo pipefail

LAB_ROOT=/tmp
PREFIX_BASE=tfmlab-
HERE="$(cd "$(dirname "$0")" && pwd)"
SIM="$HERE/../devicesim/devicesim.py"
LIGHT_SIM="$HERE/../devicesim/lightdevices.py"
# The system's interpreter starts fastest (a version manager's shim costs
# seconds per device); any Python 3 will do.
PYTHON=$(command -v /usr/bin/python3 || command -v python3)

die() { echo "lab: $*" >&2; exit 1; }

require_root() {
  [ "$(id -u)" = 0 ] || die "needs root (network namespaces)"
}

# ---- tear-down ---------------------------------------------------------------
# TERM to every given process at once, then up to 3 s for them all to end,
# then KILL to those left.
stop_pids() {
  local pid left i
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for i in $(seq 60); do
    left=0
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && left=1; done
    [ "$left" = 0 ] && return 0
    sleep 0.05
  done
  for pid in "$@"; do kill -KILL "$pid" 2>/dev/null || true; done
}

teardown_prefix() {
  local prefix=$1 ns pid
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^${prefix}" || true); do
    # Only processes the lab started live in its namespaces.
    # shellcheck disable=SC2046
    stop_pids $(ip netns pids "$ns" 2>/dev/null || true)
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns"
  done
}

teardown_state() {
  local state=$1 prefix pid
  [ -f "$state/lab.env" ] || return 0
  prefix=$(sed -n 's/^TFM_LAB_PREFIX=//p' "$state/lab.env")
  # shellcheck disable=SC2046
  stop_pids $(cat "$state/pids" 2>/dev/null || true)
  [ -n "$prefix" ] && teardown_prefix "$prefix"
  rm -rf "$state"
}

# ---- set-up -------------------------------------------------------------------
add_port() {  # namespace, switch-side name, IPv4, IPv6
  local ns=$1 port=$2 v4=$3 v6=$4
  ip netns add "$ns"
  ip -n "$SW" link add "$port" type veth peer name eth0 netns "$ns"
  ip -n "$SW" link set "$port" master br0 up
  ip -n "$ns" link set lo up
  # Only the fixed link-local address, without duplicate address detection,
  # so it is usable at once.
  ip -n "$ns" link set eth0 addrgenmode none
  ip -n "$ns" link set eth0 multicast on up
  ip -n "$ns" addr add "$v4/$PREFIX_LEN" dev eth0
  ip -n "$ns" addr add "$v6/64" dev eth0 nodad
  ip -n "$ns" route add 224.0.0.0/4 dev eth0
  if [ -n "$TCP_BUFFERS" ]; then
    ip netns exec "$ns" sysctl -qw "net.ipv4.tcp_rmem=4096 $TCP_BUFFERS $TCP_BUFFERS" \
      "net.ipv4.tcp_wmem=4096 $TCP_BUFFERS $TCP_BUFFERS"
  fi
}

device_ipv4() {  # k
  local k=$1 n
  if [ "$k" -le 240 ]; then
    echo "10.77.0.$((10 + k))"
  else
    n=$((k - 241))
    echo "10.77.$((1 + n / 250)).$((1 + n % 250))"
  fi
}

device_ipv6() { echo "fe80::77:$((10 + $1))"; }

# The simulator's overrides, then what its answers will say: the merged
# profile's serial number, article number, domain, host name and whether its
# IPv6 answers carry the A record. Reads lines "K IPV4 IPV6 OVERRIDES_JSON",
# writes per device: the overrides (one line), the five facts (one line each)
# and the facts as JSON members (one line).
device_facts() {
  "$PYTHON" -c 'import json,sys
sys.path.insert(0, sys.argv[1])
from deviceprofile import new_profile
base = json.loads(sys.argv[2])
for line in sys.stdin:
    k, v4, v6, own = line.rstrip("\n").split(" ", 3)
    k = int(k)
    p = {"serial": str(7700000 + k), "node_name": "Lab-Device-%d" % k,
         "domain": "Lab", "mac": "02:77:00:00:%02X:%02X" % (k >> 8, k & 255)}
    p.update(base)
    p.update(json.loads(own))
    full = new_profile(p)
    host = (full["mdns_host"] or "zarn-" + full["serial"]) + ".local"
    a_over_ipv6 = "yes" if full["mdns_a_over_ipv6"] else "no"
    print(json.dumps(p))
    for value in (full["serial"], full["article"], full["domain"], host, a_over_ipv6):
        print(value)
    print(json.dumps({"serial": full["serial"], "article": full["article"],
                      "domain": full["domain"], "hostname": host, "a_over_ipv6": a_over_ipv6})[1:-1])' \
    "$(dirname "$SIM")" "$PROFILE_JSON"
}

# Appends device k's lines to lab.env and its entry to DEVICE_JSON.
# Arguments: k, namespace, IPv4, IPv6, control socket, ready line, then the
# seven lines of device_facts.
record_device() {
  local k=$1 ns=$2 v4=$3 v6=$4 control=$5 ready=$6
  shift 6
  {
    echo "TFM_LAB_DEV${k}_IPV4=$v4"
    echo "TFM_LAB_DEV${k}_IPV6=$v6"
    printf 'TFM_LAB_DEV%s_SERIAL=%q\n' "$k" "$2"
    printf 'TFM_LAB_DEV%s_ARTICLE=%q\n' "$k" "$3"
    printf 'TFM_LAB_DEV%s_DOMAIN=%q\n' "$k" "$4"
    printf 'TFM_LAB_DEV%s_HOSTNAME=%q\n' "$k" "$5"
    echo "TFM_LAB_DEV${k}_A_OVER_IPV6=$6"
    echo "TFM_LAB_DEV${k}_CONTROL=$control"
    echo "TFM_LAB_DEV${k}_NETNS=$ns"
  } >>"$STATE/lab.env"
  DEVICE_JSON+=("$(printf '{"netns":"%s","ipv4":"%s","ipv6":"%s",%s,"control":"%s","ready":%s}' \
    "$ns" "$v4" "$v6" "$7" "$control" "$ready")")
}

# Every device in one namespace, served by one light process.
start_light_devices() {
  local ns="${PREFIX}light" k facts plan=() fifo="$STATE/light.ready" line empty='{}'
  add_port "$ns" vlight "$(device_ipv4 1)" "$(device_ipv6 1)"
  {
    for k in $(seq 2 "$DEVICES"); do
      echo "address add $(device_ipv4 "$k")/$PREFIX_LEN dev eth0"
      echo "address add $(device_ipv6 "$k")/64 dev eth0 nodad"
    done
  } | ip -n "$ns" -batch -
  mapfile -t facts < <(for k in $(seq 1 "$DEVICES"); do
    echo "$k $(device_ipv4 "$k") $(device_ipv6 "$k") ${DEVICE_PROFILE_JSON[$k]:-$empty}"
  done | device_facts)
  [ "${#facts[@]}" = $((7 * DEVICES)) ] || die "light devices: bad profiles"
  for k in $(seq 1 "$DEVICES"); do
    plan+=("$(printf '{"ipv4":"%s","ipv6":"%s","profile":%s}' \
      "$(device_ipv4 "$k")" "$(device_ipv6 "$k")" "${facts[$((7 * (k - 1)))]}")")
  done
  (IFS=,; echo "[${plan[*]}]") >"$STATE/light.json"
  mkfifo "$fifo"
  ip netns exec "$ns" "$PYTHON" -B "$LIGHT_SIM" --interface eth0 --devices-json "$STATE/light.json" \
    <"$STATE/null" >"$fifo" 2>"$STATE/light.log" &
  echo $! >>"$STATE/pids"
  if ! read -r -t 30 line <"$fifo" || [[ "$line" != *'"ok":true'* ]]; then
    echo "$line" >&2
    cat "$STATE/light.log" >&2
    die "the light devices did not start"
  fi
  rm -f "$fifo"
  for k in $(seq 1 "$DEVICES"); do
    record_device "$k" "$ns" "$(device_ipv4 "$k")" "$(device_ipv6 "$k")" "" "$line" \
      "${facts[@]:$((7 * (k - 1))):7}"
  done
}

start_device() {  # k
  local k=$1 ns="${PREFIX}dev$1" v4 v6
  v4=$(device_ipv4 "$k")
  v6=$(device_ipv6 "$k")
  local fifo="$STATE/dev$k.ready" line facts empty='{}'
  mapfile -t facts < <(echo "$k $v4 $v6 ${DEVICE_PROFILE_JSON[$k]:-$empty}" | device_facts)
  [ "${#facts[@]}" = 7 ] || die "device $k: bad profile"
  mkfifo "$fifo"
  ip netns exec "$ns" "$PYTHON" -B "$SIM" --listen "[::]:80" --mdns --mdns-interface eth0 \
    --address "$v4" --address "$v6" --control "unix:$STATE/dev$k.sock" \
    --profile-json "${facts[0]}" <"$STATE/null" >"$fifo" 2>"$STATE/dev$k.log" &
  echo $! >>"$STATE/pids"
  # The simulator's first line says it is listening (or it ends with an error).
  if ! read -r -t 15 line <"$fifo"; then
    cat "$STATE/dev$k.log" >&2
    die "device $k did not start"
  fi
  rm -f "$fifo"
  record_device "$k" "$ns" "$v4" "$v6" "$STATE/dev$k.sock" "$line" "${facts[@]}"
}

setup() {
  require_root
  local most=200
  [ -n "$LIGHT" ] && most=1000
  [[ "$DEVICES" =~ ^[0-9]+$ ]] && [ "$DEVICES" -ge 1 ] && [ "$DEVICES" -le "$most" ] ||
    die "--devices takes 1 to 200 (1000 with --light)"
  PREFIX_LEN=24
  [ "$DEVICES" -gt 240 ] && PREFIX_LEN=16
  PREFIX="${PREFIX_BASE}$$-"
  STATE=$(mktemp -d "$LAB_ROOT/${PREFIX_BASE}$$-XXXX")
  : >"$STATE/null"
  : >"$STATE/pids"
  SW="${PREFIX}sw"
  HOST="${PREFIX}host"
  {
    echo "TFM_LAB_PREFIX=$PREFIX"
    echo "TFM_LAB_HOST_NETNS=$HOST"
    echo "TFM_LAB_HOST_IF=eth0"
    echo "TFM_LAB_HOST_IPV4=10.77.0.1"
    echo "TFM_LAB_HOST_IPV6=fe80::77:1"
    echo "TFM_LAB_DEVICES=$DEVICES"
    echo "TFM_LAB_JSON=$STATE/lab.json"
  } >"$STATE/lab.env"
  trap 'teardown_state "$STATE"' EXIT
  trap 'exit 130' INT TERM

  ip netns add "$SW"
  ip -n "$SW" link add br0 type bridge mcast_snooping 0
  ip -n "$SW" link set br0 up
  add_port "$HOST" vhost 10.77.0.1 fe80::77:1
  if ((${#HOST_NAMES[@]})); then
    mkdir -p "/etc/netns/$HOST"
    {
      printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n'
      local entry
      for entry in "${HOST_NAMES[@]}"; do
        printf '%s\t%s\n' "$(device_ipv4 "${entry#* }")" "${entry%% *}"
      done
    } >"/etc/netns/$HOST/hosts"
  fi
  if [ -n "$SILENT_NAME_SERVER" ]; then
    mkdir -p "/etc/netns/$HOST"
    printf 'nameserver 127.0.0.53\n' >"/etc/netns/$HOST/resolv.conf"
    ip netns exec "$HOST" "$PYTHON" -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.53", 53))
while True:
    s.recvfrom(4096)' <"$STATE/null" >/dev/null 2>&1 &
    echo $! >>"$STATE/pids"
  fi
  DEVICE_JSON=()
  if [ -n "$LIGHT" ]; then
    start_light_devices
  else
    for k in $(seq 1 "$DEVICES"); do
      add_port "${PREFIX}dev$k" "vdev$k" "$(device_ipv4 "$k")" "$(device_ipv6 "$k")"
    done
    for k in $(seq 1 "$DEVICES"); do start_device "$k"; done
  fi
  local IFS=,
  printf '{"prefix":"%s","host":{"netns":"%s","interface":"eth0","ipv4":"10.77.0.1","ipv6":"fe80::77:1"},"devices":[%s]}\n' \
    "$PREFIX" "$HOST" "${DEVICE_JSON[*]}" >"$STATE/lab.json"
}

in_host() {  # state dir, command...
  local state=$1
  shift
  set -a
  # shellcheck disable=SC1091
  . "$state/lab.env"
  set +a
  ip netns exec "$TFM_LAB_HOST_NETNS" "$@"
}

find_state() {
  if [ -n "$STATE_ARG" ]; then
    echo "$STATE_ARG"
    return
  fi
  local found=("$LAB_ROOT/${PREFIX_BASE}"*/lab.env)
  [ -e "${found[0]}" ] || die "no running lab"
  [ "${#found[@]}" = 1 ] || die "several labs are running; pick one with --state"
  dirname "${found[0]}"
}

# ---- command line ---------------------------------------------------------------
ACTION=${1:-}
[ -n "$ACTION" ] && shift
DEVICES=3
LIGHT=
PROFILE_JSON='{}'
DEVICE_PROFILE_JSON=()
HOST_NAMES=()
TCP_BUFFERS=
SILENT_NAME_SERVER=
STATE_ARG=
while [ $# -gt 0 ]; do
  case $1 in
    --devices) DEVICES=$2; shift 2 ;;
    --light) LIGHT=1; shift ;;
    --profile-json) PROFILE_JSON=$2; shift 2 ;;
    --device-profile-json)
      [[ "${2:-}" =~ ^[0-9]+$ ]] && [ $# -ge 3 ] || die "--device-profile-json takes K JSON"
      DEVICE_PROFILE_JSON[$2]=$3; shift 3 ;;
    --host-name)
      [[ "${3:-}" =~ ^[0-9]+$ && "${2:-}" =~ ^[A-Za-z0-9.-]+$ ]] || die "--host-name takes NAME K"
      HOST_NAMES+=("$2 $3"); shift 3 ;;
    --tcp-buffers)
      [[ "${2:-}" =~ ^[0-9]+$ && "$2" -ge 4096 ]] || die "--tcp-buffers takes a byte count of 4096 or more"
      TCP_BUFFERS=$2; shift 2 ;;
    --silent-name-server) SILENT_NAME_SERVER=1; shift ;;
    --state) STATE_ARG=$2; shift 2 ;;
    --) shift; break ;;
    *) die "unknown argument $1" ;;
  esac
done

case $ACTION in
  run)
    [ $# -gt 0 ] || die "run needs -- COMMAND"
    setup
    set +e
    in_host "$STATE" "$@"
    status=$?
    set -e
    exit "$status"  # the EXIT trap tears the lab down
    ;;
  up)
    setup
    trap - EXIT INT TERM
    echo "$STATE"
    ;;
  exec)
    [ $# -gt 0 ] || die "exec needs -- COMMAND"
    require_root
    in_host "$(find_state)" "$@"
    ;;
  down)
    require_root
    if [ -n "$STATE_ARG" ]; then
      teardown_state "$STATE_ARG"
    else
      for env in "$LAB_ROOT/${PREFIX_BASE}"*/lab.env; do
        [ -e "$env" ] && teardown_state "$(dirname "$env")"
      done
      teardown_prefix "$PREFIX_BASE"
    fi
    ;;
  *)
    sed -n '2,33s/^# \{0,1\}//p' "$0"
    exit 2
    ;;
esac
