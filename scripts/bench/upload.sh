#!/usr/bin/env bash
# Upload benchmark: the firmware image POST on loopback (tests/bench/upload_bench.cpp),
# RUNS times (default 15): prints the median wall time with the fastest and
# slowest run. Release build in build-bench/; needs no root and no lab.
#
# Usage: bash scripts/bench/upload.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
nice cmake --build "$build" -j"${TFM_JOBS:-4}" --target upload_bench >/dev/null
"$build/tests/upload_bench" "${1:-15}"
