#!/usr/bin/env bash
# Whatever ends scripts/test_all.sh, its end stops every local Solr of its
# build folders that it can prove its own, and goes on past a folder it
# must leave alone (an unmarked leftover, a mark of another text), naming
# it; such a folder turns no passing run into a failure, and a failing run
# stays failing. test_all.sh runs from a scratch copy of the project whose
# steps all stand in for themselves (they pass, or the suite fails), with
# folders made by hand in its build folders.
#
#   test_all_exit_test.sh <project folder>
set -uo pipefail
project=$(cd "${1:?usage: test_all_exit_test.sh <project folder>}" && pwd)
work=$(mktemp -d) || {
  echo "test_all_exit_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
source "$(dirname "$0")/solr_state_folders.sh"
trap 'end_own_processes; rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
solr_state_folders_init "$project/scripts/solr_cluster.sh" "$work" || fail "no mark to write by hand"
signals_unblocked INT TERM HUP || exit 1

# Stand-ins for the tools of the steps: they pass (cmake makes the build
# folder it is given), but ctest fails where CTEST_FAILS=1 asks for it.
mkdir "$work/bin"
cat >"$work/bin/cmake" <<'CMAKE'
#!/bin/bash
previous=""
for arg in "$@"; do
  [ "$previous" != -B ] || mkdir -p "$arg"
  previous=$arg
done
CMAKE
# With CTEST_HANGS=FILE, ctest notes in FILE that it runs and runs on
# until it is signalled, as a long suite does, with a child, and a process
# left to the system's first one. It ignores SIGINT and SIGHUP (as a
# command run in the background or under nohup does) and, as CTEST_ENDS
# says, ends 3 s after SIGTERM, noting in FILE.end that it ended so
# (`slowly`), ignores SIGTERM too (`never`), or does so and starts a
# session of its own first, as a test of the main job does, whose id it
# notes in FILE.session (`session`). It notes that it runs once all that
# stands (the session made: its first process is its own session's), or
# else which step failed.
cat >"$work/bin/ctest" <<'CTEST'
#!/bin/bash
if [ -n "${CTEST_HANGS:-}" ]; then
  trap '' INT HUP
  case ${CTEST_ENDS:-slowly} in
    never) trap '' TERM ;;
    *) trap 'sleep 3; echo ended >"$CTEST_HANGS.end"; exit 143' TERM ;;
  esac
  made=runs
  if [ "${CTEST_ENDS:-}" = session ]; then
    bash "$IN_OWN_SESSION" "$CTEST_HANGS.session" bash -c 'sleep 600 & wait' &
    timeout 30 bash -c 'until read -r s 2>/dev/null <"$0" && [ "$(ps -o sid= -p "$s" | tr -d " ")" = "$s" ]; do
                          sleep 0.1
                        done' "$CTEST_HANGS.session" || made="its test made no session of its own in 30 s"
  fi
  (sleep 600 &)
  sleep 600 &
  echo "$made" >"$CTEST_HANGS"
  wait
fi
[ "${CTEST_FAILS:-0}" != 1 ]
CTEST
# Every wait of the scripts under test takes a second more a turn, as on a
# machine whose every process is slow to start: a wait counted in turns
# of a loop then takes far longer than the time it names, one kept on the
# clock does not.
cat >"$work/bin/sleep" <<'SLEEP'
#!/bin/bash
/usr/bin/sleep 1
exec /usr/bin/sleep "$@"
SLEEP
chmod +x "$work/bin/cmake" "$work/bin/ctest" "$work/bin/sleep"

# The project's copy: test_all.sh and the launcher as they are, every
# other script it runs standing in for itself.
scratch_project() {
  local copy=$1 stand_in
  mkdir -p "$copy/scripts"
  cp "$project/scripts/test_all.sh" "$project/scripts/solr_cluster.sh" "$copy/scripts/"
  cp -r "$project/scripts/lib" "$copy/scripts/"
  for stand_in in install_deps run_programs_twice run_counted_goals run_fuzzers; do
    printf '#!/bin/bash\nexit 0\n' >"$copy/scripts/$stand_in.sh"
  done
}

