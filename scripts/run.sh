#!/usr/bin/env bash
# Builds the program and starts it. Usage: bash scripts/run.sh [--auto]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTFM_BUILD_TESTS=OFF
cmake --build build-release -j "$(nproc)"
exec build-release/src/ui/tessarion-migrator "$@"
