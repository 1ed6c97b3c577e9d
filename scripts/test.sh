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

# Further stages (sanitizer builds, fuzzing, namespace lab, GUI smoke test),
# each in a script of its own, run in name order.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== ${stage}"
  bash "$stage"
done
