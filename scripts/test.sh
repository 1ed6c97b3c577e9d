#!/usr/bin/env bash
# Builds everything and runs every test. Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# TFM_JOBS caps the parallel jobs of every build (default: one per core).
jobs=${TFM_JOBS:-$(nproc)}
export TFM_JOBS=$jobs CMAKE_BUILD_PARALLEL_LEVEL=$jobs

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The Windows cross-build runs at the lowest priority beside the stages
# before its own: they wait much of the time on labs, simulated devices and
# the program's own waits, and fuzzing keeps one core busy. Its stage then
# finds the build done (or builds what is left, showing any error).
windows=scripts/test.d/60-windows.sh
windows_log=$(mktemp)
timeout --kill-after=15 3600 nice -n 19 bash "$windows" --build-only >"$windows_log" 2>&1 &
windows_build=$!
# A failed stage ends the run: the build's process group goes with it.
trap 'kill "$windows_build" 2>/dev/null || true; rm -f "$windows_log"' EXIT

# The end-to-end stage runs inside the hostile-device stage, once its short
# cases are done: both mostly wait on the program's own waits (2 s steps
# while a device restarts), the upgrade cases for minutes.
hostile=scripts/test.d/58-hostile-devices.sh e2e=scripts/test.d/60-e2e.sh
[ -e "$hostile" ] && [ -e "$e2e" ] && export TFM_BESIDE_UPGRADES="bash $e2e"

# Further stages (sanitizer builds, fuzzing, namespace lab, GUI smoke test),
# each in a script of its own, run in name order.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  if [ "$stage" = "$e2e" ] && [ -n "${TFM_BESIDE_UPGRADES:-}" ]; then
    echo "== ${stage}: ran beside the upgrade cases of $hostile"
    continue
  fi
  if [ "$stage" = "$windows" ] && [ -n "$windows_build" ]; then
    echo "== Windows cross-build (in the background since the first stage)"
    wait "$windows_build" || echo "The background Windows build failed; its stage builds again."
    windows_build=
    cat "$windows_log"
  fi
  echo "== ${stage}"
  bash "$stage"
done
