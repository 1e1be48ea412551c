#!/usr/bin/env bash
# Runs every test program of a build's test folder with its tests twice in
# one process (--gtest_repeat=2), so that a test that passes only in a
# fresh process shows. The programs run side by side, as many at once as
# the machine has processors (ctest runs their tests side by side too);
# each one that fails is named, with its report, and fails the run.
# test_solr runs only under its ctest fixture and is left out.
#   run_programs_twice.sh <folder of the test programs>
set -euo pipefail
dir=${1:?usage: run_programs_twice.sh <folder of the test programs>}
[ -d "$dir" ] || { echo "no folder of test programs at $dir" >&2; exit 2; }
# Each program's own report (brief: its failures and its summary) goes to a
# file of its own, shown when it fails, so that the run says which test
# failed and how.
reports=$(mktemp -d) || {
  echo "run_programs_twice.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
       "as mktemp says above: no program run" >&2
  exit 2
}
trap 'rm -rf "${reports:?}"' EXIT

run_twice() {
  local name=$1
  (cd "$dir" && "./$name" --gtest_repeat=2 --gtest_brief=1 >"$reports/$name" 2>&1) ||
    : >"$reports/$name.failed"
}

slots=$(nproc)
ran=0
running=0
for program in "$dir"/test_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  [ "$name" = test_solr ] && continue
  run_twice "$name" &
  ran=$((ran + 1))
  running=$((running + 1))
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
# A folder without programs would pass without running anything.
[ "$ran" -gt 0 ] || { echo "no test program in $dir" >&2; exit 1; }
failed=0
for mark in "$reports"/*.failed; do
  [ -e "$mark" ] || continue
  name=$(basename "$mark" .failed)
  tail -n 200 "$reports/$name" >&2
  echo "$name fails when its tests run twice in one process" >&2
  failed=$((failed + 1))
done
[ "$failed" -eq 0 ] || exit 1
echo "$ran test programs passed twice in one process"
