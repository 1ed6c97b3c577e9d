# shellcheck shell=bash
# Sourced by test stages: runs one GoogleTest program as SHARDS processes at
# once (GoogleTest's own sharding: each runs every SHARDS-th test), for tests
# that mostly wait on simulated devices and time-outs. Each shard's output
# goes to a file and is printed once all have ended.
#   run_gtest_shards SHARDS COMMAND...   fails when any shard failed
run_gtest_shards() {
  local shards=$1 dir i status=0 pids=()
  shift
  dir=$(mktemp -d)
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$dir/$i.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
    echo "== shard $((i + 1)) of $shards"
    cat "$dir/$i.log"
  done
  rm -rf "$dir"
  return "$status"
}
