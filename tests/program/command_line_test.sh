#!/usr/bin/env bash
# The program's command line as a user meets it: "--help" prints the usage to
# standard output and ends with 0 before any window opens; any other argument
# (an unknown option, a file passed by "Open with") starts the program as
# usual. No display is given here, so such a start ends at the window system,
# with its own message, not with the usage.
#
# Usage: command_line_test.sh PROGRAM
set -uo pipefail
program=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

env -u DISPLAY timeout 20 "$program" --help >"$out" 2>"$err"
status=$?
[ "$status" -eq 0 ] || fail "--help ended with $status"
grep -q '^Usage: .*\[--auto\] \[--help\]$' "$out" || fail "--help printed no usage: $(cat "$out")"
[ ! -s "$err" ] || fail "--help wrote to standard error: $(cat "$err")"

for args in "--bogus" "/home/tech/site-notes.txt" "--auto extra"; do
  # shellcheck disable=SC2086 # one word per argument
  env -u DISPLAY timeout 20 "$program" $args >"$out" 2>"$err"
  status=$?
  [ "$status" -eq 1 ] || fail "\"$args\" ended with $status, not at the window system"
  grep -q 'window system' "$err" || fail "\"$args\" did not try to open a window: $(cat "$err")"
  ! grep -q 'Usage: ' "$out" "$err" || fail "\"$args\" printed the usage"
done
echo "PASS"
