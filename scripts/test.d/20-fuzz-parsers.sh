#!/usr/bin/env bash
# Fuzzes the parsers of what peers send for a bounded time each under
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer: the
# multicast DNS answer parser, the HTTP answer reader, the device data text
# and the cookie jar. Any crash, sanitizer report, leak or broken invariant
# fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-fuzz
seconds=${TFM_FUZZ_SECONDS:-18}  # per target

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTFM_BUILD_GUI=OFF -DTFM_BUILD_WINDOWS=OFF -DTFM_BUILD_TESTS=OFF -DTFM_BUILD_FUZZ=ON
cmake --build "$dir" -j 4 --target fuzz_dns_response fuzz_http_response fuzz_device_data \
  fuzz_cookie_jar

# libFuzzer adds the inputs it finds to the first corpus directory: give it a
# scratch copy so the committed seeds stay as they are.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1

# fuzz <target> <seed directory> <longest input>
fuzz() {
  local corpus="$scratch/$2"
  mkdir -p "$corpus"
  cp "tests/fuzz/corpus/$2"/* "$corpus/"
  echo "== $1 (${seconds} s)"
  "$dir/tests/fuzz/$1" -max_total_time="$seconds" -max_len="$3" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/$1-" "$corpus"
}

# Datagrams are received into a buffer of 8192 bytes.
fuzz fuzz_dns_response dns_response 8192
fuzz fuzz_http_response http_response 8192
fuzz fuzz_device_data device_data 4096
fuzz fuzz_cookie_jar cookie_jar 2048
