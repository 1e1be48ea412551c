#!/usr/bin/env bash
# Whatever became of a script's output when its run is ended (the reader of
# its pipe gone with the signal, as `| tee log` goes on Ctrl-C; a full
# disk; standard error closed), the script's end does all its work: nothing
# of the run runs on, the local Solrs of its folders are stopped and their
# folders removed, and nothing of the run is left in TMPDIR. A run of
# scripts/test_all.sh whose own process alone is killed (SIGKILL, which no
# trap sees) ends the same way within a minute. The scripts run from
# scratch copies of the project, each heavy step standing in for itself.
#
#   interrupted_output_test.sh <project folder>
set -uo pipefail
project=$(cd "${1:?usage: interrupted_output_test.sh <project folder>}" && pwd)
work=$(mktemp -d) || {
  echo "interrupted_output_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
source "$(dirname "$0")/solr_state_folders.sh"
trap 'end_own_processes; end_marked_processes; rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
solr_state_folders_init "$project/scripts/solr_cluster.sh" "$work" || fail "no mark to write by hand"
signals_unblocked INT TERM HUP || exit 1

# Every process of a run carries the run's mark in its environment
# (RUN_MARK=MARK), wherever it went (a session of its own included): the
# processes of the run still running, one pid a line. An ended process,
# a zombie, shows no environment.
mark_holders() {
  grep -lzx -- "RUN_MARK=$1" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}
# Whether a process with the mark MARK runs (grep's status also tells of
# the processes that ended while it read).
marked_runs() { [ -n "$(mark_holders "$1")" ]; }
marks=()
end_marked_processes() {
  local mark
  for mark in "${marks[@]}"; do
    # shellcheck disable=SC2046
    kill -KILL $(mark_holders "$mark") 2>/dev/null
  done
  return 0
}

# The stand-ins of the heavy steps, on the runs' PATH: each passes, but the
# one HANG_AT names (cmake's build, ctest, java, `first`; the project's
# copy of install_deps.sh) notes its pid in HANG_NOTE and runs on until it
# is signalled; ctest first leaves a folder in TMPDIR, as a test program
# ended before its clean-up does, and `first` passes on SIGTERM (a step
# that a signal ends would be a notice of the shell that runs it).
mkdir "$work/bin"
cat >"$work/bin/hang" <<'HANG'
#!/bin/bash
# The step STEP: hangs when it is the one HANG_AT names.
[ "${HANG_AT:-}" = "$1" ] || exit 0
[ "$1" != ctest ] || mktemp -d -t left-by-a-test.XXXXXX >/dev/null || exit 1
[ "$1" != first ] || trap 'kill "$!"; exit 0' TERM
echo "$$" >"$HANG_NOTE.new" && mv "$HANG_NOTE.new" "$HANG_NOTE"
[ "$1" = first ] || exec sleep 600
sleep 600 &
wait
HANG
cat >"$work/bin/cmake" <<'CMAKE'
#!/bin/bash
[ "$1" != --build ] || exec hang build
previous=""
for arg in "$@"; do
  [ "$previous" != -B ] || mkdir -p "$arg"
  previous=$arg
done
CMAKE
printf '#!/bin/bash\nexec hang ctest\n' >"$work/bin/ctest"
printf '#!/bin/bash\nexec hang java\n' >"$work/bin/java"
printf '#!/bin/bash\nexit 0\n' >"$work/bin/mvn"
chmod +x "$work/bin/"*

# The project's copy: its scripts, install_deps.sh standing in for itself,
# and the wrapper that runs a command in a session of its own.
scratch_project() {
  mkdir -p "$1/tests/scripts"
  cp -r "$project/scripts" "$1/"
  cp "$project/tests/scripts/in_own_session.sh" "$1/tests/scripts/"
  printf '#!/bin/bash\nexec hang install_deps\n' >"$1/scripts/install_deps.sh"
}

# Whether the process that a stand-in noted in FILE runs.
noted_hang_runs() { [ -s "$1" ] && process_runs "$(noted "$(cat "$1")")"; }
# Whether the session whose id is in FILE has a process that runs; with
# `deaf`, one that ignores SIGTERM (bit 15 of its SigIgn).
session_made() {
  local session pid ignored
  session=$(cat "$1" 2>/dev/null) && [ -n "$session" ] || return 1
  for pid in $(pgrep -s "$session"); do
    [ "${2:-}" = deaf ] || return 0
    ignored=$(awk '$1 == "SigIgn:" { print $2 }' "/proc/$pid/status" 2>/dev/null) || continue
    [ -n "$ignored" ] && (((16#$ignored >> 14) & 1)) && return 0
  done
  return 1
}
# Waits until the run has reached what HANG names (see the cases).
hang_reached() {
  case $1 in
    session) wait_until 120 session_made "$copy/session" ;;
    "deaf session") wait_until 120 session_made "$copy/session" deaf ;;
    *) wait_until 120 noted_hang_runs "$work/hangs" ;;
  esac
}

# Starts COMMAND (a line of bash run from the project's copy COPY, the
# step HANG hanging) in a session of its own, with the mark MARK, TMPDIR
# the case's own, and its standard output and error as OUTPUT says:
# `pipe`, a pipe whose reader (this shell, on fd 7) goes when the case
# acts; `full`, /dev/full; `closed`, standard error closed (standard output
# to /dev/null). Leaves it noted in `run`, and the shell that waits for it
# in `waiter`.
start_run() {
  local copy=$1 mark=$2 output=$3 hang=$4 command=$5
  if [ "$output" = pipe ]; then
    rm -f "$work/pipe"
    mkfifo "$work/pipe"
    # Open for reading and writing, it opens at once; the run is given
    # its writing end alone.
    exec 7<>"$work/pipe"
  fi
  rm -f "$work/run"
  # Every signal at its default action, as a terminal's command has it;
  # none of the settings of the test's caller. A shell of its own waits
  # for it, so that its end by a signal is no notice of this one's.
  ( (cd "$copy" || exit 2
     case $output in
       pipe) exec >"$work/pipe" 2>&1 7<&- ;;
       full) exec >/dev/full 2>&1 ;;
       closed) exec >/dev/null 2>&- ;;
     esac
     exec setsid env --default-signal -u IDX_SKIP_SOLR -u KEEP_SOLR -u IDX_MAIN_JOB_BUILD -u SOLR_WATCH_PID \
         RUN_MARK="$mark" TMPDIR="$work/tmp" HANG_AT="$hang" HANG_NOTE="$work/hangs" \
         PATH="$work/bin:$PATH" bash -c "$command") </dev/null &
    noted "$!" >"$work/run"
    wait "$!" ) 2>/dev/null 7<&- &
  waiter=$!
  wait_until 60 test -s "$work/run"
  run=$(cat "$work/run")
}

