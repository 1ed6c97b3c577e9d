# shellcheck shell=bash
# Sourced by the stages that run lab scenarios side by side, each in the
# background with its output in OUT_DIR/NAME.out.
#   wait_for_runs LABEL OUT_DIR NAME... -- PID...
#       waits for every run in order, prints "== LABEL NAME (status S)" and
#       its output, and leaves the names of the failed runs in FAILED_RUNS
wait_for_runs() {
  local label=$1 out=$2 names=() pids=() i status
  shift 2
  while [ "$1" != -- ]; do names+=("$1"); shift; done
  shift
  pids=("$@")
  FAILED_RUNS=()
  for i in "${!names[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    echo "== $label ${names[$i]} (status $status)"
    cat "$out/${names[$i]}.out"
    [ "$status" = 0 ] || FAILED_RUNS+=("${names[$i]}")
  done
}
