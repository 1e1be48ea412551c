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
# left to the system's first one; it takes a moment to end on SIGTERM and
# ignores SIGINT.
cat >"$work/bin/ctest" <<'CTEST'
#!/bin/bash
if [ -n "${CTEST_HANGS:-}" ]; then
  trap 'sleep 1; exit 143' TERM
  trap '' INT
  (sleep 600 &)
  sleep 600 &
  echo runs >"$CTEST_HANGS"
  wait
fi
[ "${CTEST_FAILS:-0}" != 1 ]
CTEST
chmod +x "$work/bin/cmake" "$work/bin/ctest"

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

# Whether a process of the session SID still runs.
session_runs() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    IFS= read -r line 2>/dev/null <"$stat" || continue
    read -r -a fields <<<"${line##*) }"
    [ "${fields[3]}" = "$1" ] || continue
    line=${stat#/proc/}
    ! process_runs "${line%/stat} ${fields[19]}" || return 0
  done
  return 1
}

# A signal to the run while its suite runs, one case a line, fields apart
# by |: name | the signal | whom it goes to: `pid` (the script's shell
# alone, as a supervisor sends it) or `group` (its process group, as a
# terminal's Ctrl-C does). The run, in a session of its own, exits with
# 128 + the signal's number within its guard (seconds), and then nothing
# of its session runs, nor the Solr of its build folder | whether the case
# runs again where the first process never reaps, which keeps every
# process the run leaves to it a zombie (yes or no).
signal_cases() {
  local name signal whom guard copy status out waited started
  while IFS='|' read -r name signal whom guard reapless; do
    [ "${2:-}" != --reapless ] || [ "$reapless" = yes ] || continue
    copy="$work/project $name"
    scratch_project "$copy"
    prepared_folder "$copy/build/solr-cluster" ours launcher
    rm -f "$work/suite"
    (cd "$work" && exec setsid env CTEST_HANGS="$work/suite" PATH="$work/bin:$PATH" \
        bash "$copy/scripts/test_all.sh") >"$work/out" 2>&1 &
    started=$!
    for _ in $(seq 1 100); do [ -s "$work/suite" ] || sleep 0.1; done
    [ -s "$work/suite" ] || fail "$name: the suite did not start: $(cat "$work/out")"
    case $whom in
      pid) kill -s "$signal" "$started" ;;
      group) kill -s "$signal" -- "-$started" ;;
    esac
    waited=0
    while process_runs "$(noted "$started")" && [ "$waited" -lt $((guard * 10)) ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if process_runs "$(noted "$started")"; then
      fail "$name: the run still runs ${guard}s after SIG$signal"
      kill -KILL -- "-$started" 2>/dev/null
    fi
    status=0
    wait "$started" || status=$?
    out=$(cat "$work/out")
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] ||
      fail "$name: exit status $status:"$'\n'"$out"
    ! session_runs "$started" || {
      fail "$name: processes of the run outlive it:"$'\n'"$(ps -o pid,stat,comm -s "$started")"
      pkill -KILL -s "$started"
    }
    ! process_runs "$pid" || fail "$name: the launcher of build/solr-cluster still runs"
  done <<'CASES'
SIGTERM to the script alone|TERM|pid|15|yes
SIGINT to the script alone|INT|pid|15|no
SIGHUP to the script alone|HUP|pid|15|no
SIGTERM to its process group|TERM|group|15|no
SIGINT to its process group|INT|group|15|yes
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
# suite fails (0 or 1) | the run's exit status (0 or fail). Afterwards a
# folder of a launcher is gone and its launcher ended; a folder whose pid
# is another process is gone and that process runs on; a folder without
# our mark is left whole and named; a folder whose launcher the run cannot
# signal is left whole and named, and its launcher runs on.
chmod 755 "$work"
while IFS='|' read -r name runner folders suite_fails want_status; do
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
    prepared_folder "$copy/$path" "$mark" "$process"
    pids[$path]=$pid
  done
  [ "$runner" = me ] || chown -R 65534:65534 "$copy"
  status=0
  (cd "$work" && "${as_stopper[@]}" env CTEST_FAILS="$suite_fails" PATH="$work/bin:$PATH" \
      bash "$copy/scripts/test_all.sh") >"$work/out" 2>&1 || status=$?
  out=$(cat "$work/out")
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
        launcher) ! process_runs "$pid" || fail "$name: the launcher of $path still runs" ;;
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
an unmarked leftover before a live Solr, every step passing|me|build/solr-cluster:none:other build/main-job-solr-1:ours:launcher|0|0
an unmarked leftover before a live Solr, the suite failing|me|build/solr-cluster:none:other build/main-job-solr-1:ours:launcher|1|fail
a mark of another text between live Solrs|me|build/solr-cluster:ours:launcher build/main-job-solr-1:other:other build/main-job-solr-2:ours:launcher|0|0
a Solr that died, its pid now another process|me|build/solr-cluster:ours:other build/main-job-solr-3:ours:launcher|0|0
nothing left|me|build/main-job-solr-1:ours:launcher|0|0
Solrs in the sanitizer build's folders too|me|build-asan/solr-cluster:ours:launcher build-asan/main-job-solr-2:ours:launcher build/main-job-solr-1:ours:launcher|1|fail
a Solr the run cannot stop before a live Solr, every step passing|another user|build/solr-cluster:ours:unsignalled build/main-job-solr-1:ours:launcher|0|fail
CASES

signal_cases
in_reapless_namespace bash "$0" "$project" --reapless ||
  fail "under a first process that never reaps: see above"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
