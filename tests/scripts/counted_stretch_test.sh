#!/usr/bin/env bash
# What a counted stretch counts, planted one thing at a time (a copy, a
# system call, a yield, a timed lock wait): the counting test program's
# CountedStretch tests, run under callgrind exactly as a counted benchmark
# run runs (scripts/bench_goals.sh), where they must run, not skip:
#   counted_stretch_test.sh <bench_goals.sh> <test_bench_counts>
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }

goals=$1 program=$2
command -v valgrind >/dev/null || fail "valgrind is not installed: nothing counted"
source "$goals"
dir=$(mktemp -d) || {
  echo "counted_stretch_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$dir"' EXIT
status=0
bench_run_under_callgrind "$dir/counted" "$program" --gtest_filter='CountedStretch.*' \
    >"$dir/output" 2>&1 || status=$?
cat "$dir/output"
[ "$status" -eq 0 ] || fail "the counted stretch tests failed under callgrind (status $status)"
grep -q '^\[  PASSED  \] 1 test' "$dir/output" || fail "no counted stretch test passed"
! grep -q '^\[  SKIPPED \]' "$dir/output" || fail "a counted stretch test skipped under callgrind"
