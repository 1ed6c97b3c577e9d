# shellcheck shell=bash
# Sourced by the stages that share one AddressSanitizer and
# UndefinedBehaviorSanitizer build, 12-asan-ubsan.sh and 20-fuzz-parsers.sh:
# configures it in build-asan/ with clang (the windows on the headless
# backend, no GTK program; the tests and the libFuzzer targets), so that the
# code under test is compiled once for both.
#   configure_asan_build   sets ASAN_BUILD to the build directory
configure_asan_build() {
  ASAN_BUILD=build-asan
  # -O1 keeps the tests that wait on real devices and the fuzzing runs fast;
  # the frame pointers keep the reports' stacks whole.
  local flags="-O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
  CC=clang CXX=clang++ cmake -S . -B "$ASAN_BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTFM_BUILD_GUI=OFF -DTFM_BUILD_WINDOWS=ON -DTFM_BUILD_FUZZ=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
}
