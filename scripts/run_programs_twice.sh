#!/usr/bin/env bash
# Runs every test program of a build's test folder with its tests twice in
# one process (--gtest_repeat=2), so that a test that passes only in a
# fresh process shows. The programs run side by side, as many at once as
# nproc says (ctest runs their tests side by side too); each one that
# fails is named, with its report, and fails the run. A program passes
# only on the status 0 its run recorded and this script read back: one
# killed by a signal fails, and so does one whose status could not be
# kept (a full TMPDIR).
# test_solr runs only under its ctest fixture and is left out.
#   run_programs_twice.sh <folder of the test programs>
set -euo pipefail
dir=${1:?usage: run_programs_twice.sh <folder of the test programs>}
[ -d "$dir" ] || { echo "no folder of test programs at [$dir]" >&2; exit 2; }
# The programs run from their own folder: a relative TMPDIR, theirs and
# this script's, is taken from the caller's.
case ${TMPDIR:-} in
  "" | /*) ;;
  *) export TMPDIR="$PWD/$TMPDIR" ;;
esac
dir=$(cd "$dir" && pwd)
# Each program's own report (brief: its failures and its summary) goes to a
# file of its own, shown when it fails, so that the run says which test
# failed and how; its exit status to another.
reports=$(mktemp -d) || {
  echo "run_programs_twice.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
       "as mktemp says above: no program run" >&2
  exit 2
}
trap 'rm -rf "${reports:?}"' EXIT

# Runs NAME twice in its own background shell, which records its status
# last: a shell that could not record it leaves none, which fails it.
run_twice() {
  local name=$1 status=0
  cd "$dir"
  "./$name" --gtest_repeat=2 --gtest_brief=1 >"$reports/$name" 2>&1 || status=$?
  echo "$status" >"$reports/$name.status"
}

# Says why NAME failed when it did (its recorded status, read back, is
# anything but 0), and fails; the verdict rests on that file alone, never
# on the status `wait` gives, which the last programs' wait does not keep.
judge() {
  local name=$1 status
  status=$(cat "$reports/$name.status" 2>/dev/null) || status=""
  [ "$status" != 0 ] || return 0
  if [ -s "$reports/$name" ]; then
    tail -n 200 "$reports/$name" >&2
  else
    echo "($name left no report in [$reports])" >&2
  fi
  case $status in
    "") echo "$name fails when its tests run twice in one process:" \
             "its exit status could not be recorded in [$reports]" >&2 ;;
    *) echo "$name fails when its tests run twice in one process (exit status $status)" >&2 ;;
  esac
  return 1
}

slots=$(nproc)
programs=()
running=0
for program in "$dir"/test_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  [ "$name" = test_solr ] && continue
  run_twice "$name" &
  programs+=("$name")
  running=$((running + 1))
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
# A folder without programs would pass without running anything.
[ "${#programs[@]}" -gt 0 ] || { echo "no test program in [$dir]" >&2; exit 1; }
failed=0
for name in "${programs[@]}"; do
  judge "$name" || failed=$((failed + 1))
done
[ "$failed" -eq 0 ] || exit 1
echo "${#programs[@]} test programs passed twice in one process"