# Sends SIGNAL to the run noted as STARTED ("PID START"), as WHOM says:
# `pid` (the script's shell alone, as a supervisor sends it) or `group`
# (its process group, as a terminal's Ctrl-C does); fails the case NAME
# when the run still runs GUARD seconds later (then ending it) or exits
# with another status than 128 + the signal's number. Leaves what the run
# wrote in `out`. Fails the case, ending the run, and returns 1 without
# signalling when the run ignores the signal.
signal_the_run() {
  local name=$1 signal=$2 whom=$3 guard=$4 started=$5 status=0 unjudged
  unjudged=$(signal_reaches_run "$name" "${started%% *}" "$signal") || {
    fail "$unjudged"
    end_the_run "$started"
    return 1
  }
  case $whom in
    pid) kill -s "$signal" "${started%% *}" ;;
    group) kill -s "$signal" -- "-${started%% *}" ;;
  esac
  wait_while "$guard" process_runs "$started" || {
    fail "$name: the run still runs ${guard}s after SIG$signal"
    kill -KILL -- "-${started%% *}" 2>/dev/null
  }
  wait "${started%% *}" || status=$?
  out=$(cat "$work/out")
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$name: exit status $status:"$'\n'"$out"
}

# Ends the run noted as STARTED, with its session and the session a test
# of it started, where a case cannot go on.
end_the_run() {
  local session
  kill -KILL "${1%% *}"
  pkill -KILL -s "${1%% *}"
  session=$(cat "$work/suite.session" 2>/dev/null) || session=""
  [ -z "$session" ] || pkill -KILL -s "$session"
  wait "${1%% *}"
}

# A signal to the run while its suite runs, one case a line, fields apart
# by |: name | the signal | whom it goes to: `pid` (the script's shell
# alone, as a supervisor sends it) or `group` (its process group, as a
# terminal's Ctrl-C does) | how the suite ends (CTEST_ENDS: `slowly`, on
# SIGTERM, or `never`, or `session`: slowly, with a session of its own
# started by a test of it) | whether the case runs again where the first
# process never reaps, which keeps every process the run leaves to it a
# zombie (yes or no) | the guard (seconds). The run, in a session of its
# own, exits with 128 + the signal's number within its guard; then nothing
# of its session runs, nor the session that a test of it started, nor the
# Solr of its build folder, and a suite that ends on SIGTERM was given the
# time to (SIGKILL comes 30 s after SIGTERM).
signal_cases() {
  local name signal whom ends reapless guard copy out started
  while IFS='|' read -r name signal whom ends reapless guard; do
    [ "${2:-}" != --reapless ] || [ "$reapless" = yes ] || continue
    copy="$work/project $name"
    scratch_project "$copy"
    prepared_folder "$copy/build/solr-cluster" ours launcher ||
      { fail "$name: no folder of a launcher could be made: $unmade"; continue; }
    rm -f "$work/suite" "$work/suite.end" "$work/suite.session"
    (cd "$work" && exec setsid env --default-signal CTEST_HANGS="$work/suite" CTEST_ENDS="$ends" \
        IN_OWN_SESSION="$project/tests/scripts/in_own_session.sh" PATH="$work/bin:$PATH" \
        bash "$copy/scripts/test_all.sh") >"$work/out" 2>&1 &
    started=$(noted "$!")
    wait_until 30 test -s "$work/suite"
    suite=$(cat "$work/suite" 2>/dev/null)
    [ "$suite" = runs ] || {
      fail "$name: the suite does not stand as the case needs: ${suite:-it did not start in 30 s}:"$'\n'"$(cat "$work/out")"
      end_the_run "$started"
      continue
    }
    signal_the_run "$name" "$signal" "$whom" "$guard" "$started" || continue
    ! session_runs "${started%% *}" || {
      fail "$name: processes of the run outlive it:"$'\n'"$(ps -o pid,stat,comm -s "${started%% *}")"
      pkill -KILL -s "${started%% *}"
    }
    if [ "$ends" = session ]; then
      session=$(cat "$work/suite.session" 2>/dev/null)
      if [ -z "$session" ]; then
        fail "$name: the suite's test started no session of its own"
      elif session_runs "$session"; then
        fail "$name: the session a test of the run started outlives it:"$'\n'"$(ps -o pid,stat,comm -s "$session")"
        pkill -KILL -s "$session"
      fi
    fi
    [ "$ends" = never ] || [ -s "$work/suite.end" ] ||
      fail "$name: the suite was not given the time to end on SIGTERM:"$'\n'"$out"
    ! process_runs "$pid" || fail "$name: the launcher of build/solr-cluster still runs"
  done <<'CASES'
SIGTERM to the script alone|TERM|pid|slowly|yes|20
SIGINT to the script alone|INT|pid|slowly|no|20
SIGHUP to the script alone|HUP|pid|slowly|no|20
SIGTERM to its process group|TERM|group|slowly|no|20
SIGINT to its process group|INT|group|slowly|yes|20
SIGINT to the script alone, its suite deaf to SIGINT and SIGTERM|INT|pid|never|no|50
SIGINT to the script alone, a test of it in a session of its own|INT|pid|session|yes|30
SIGTERM to its process group, a test of it in a session of its own|TERM|group|session|no|30
CASES
}

