#!/usr/bin/env bash
# One run at a time builds into a build folder of the clone: while another
# run holds it (the test holds its lock, as a run of ours does), test_all.sh,
# run_main_job.sh (building its programs), run_fuzzers.sh and
# run_benchmarks.sh refuse within seconds (exit status 2), naming the
# folder, having built, started and left nothing, and a refused test run
# stops no Solr of the other run's; a script that a run of ours runs as a
# step, its folder held by that run, goes on, and so does a main job that
# builds nothing. Every heavy program is a stand-in that notes its call.
#
#   build_folder_lock_test.sh <project folder>
set -uo pipefail
project=$(cd "${1:?usage: build_folder_lock_test.sh <project folder>}" && pwd)
work=$(mktemp -d) || {
  echo "build_folder_lock_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
source "$(dirname "$0")/solr_state_folders.sh"
trap 'end_own_processes; rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The project's scripts in a scratch copy; every heavy program a stand-in
# that notes its call in $work/calls and succeeds.
copy="$work/project"
mkdir -p "$copy" "$work/stand-ins" "$work/tmp"
cp -r "$project/scripts" "$copy/"
for program in cmake ctest mvn java apt-get clang clang++ valgrind; do
  printf '#!/bin/bash\necho "%s $*" >>%q\n' "$program" "$work/calls" >"$work/stand-ins/$program"
  chmod +x "$work/stand-ins/$program"
done
solr_state_folders_init "$copy/scripts/solr_cluster.sh" "$work" || fail "no mark to write by hand"

# Runs COMMAND from the copy with its own TMPDIR and the stand-ins; the
# lock the test holds on descriptor HELD is passed on when INHERITED is
# yes, as a run passes it to its steps. Leaves status, err, calls, how
# long it took (seconds) and what it left in TMPDIR.
run_in_copy() {
  local command=$1 inherited=$2 started ended
  rm -f "$work/calls"
  centiseconds_up started
  status=0
  if [ "$inherited" = yes ]; then
    (cd "$copy" && env PATH="$work/stand-ins:$PATH" TMPDIR="$work/tmp" FUZZ_SECONDS=1 \
         bash -c "$command") >"$work/out" 2>"$work/err" </dev/null || status=$?
  else
    (cd "$copy" && env PATH="$work/stand-ins:$PATH" TMPDIR="$work/tmp" FUZZ_SECONDS=1 \
         bash -c "$command" {held}<&-) >"$work/out" 2>"$work/err" </dev/null || status=$?
  fi
  centiseconds_up ended
  took=$(((ended - started) / 100))
  err=$(cat "$work/err")
  calls=$(cat "$work/calls" 2>/dev/null)
  left=$(ls -A "$work/tmp")
  rm -rf "${work:?}/tmp/"* "${work:?}/tmp/".[!.]* 2>/dev/null
}

# Each case, one a line, fields apart by |: name | the command, run from
# the copy, whose build folder holds a running Solr of the other run's |
# the folder whose lock the test holds | whether the command
# inherits the test's hold (yes, as a step of the run that holds it, or
# no) | what it must do: `refuse` (exit status 2 within 30 s, naming the
# folder, calling no stand-in, leaving nothing in TMPDIR) or `go on` (past
# the lock: it says SAYS, or calls the stand-in SAYS).
while IFS='|' read -r name command folder inherited want says; do
  rm -rf "$copy/build/solr-cluster"
  prepared_folder "$copy/build/solr-cluster" ours launcher
  solr=$pid
  mkdir -p "$copy/$folder"
  exec {held}<"$copy/$folder"
  flock -n "$held" || { fail "$name: the test cannot hold the lock of [$folder] (the fixture)"; continue; }
  run_in_copy "$command" "$inherited"
  exec {held}<&-
  case $want in
    refuse)
      [ "$status" -eq 2 ] || fail "$name: exit status $status, not 2 ($err)"
      [ "$took" -le 30 ] || fail "$name: refused after $took s, not within seconds"
      case $err in
        *"another run uses [$folder]"*) ;;
        *) fail "$name: standard error does not name [$folder] as another run's: '$err'" ;;
      esac
      [ -z "$calls" ] || fail "$name: it went on, calling: $calls"
      [ -z "$left" ] || fail "$name: it leaves in TMPDIR: $left"
      ;;
    "go on")
      case "$calls"$'\n'"$(cat "$work/out")" in
        *"$says"*) ;;
        *) fail "$name: it did not go on (exit status $status): '$err'" ;;
      esac
      ;;
  esac
  process_runs "$solr" || fail "$name: the other run's Solr was stopped"
done <<'CASES'
the tests, another run building into build|bash scripts/test_all.sh|build|no|refuse|
the tests, another run building into build-bench|bash scripts/test_all.sh|build-bench|no|refuse|
the tests, another run building into build-fuzz|bash scripts/test_all.sh|build-fuzz|no|refuse|
the main job building its programs|bash scripts/run_main_job.sh|build|no|refuse|
the fuzzing|bash scripts/run_fuzzers.sh|build-fuzz|no|refuse|
the benchmarks|bash scripts/run_benchmarks.sh|build-bench|no|refuse|
the benchmarks in a folder they are given|BENCH_BUILD_DIR=bench-here bash scripts/run_benchmarks.sh|bench-here|no|refuse|
the fuzzing as a step of the run that holds build-fuzz|bash scripts/run_fuzzers.sh|build-fuzz|yes|go on|cmake -S . -B build-fuzz
the main job on programs built before, beside a build|IDX_MAIN_JOB_BUILD=build bash scripts/run_main_job.sh|build|no|go on|== using the programs built in
CASES

[ "$failures" -eq 0 ] || exit 1
echo "passed"
