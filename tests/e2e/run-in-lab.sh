#!/usr/bin/env bash
# Runs one end-to-end scenario as the command of `tests/lab/lab.sh run`, in
# the lab's host namespace: a virtual X server of its own, a session bus for
# the accessibility interface, and scratch folders for what GTK records.
# Usage: run-in-lab.sh SCENARIO.py [ARGS...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The system Python has the accessibility bindings (python3-pyatspi).
bash "$here/../gui/with-xvfb.sh" -screen 0 1280x1024x24 -- \
  dbus-run-session -- /usr/bin/python3 -B "$@" 2> >(grep -v -e '^dbus-daemon\[' -e 'SpiRegistry daemon' >&2)
