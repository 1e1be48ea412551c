#!/usr/bin/env bash
# A test program works in a TMPDIR of its own (tests/program/own_tmpdir.cpp):
# whatever its tests leave there fails it, naming what was left; its folder
# goes whole at its end, failed or not, leaving the TMPDIR it was given as
# it was; and a child that a test forks and that ends with exit() takes
# nothing of its parent's folder with it. Each case runs one test of the
# probe program (tests/program/own_tmpdir_probe.cpp) with a TMPDIR of the
# case's own.
#
#   own_tmpdir_test.sh <probe program>
set -uo pipefail
probe=${1:?usage: own_tmpdir_test.sh <probe program>}
work=$(mktemp -d) || {
  echo "own_tmpdir_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The cases, one a line, fields apart by |: the probe's test | whether the
# program passes (pass) or fails (fail) | what its output names (- for
# nothing asked).
while IFS='|' read -r test want named; do
  given="$work/given"
  mkdir "$given"
  status=0
  TMPDIR=$given "$probe" --gtest_filter="OwnTmpdirProbe.$test" >"$work/out" 2>&1 || status=$?
  out=$(cat "$work/out")
  case $want in
    pass) [ "$status" -eq 0 ] || fail "$test: exit status $status:"$'\n'"$out" ;;
    fail) [ "$status" -ne 0 ] || fail "$test: it passed:"$'\n'"$out" ;;
  esac
  [ "$named" = - ] || [[ $out == *"$named"* ]] || fail "$test: its output does not name $named:"$'\n'"$out"
  left=$(ls -A "$given")
  [ -z "$left" ] || fail "$test: left in the TMPDIR it was given: $left"
  echo "$test: exit status $status"
  rm -rf "$given"
done <<'CASES'
RemovesWhatItMakes|pass|-
LeavesAFile|fail|left-by-the-probe
AForkedChildEndsWithExit|pass|-
CASES

[ "$failures" -eq 0 ] || exit 1
echo "passed"
