#!/usr/bin/env bash
# The program's command line as a user meets it: "--help" prints the usage to
# standard output and ends with 0; an unknown option prints it to standard
# error and ends with 2 before any window opens (no display is given, so a
# program that opened its window system first would fail differently).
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

env -u DISPLAY timeout 20 "$program" --bogus >"$out" 2>"$err"
status=$?
[ "$status" -eq 2 ] || fail "--bogus ended with $status"
[ ! -s "$out" ] || fail "--bogus wrote to standard output: $(cat "$out")"
grep -q 'unknown option: --bogus' "$err" || fail "--bogus was not named: $(cat "$err")"
grep -q '^Usage: ' "$err" || fail "--bogus printed no usage"
echo "PASS"