# The cases, one a line, fields apart by |: name | the command (a line of
# bash, run from the project's copy) | what hangs (HANG_AT, see the
# stand-ins; `session`, the session that in_own_session.sh makes, whose id
# it writes to the file `session`, has a process; `deaf session`, one that
# ignores SIGTERM) | what the case does once it hangs, after its pipe's
# reader has gone: SIGNAL to the run's `pid` or `group`, `release` (SIGTERM
# to the step that hangs) or `none` | the output (see start_run) | the
# exit status it ends with (- for none judged) | the seconds it may take
# (a guard: on a machine crowded with processes one look at a process
# group costs seconds, and the scripts' ends look at theirs) |
# the Solr folders: `stops` (the run stops two folders made by hand in
# build/: solr-cluster, whose launcher runs, and main-job-solr-1, whose
# launcher has ended, as its stop says), `starts` (its start fails, and
# build/solr-cluster-2 must be gone) or `-`.
# Afterwards no process of the run runs, TMPDIR is empty, and the folders
# are as the case says.
while IFS='|' read -r name command hang action output want_status within folders; do
  n=$((${n:-0} + 1))
  copy="$work/project $n"
  scratch_project "$copy"
  mkdir "$work/tmp"
  launcher=""
  if [ "$folders" = stops ]; then
    prepared_folder "$copy/build/solr-cluster" ours launcher
    launcher=$pid
    prepared_folder "$copy/build/main-job-solr-1" ours other
  fi
  mark="interrupted-output-$$-$n"
  marks+=("$mark")
  rm -f "$work/hangs"
  from=$SECONDS
  start_run "$copy" "$mark" "$output" "$hang" "$command"
  hang_reached "$hang" || fail "$name: it did not reach the step that hangs ($hang)"
  [ "$output" != pipe ] || exec 7<&-
  if [[ $action == *" pid" || $action == *" group" ]] &&
     ! unjudged=$(signal_reaches_run "$name" "${run%% *}" "${action% *}"); then
    fail "$unjudged"
    # shellcheck disable=SC2046
    kill -KILL $(mark_holders "$mark") 2>/dev/null
    wait "$waiter"
    rm -rf "$work/tmp" "$copy"
    continue
  fi
  case $action in
    none) ;;
    release) kill -TERM "$(cat "$work/hangs")" ;;
    *" pid") kill -s "${action% *}" "${run%% *}" ;;
    *" group") kill -s "${action% *}" -- "-${run%% *}" ;;
  esac
  if ! wait_while "$within" marked_runs "$mark"; then
    fail "$name: processes of the run still run after ${within}s:"$'\n'"$(ps -o pid,sid,stat,args -p "$(mark_holders "$mark" | paste -sd,)")"
  fi
  status=0
  wait "$waiter" || status=$?
  [ "$want_status" = - ] || [ "$status" -eq "$want_status" ] ||
    fail "$name: exit status $status, not $want_status"
  case $folders in
    stops)
      ! process_runs "$launcher" || fail "$name: the launcher of build/solr-cluster still runs"
      for folder in build/solr-cluster build/main-job-solr-1; do
        [ ! -e "$copy/$folder" ] || fail "$name: $folder is left"
      done
      ;;
    starts) [ ! -e "$copy/build/solr-cluster-2" ] || fail "$name: build/solr-cluster-2 is left" ;;
  esac
  left=$(ls -A "$work/tmp")
  [ -z "$left" ] || fail "$name: left in TMPDIR: $left"
  echo "$name: exit status $status after $((SECONDS - from))s"
  rm -rf "$work/tmp" "$copy"