if [ "${2:-}" = --reapless ]; then
  signal_cases "$@"
  [ "$failures" -eq 0 ] || exit 1
  exit 0
fi

# The cases, one a line, fields apart by |: name | who runs it: `me` (the
# test's own user) or `another user` (whose the project's copy is; the
# test must run as root to be that user) | the build folders made by hand,
# each FOLDER:MARK:PROCESS (see prepared_folder), blank apart | whether the
# suite fails (0 or 1) | the run's exit status (0 or fail) | the seconds
# it may take, SOLR_STOP_TIMEOUT being 4 s and every wait's turn slow
# (see the stand-in sleep above): a stop that counted its 4 s in turns of
# 0.1 s would take 40 turns of over a second each, some 45 s, twice what
# the whole run takes on a crowded, busy machine with the stop kept on the
# clock (18 s seen), so 30 s tells the two apart. Afterwards a
# folder of a launcher is gone and its launcher ended; a folder whose pid
# is another process is gone and that process runs on; a folder without
# our mark is left whole and named; a folder whose launcher the run cannot
# signal is left whole and named, and its launcher runs on; a launcher
# that ignores SIGTERM is ended by SIGKILL.
chmod 755 "$work"
while IFS='|' read -r name runner folders suite_fails want_status within; do
  copy="$work/project $name"
  as_stopper=()
  if [ "$runner" = "another user" ]; then
    can_be_other_user || { echo "not run, as the test cannot be another user: $name"; continue; }
    as_stopper=("${other_user[@]}")
  fi
  scratch_project "$copy"
  declare -A pids=()
  for folder in $folders; do
    IFS=: read -r path mark process <<<"$folder"
    prepared_folder "$copy/$path" "$mark" "$process" ||
      { fail "$name: $path could not be made: $unmade"; continue 2; }
    pids[$path]=$pid
  done
  [ "$runner" = me ] || chown -R 65534:65534 "$copy"
  status=0
  from=$SECONDS
  (cd "$work" && "${as_stopper[@]}" env CTEST_FAILS="$suite_fails" SOLR_STOP_TIMEOUT=4 \
      PATH="$work/bin:$PATH" \
      bash "$copy/scripts/test_all.sh") >"$work/out" 2>&1 || status=$?
  out=$(cat "$work/out")
  [ $((SECONDS - from)) -le "$within" ] ||
    fail "$name: the run took $((SECONDS - from))s, more than ${within}s:"$'\n'"$out"
  case $want_status in
    0) [ "$status" -eq 0 ] || fail "$name: exit status $status:"$'\n'"$out" ;;
    fail) [ "$status" -ne 0 ] || fail "$name: exit status 0:"$'\n'"$out" ;;
  esac
  for folder in $folders; do
    IFS=: read -r path mark process <<<"$folder"
    pid=${pids[$path]}
    if [ "$mark" = ours ] && [ "$process" != unsignalled ]; then
      [ ! -e "$copy/$path" ] || fail "$name: $path is left"
      case $process in
        launcher | deaf) ! process_runs "$pid" || fail "$name: the launcher of $path still runs" ;;
        other) process_runs "$pid" || fail "$name: it ended the process that $path's pid file names" ;;
      esac
    else
      [ -e "$copy/$path/work/KEEP_ME" ] || fail "$name: $path is not left whole"
      process_runs "$pid" || fail "$name: it ended the process that $path's pid file names"
      case $out in
        *"[$copy/$path]"* | *"[$path]"*) ;;
        *) fail "$name: it does not name $path, which it left:"$'\n'"$out" ;;
      esac
    fi
  done
  unset pids
