#!/usr/bin/env bash
# Fuzzes the multicast DNS answer parser for a bounded time under libFuzzer
# with AddressSanitizer and UndefinedBehaviorSanitizer. Any crash, sanitizer
# report, leak or broken invariant fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-fuzz
seconds=${TFM_FUZZ_SECONDS:-30}

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTFM_BUILD_GUI=OFF -DTFM_BUILD_TESTS=OFF -DTFM_BUILD_FUZZ=ON
cmake --build "$dir" -j "$(nproc)"

# libFuzzer adds the inputs it finds to the first corpus directory: give it a
# scratch copy so the committed seeds stay as they are.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/dns_response/* "$corpus/"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
# Datagrams are received into a buffer of 8192 bytes.
"$dir/tests/fuzz/fuzz_dns_response" -max_total_time="$seconds" -max_len=8192 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$dir/" "$corpus"
