#!/usr/bin/env bash
# The real GTK program against broken and hostile simulated devices: the
# table of cases in tests/e2e/hostile.py, each case in a namespace lab of its
# own with a virtual X server, side by side. Each ends with the error shown,
# the peak memory bounded and the close within seconds with status 0; the
# results table is printed at the end. Screenshots, saved logs and each
# case's output go to build/tests/hostile/. Needs root and network
# namespaces; skipped otherwise. Nothing leaves the labs' namespaces. The
# longest cases, the upgrades, mostly wait on the program: an image POST that
# fails takes about 6 minutes (four attempts, about 85 s of waiting for the
# device after each). Once the other cases are done, the command in
# TFM_BESIDE_UPGRADES (scripts/test.sh: the end-to-end stage) runs while they
# go on; its failure fails this stage.
# Usage: 58-hostile-devices.sh [CASE...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/../.."

. tests/lab/netns-or-skip.sh
netns_or_skip "the hostile-device tests"

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "${TFM_JOBS:-4}" --target tessarion-migrator close_window ping_window

scenario=tests/e2e/hostile.py
# The system's interpreter, as in the lab: a version manager's shim costs
# seconds per start on a busy machine.
python=$(command -v /usr/bin/python3 || command -v python3)
out="$PWD/$build/tests/hostile"
mkdir -p "$out"
cases=("$@")
((${#cases[@]})) || mapfile -t cases < <("$python" -B "$scenario" --cases)

pids=()
for name in "${cases[@]}"; do
  rm -f "$out/$name".out "$out/hostile-$name"*
  mapfile -t lab_options < <("$python" -B "$scenario" --lab-options "$name")
  timeout --kill-after=20 480 \
    bash tests/lab/lab.sh run "${lab_options[@]}" -- \
    bash tests/e2e/run-in-lab.sh "$scenario" "$PWD/$build/src/ui/tessarion-migrator" \
    "$out" "$name" >"$out/$name.out" 2>&1 &
  pids+=($!)
done

short=() short_pids=() upgrades=() upgrade_pids=()
for i in "${!cases[@]}"; do
  if [[ ${cases[$i]} == upgrade* ]]; then
    upgrades+=("${cases[$i]}") upgrade_pids+=("${pids[$i]}")
  else
    short+=("${cases[$i]}") short_pids+=("${pids[$i]}")
  fi
done

. tests/e2e/side-by-side.sh
failed=()
wait_for_runs hostile "$out" "${short[@]}" -- "${short_pids[@]}"
failed+=("${FAILED_RUNS[@]}")
beside=0
if [ -n "${TFM_BESIDE_UPGRADES:-}" ]; then
  echo "== beside the upgrade cases: $TFM_BESIDE_UPGRADES"
  bash -c "$TFM_BESIDE_UPGRADES" || beside=$?
fi
wait_for_runs hostile "$out" "${upgrades[@]}" -- "${upgrade_pids[@]}"
failed+=("${FAILED_RUNS[@]}")

echo "== results"
for name in "${cases[@]}"; do sed -n 's/^\[[0-9:]*\] RESULT /  /p' "$out/$name.out"; done
if ((${#failed[@]})); then
  echo "Hostile-device cases failed: ${failed[*]}" >&2
  exit 1
fi
if [ "$beside" != 0 ]; then
  echo "Beside the upgrade cases, failed with status $beside: $TFM_BESIDE_UPGRADES" >&2
  exit 1
fi
echo "All hostile-device cases passed; screenshots in $out"