done <<'CASES'
an unmarked leftover before a live Solr, every step passing|me|build/solr-cluster:none:other build/main-job-solr-1:ours:launcher|0|0|60
an unmarked leftover before a live Solr, the suite failing|me|build/solr-cluster:none:other build/main-job-solr-1:ours:launcher|1|fail|60
a mark of another text between live Solrs|me|build/solr-cluster:ours:launcher build/main-job-solr-1:other:other build/main-job-solr-2:ours:launcher|0|0|60
a Solr that died, its pid now another process|me|build/solr-cluster:ours:other build/main-job-solr-3:ours:launcher|0|0|60
nothing left|me|build/main-job-solr-1:ours:launcher|0|0|60
Solrs in the sanitizer build's folders too|me|build-asan/solr-cluster:ours:launcher build-asan/main-job-solr-2:ours:launcher build/main-job-solr-1:ours:launcher|1|fail|60
a Solr the run cannot stop before a live Solr, every step passing|another user|build/solr-cluster:ours:unsignalled build/main-job-solr-1:ours:launcher|0|fail|60
a Solr deaf to SIGTERM, killed 4 s after it on the clock|me|build/solr-cluster:ours:deaf|0|0|30
CASES

# A signal while the run's end stops its build folders' Solrs, the steps
# having ended by themselves, one case a line, fields apart by |: the
# signal | whom it goes to (as above). Each of the three folders' launchers
# notes SIGTERM beside its folder and ends a second later; the signal comes
# once the first has noted it. Every folder is tried all the same, and the
# run then exits with 128 + the signal's number.
while IFS='|' read -r signal whom; do
  name="SIG$signal to the $whom during the run's end"
  copy="$work/project $name"
  scratch_project "$copy"
  folders=(build/solr-cluster build/main-job-solr-1 build/main-job-solr-2)
  declare -A pids=()
  for path in "${folders[@]}"; do
    prepared_folder "$copy/$path" ours "slow launcher" ||
      { fail "$name: $path could not be made: $unmade"; continue 2; }
    pids[$path]=$pid
  done
  (cd "$work" && exec setsid env --default-signal PATH="$work/bin:$PATH" bash "$copy/scripts/test_all.sh") \
      >"$work/out" 2>&1 &
  started=$(noted "$!")
  wait_until 30 test -e "$copy/build/solr-cluster.term" || {
    fail "$name: the end did not signal the first folder's launcher: $(cat "$work/out")"
    end_the_run "$started"
    continue
  }
  signal_the_run "$name" "$signal" "$whom" 30 "$started" || { unset pids; continue; }
  for path in "${folders[@]}"; do
    [ ! -e "$copy/$path" ] || fail "$name: $path is left:"$'\n'"$out"
    ! process_runs "${pids[$path]}" || fail "$name: the launcher of $path still runs"
  done
  unset pids
done <<'CASES'
INT|pid
TERM|pid
HUP|pid
INT|group
CASES

signal_cases
in_reapless_namespace bash "$0" "$project" --reapless ||
  fail "under a first process that never reaps: see above"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
