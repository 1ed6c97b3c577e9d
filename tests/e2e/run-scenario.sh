#!/usr/bin/env bash
# One end-to-end scenario in a namespace lab of its own: sets up the lab that
# tests/e2e/NAME.lab describes (lab.sh options, one per line), runs
# tests/e2e/NAME.py there under a virtual X server, and tears the lab down.
# Usage: run-scenario.sh NAME BUILD_DIR SHOTS_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
name=$1 build=$2 shots=$3
lab_args=()
while read -r option rest; do
  [ -z "$option" ] && continue
  case $option in
    \#*) ;;
    --device-profile-json | --host-name) lab_args+=("$option" "${rest%% *}" "${rest#* }") ;;
    *) lab_args+=("$option" "$rest") ;;
  esac
done <"$here/$name.lab"
mkdir -p "$shots"
export TFM_BUILD_DIR="$build"
exec bash "$here/../lab/lab.sh" run "${lab_args[@]}" -- \
  bash "$here/run-in-lab.sh" "$here/$name.py" "$build/src/ui/tessarion-migrator" "$shots"
