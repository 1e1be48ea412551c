#!/usr/bin/env bash
# Runs every test program of a build's test folder with its tests twice in
# one process (--gtest_repeat=2), so that a test that passes only in a
# fresh process shows. Stops at the first program that fails, naming it.
# test_solr runs only under its ctest fixture and is left out.
#   run_programs_twice.sh <folder of the test programs>
set -euo pipefail
dir=${1:?usage: run_programs_twice.sh <folder of the test programs>}
[ -d "$dir" ] || { echo "no folder of test programs at $dir" >&2; exit 2; }
# A failing program's own report (brief: its failures and its summary) is
# shown, so that the run says which test failed and how.
report=$(mktemp) || {
  echo "run_programs_twice.sh: no temporary file can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
       "as mktemp says above: no program run" >&2
  exit 2
}
trap 'rm -f "$report"' EXIT
ran=0
for program in "$dir"/test_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  [ "$name" = test_solr ] && continue
  if ! (cd "$dir" && "./$name" --gtest_repeat=2 --gtest_brief=1 >"$report" 2>&1); then
    tail -n 200 "$report" >&2
    echo "$name fails when its tests run twice in one process" >&2
    exit 1
  fi
  ran=$((ran + 1))
done
# A folder without programs would pass without running anything.
[ "$ran" -gt 0 ] || { echo "no test program in $dir" >&2; exit 1; }
echo "$ran test programs passed twice in one process"
