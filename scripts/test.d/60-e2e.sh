#!/usr/bin/env bash
# End-to-end tests of the real GTK program: each scenario of tests/e2e/ runs
# in a namespace lab of its own (simulated devices, the program in the lab's
# host namespace under a virtual X server), driven with xdotool keys and
# clicks and read through the accessibility interface. The scenarios run
# side by side, since the program's own waits (2 s steps) make a migration
# take minutes. Screenshots, saved logs and each scenario's output go to
# build/tests/e2e/. Needs root and network namespaces; skipped otherwise.
# Nothing leaves the labs' namespaces.
# Usage: 60-e2e.sh [SCENARIO...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/../.."

. tests/lab/netns-or-skip.sh
netns_or_skip "the end-to-end tests"

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j4 --target tessarion-migrator close_window

out="$PWD/$build/tests/e2e"
mkdir -p "$out"
scenarios=("$@")
((${#scenarios[@]})) || scenarios=(discovery workflow cancel failedrun adddevice auto)
for name in "${scenarios[@]}"; do rm -f "$out/$name".out "$out/$name"-*; done

pids=()
for name in "${scenarios[@]}"; do
  timeout --kill-after=20 420 \
    bash tests/e2e/run-scenario.sh "$name" "$PWD/$build" "$out" >"$out/$name.out" 2>&1 &
  pids+=($!)
done

. tests/e2e/side-by-side.sh
wait_for_runs e2e "$out" "${scenarios[@]}" -- "${pids[@]}"
if ((${#FAILED_RUNS[@]})); then
  echo "End-to-end scenarios failed: ${FAILED_RUNS[*]}" >&2
  exit 1
fi
echo "All end-to-end scenarios passed; screenshots in $out"
