# shellcheck shell=bash
# Sourced by the benchmarks: installs what the build needs and builds the
# given targets in the Release build build-bench/, at a low priority; sets
# $build and $program (TFM_BENCH_PROGRAM measures another build).
# Usage: . scripts/bench/release_build.sh TARGET...
bash scripts/install-deps.sh >/dev/null
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
nice cmake --build "$build" -j"${TFM_JOBS:-4}" --target "$@" >/dev/null
program="${TFM_BENCH_PROGRAM:-$PWD/$build/src/ui/tessarion-migrator}"
