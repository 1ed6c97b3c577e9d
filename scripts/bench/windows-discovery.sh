#!/usr/bin/env bash
# Windows listing benchmark, in the namespace lab: the Windows program
# (Release, cross-built into build-win-bench/) under Wine with its real Win32
# window, as a user runs it, in a lab of N light devices that all answer each
# of its queries (tests/windows/many_devices_lab.sh). Per N, RUNS runs (a new
# program each): the time from the window showing to the status line
# counting all N devices, timed inside Wine by window_text.exe --wait, and
# their median. Every run also checks the listed rows.
#
# Usage: bash scripts/bench/windows-discovery.sh [N ...]   (default N: 200)
# TFM_BENCH_RUNS=RUNS (default 3); TFM_BENCH_PROGRAM=PATH.exe measures another
# build of the Windows program. Needs root.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ "$(id -u)" = 0 ] || { echo "The benchmark needs root for its network namespaces." >&2; exit 1; }
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(200)
runs=${TFM_BENCH_RUNS:-3}
bound=240  # seconds per run; the listing took over a minute once

bash scripts/install-deps.sh >/dev/null
build=build-win-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
nice cmake --build "$build" -j"${TFM_JOBS:-4}" --target tessarion-migrator window_text >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target close_window >/dev/null
program="${TFM_BENCH_PROGRAM:-$PWD/$build/src/ui/tessarion-migrator.exe}"

echo "program: $program"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for n in "${counts[@]}"; do
  if ! bash tests/windows/many_devices_lab.sh "$build" "$program" "$PWD/build-bench/tests/gui/close_window" \
      "$n" "$bound" "$runs" >"$output" 2>&1; then
    cat "$output"
    echo "windows $n (light): failed (see above)" >&2
    exit 1
  fi
  times=$(sed -n 's/^run [0-9]*: [0-9]* devices listed \([0-9.]*\) s .*/\1/p' "$output")
  median=$(echo "$times" | sort -n | awk '{t[NR] = $1} END {print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2}')
  echo "windows $n (light): listed after" $times "s; median $median s"
done
