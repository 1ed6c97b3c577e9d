#!/usr/bin/env bash
# Runs a command under a virtual X server of its own, the one way every test
# script starts an X server:
# - the server picks a free display itself (-displayfd), so runs side by side
#   never race for a display number;
# - it never resets (-noreset): a server that resets when its last client
#   leaves can refuse the next one that connects during the reset, as a check
#   connection followed by the program does;
# - the command starts only once the server answers;
# - the server ends after the command and is waited for, so its display is
#   free before the next run.
# DISPLAY is set for the command; the script ends with the command's status.
#
# Usage: with-xvfb.sh [XVFB_OPTION...] -- COMMAND [ARG...]
#   e.g. with-xvfb.sh -screen 0 1280x1024x24 -dpi 144 -- program --option
set -euo pipefail

options=()
while (($#)) && [ "$1" != -- ]; do
  options+=("$1")
  shift
done
if [ "${1:-}" != -- ] || [ $# -lt 2 ]; then
  echo "usage: with-xvfb.sh [XVFB_OPTION...] -- COMMAND [ARG...]" >&2
  exit 2
fi
shift

scratch=$(mktemp -d)
server=
command=
stop() {
  if [ -n "$command" ]; then kill "$command" 2>/dev/null || true; fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop EXIT
# A time limit around this script ends the command and the server too.
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$scratch/display"
Xvfb -displayfd 3 -nolisten tcp -noreset "${options[@]}" \
  3>"$scratch/display" 2>"$scratch/server.log" &
server=$!

# The server writes its display number once it listens; it closes the pipe
# without a number when it cannot start.
display=
if ! read -r -t 20 display <"$scratch/display" || [ -z "$display" ]; then
  echo "The virtual X server did not start:" >&2
  cat "$scratch/server.log" >&2
  exit 1
fi
export DISPLAY=":$display"
unset XAUTHORITY

answered=0
for _ in $(seq 100); do
  if xdpyinfo >/dev/null 2>&1; then
    answered=1
    break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ "$answered" != 1 ]; then
  echo "The virtual X server $DISPLAY does not answer:" >&2
  cat "$scratch/server.log" >&2
  exit 1
fi

# In the background, so that a time limit's signal reaches this script at once.
status=0
"$@" &
command=$!
wait "$command" || status=$?
command=
exit "$status"
