# shellcheck shell=bash
# Sourced by the in-lab scripts of the flood and storm benchmarks: the
# window's title, a scratch folder, and a clean-up on exit that ends the
# flood sender ($flooder) and the program ($pid) and removes the folder;
# then the /proc figures.
title="Tessarion Firmware Migrator"
scratch=$(mktemp -d)
pid= flooder=
cleanup() {
  [ -n "$flooder" ] && kill "$flooder" 2>/dev/null
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/proc_figures.sh"
