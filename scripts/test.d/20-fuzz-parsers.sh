#!/usr/bin/env bash
# Fuzzes the parsers of what peers send for a bounded time each under
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer: the
# multicast DNS answer parser, the HTTP answer reader, the device data text
# and the cookie jar. Any crash, sanitizer report, leak or broken invariant
# fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${TFM_FUZZ_SECONDS:-18}  # per target

# The sanitizer build of 12-asan-ubsan.sh, which holds these targets too.
. tests/support/asan-build.sh
configure_asan_build
dir=$ASAN_BUILD
cmake --build "$dir" -j "${TFM_JOBS:-4}" --target fuzz_dns_response fuzz_http_response \
  fuzz_device_data fuzz_cookie_jar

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