done <<'CASES'
the tests, Ctrl-C, the pipe's reader gone|exec bash scripts/test_all.sh|ctest|INT group|pipe|130|90|stops
the tests, SIGTERM to the script, the pipe's reader gone|exec bash scripts/test_all.sh|ctest|TERM pid|pipe|143|90|stops
the tests, SIGHUP to the script, standard error closed|exec bash scripts/test_all.sh|ctest|HUP pid|closed|129|90|stops
the tests, Ctrl-C, a full disk|exec bash scripts/test_all.sh|ctest|INT group|full|130|90|stops
the tests, SIGKILL to the script alone|exec bash scripts/test_all.sh|ctest|KILL pid|pipe|-|120|stops
the tests, SIGKILL to the script alone while it installs|exec bash scripts/test_all.sh|install_deps|KILL pid|full|-|120|stops
the main job, Ctrl-C, the pipe's reader gone|exec bash scripts/run_main_job.sh|install_deps|INT group|pipe|130|90|-
the main job, SIGTERM to the script, a full disk|exec bash scripts/run_main_job.sh|install_deps|TERM pid|full|130|90|-
the launcher's stops, the pipe's reader gone|hang first; bash scripts/solr_cluster.sh stop build/main-job-solr-1 && bash scripts/solr_cluster.sh stop build/solr-cluster|first|release|pipe|0|90|stops
the launcher's stops, a full disk|hang first; bash scripts/solr_cluster.sh stop build/main-job-solr-1 && bash scripts/solr_cluster.sh stop build/solr-cluster|first|release|full|0|90|stops
the launcher's start that times out, the pipe's reader gone|SOLR_START_TIMEOUT=2 exec bash scripts/solr_cluster.sh start build/solr-cluster-2 --standalone|java|none|pipe|1|90|starts
the launcher's start that times out, standard error closed|SOLR_START_TIMEOUT=2 exec bash scripts/solr_cluster.sh start build/solr-cluster-2 --standalone|java|none|closed|1|90|starts
the fuzzing, Ctrl-C, the pipe's reader gone|exec bash scripts/run_fuzzers.sh|build|INT group|pipe|130|90|-
the benchmarks, Ctrl-C, a full disk|exec bash scripts/run_benchmarks.sh|build|INT group|full|130|90|-
a session of its own, Ctrl-C, the pipe's reader gone|exec bash tests/scripts/in_own_session.sh session bash -c 'echo in a session; exec sleep 600'|session|INT group|pipe|130|90|-
a session of its own deaf to SIGTERM, SIGTERM to the wrapper, a full disk|exec bash tests/scripts/in_own_session.sh session bash -c 'trap "" TERM; exec sleep 600'|deaf session|TERM pid|full|143|90|-
CASES

[ "$failures" -eq 0 ] || exit 1
echo "passed"
