#!/usr/bin/env bash
# How scripts/solr_cluster.sh start and stop behave when they cannot or
# need not start Solr, and on a state folder they did not leave as it is:
# without Java start fails and says why, and it skips only when
# IDX_SKIP_SOLR=1 asks for it (Java is hidden by a PATH that holds every
# program of the usual directories except it); a folder whose Solr is gone
# and whose pid now names another process is started anew (or refused),
# never reported ready with nothing answering, `running` says it does not
# run, and its stop signals nothing; a launcher that runs with other
# options, or shuts down, fails a start beside it; a stop gives a launcher
# the time to end by its own hand; a folder is the launcher's only when
# its mark reads as start writes it; a start and a stop of one folder run
# one after the other, the second seeing what the first left, and one
# that cannot have the folder's lock gives up after its bound.
#
#   solr_cluster_start_test.sh SCRIPT
set -uo pipefail
script=$1
work=$(mktemp -d) || {
  echo "solr_cluster_start_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
source "$(dirname "$0")/solr_state_folders.sh"
trap 'end_own_processes; rm -rf "$work"' EXIT

mkdir "$work/bin"
for dir in /usr/local/bin /usr/bin /bin; do
  for program in "$dir"/*; do
    name=$(basename "$program")
    [ "$name" = java ] || [ -e "$work/bin/$name" ] || ln -s "$program" "$work/bin/$name"
  done
done

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs `start` with the given environment settings; leaves its exit status,
# standard output, standard error and ready file in status, out, err, ready.
run_start() {
  local state="$work/state-$1"
  shift
  status=0
  env -i HOME="$HOME" "$@" bash "$script" start "$state" --collection x:fsindex:1 \
      >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  ready=$(cat "$state/ready" 2>/dev/null || true)
  bash "$script" stop "$state"
}

# The stop of a folder made by hand, one case a line, fields apart by |:
# name | who stops it: `me` (the test's own user) or `another user` (whose
# the folder is; the test must run as root to be that user) | its mark
# (see prepared_folder) | the process its pid file names | whether
# `running` says its Solr runs before the stop (yes or no) | exit status
# (0 or fail) | the folder afterwards (gone or kept) | the process
# afterwards, as the stop returns (running; ended; or `ended by itself`:
# on SIGTERM, by its own hand, as a launcher that gets the time to shut
# down does, never by SIGKILL) | what standard error holds (empty:
# anything). A launcher that ignores SIGTERM gets SIGKILL after
# SOLR_STOP_TIMEOUT, set short here.
stop_cases() {
  chmod 755 "$work"
  while IFS='|' read -r name stopper mark process want_runs want_status want_folder want_process \
                          want_says; do
    state="$work/stop $name"
    as_stopper=()
    if [ "$stopper" = "another user" ]; then
      can_be_other_user || { echo "not run, as the test cannot be another user: stop, $name"; continue; }
      as_stopper=("${other_user[@]}")
      state="$work/another user's/$name"
    fi
    prepared_folder "$state" "$mark" "$process" ||
      { fail "stop, $name: no such folder could be made: $unmade"; continue; }
    [ "$stopper" = me ] || chown -R 65534:65534 "$(dirname "$state")"
    runs=yes
    bash "$script" running "$state" || runs=no
    [ "$runs" = "$want_runs" ] || fail "running, $name: it says '$runs'"
    status=0
    "${as_stopper[@]}" env SOLR_STOP_TIMEOUT=3 bash "$script" stop "$state" >"$work/out" 2>"$work/err" ||
      status=$?
    err=$(cat "$work/err")
    case $want_status in
      0) [ "$status" -eq 0 ] || fail "stop, $name: exit status $status ($err)" ;;
      fail) [ "$status" -ne 0 ] || fail "stop, $name: exit status 0" ;;
    esac
    case $want_folder in
      gone) [ ! -e "$state" ] || fail "stop, $name: the folder is left" ;;
      kept) [ -e "$state/work/KEEP_ME" ] || fail "stop, $name: the folder is not left whole" ;;
    esac
    # A stop that signals it returns once it has ended.
    case $want_process in
      running) process_runs "$pid" || fail "stop, $name: it ended the process the pid file names" ;;
      ended*) ! process_runs "$pid" || fail "stop, $name: the launcher still runs" ;;
    esac
    [ "$want_process" != "ended by itself" ] || [ -e "$(ended_note "$state")" ] ||
      fail "stop, $name: the launcher did not end by its own hand on SIGTERM (it was killed)"
    case $err in
      *"$want_says"*) ;;
      *) fail "stop, $name: standard error does not say '$want_says': '$err'" ;;
    esac
  done <<'CASES'
a marked folder whose pid is now another process|me|ours|other|no|0|gone|running|
a marked folder whose pid is now another folder's launcher|me|ours|another's launcher|no|0|gone|running|
a marked folder whose pid is its launcher|me|ours|launcher|yes|0|gone|ended by itself|
a launcher whose main thread has ended, ending 1 s after SIGTERM|me|ours|ending|yes|0|gone|ended by itself|
a launcher that ignores SIGTERM|me|ours|deaf|yes|0|gone|ended|
a mark of another text|me|other|other|no|fail|kept|running|its solr_cluster.state holds another text
a mark of another text naming a launcher|me|other|launcher|no|fail|kept|running|its solr_cluster.state holds another text
a mark with a line more than start's|me|longer|other|no|fail|kept|running|its solr_cluster.state holds another text
another user's folder whose pid is its launcher|another user|ours|launcher|yes|0|gone|ended by itself|
another user's folder whose launcher it cannot signal|another user|ours|unsignalled|yes|fail|kept|running|takes no SIGTERM
CASES
}

# A scratch copy of the project in the folder COPY, with stand-ins (in
# $work/stand-ins) for Maven, which writes the launcher's class path, and
# for Java: a launcher that is ready at once, or once the file READY_GATE
# names (in its environment) is there, and that on SIGTERM removes its
# ready file first, as the real one does, and ends at once, or once the
# file END_GATE names is there. Its trap is set before its ready line.
project_copy() {
  local copy=$1
  mkdir -p "$copy/scripts" "$copy/solr/src" "$copy/solr/configsets" "$work/stand-ins"
  cp "$script" "$copy/scripts/solr_cluster.sh"
  cp -r "$(dirname "$script")/lib" "$copy/scripts/"
  : >"$copy/solr/pom.xml"
  cat >"$work/stand-ins/mvn" <<'MVN'
#!/bin/bash
[ "$1" != -o ] || exit 1
echo "Downloading from central: a plug-in of the build"
while [ "$#" -gt 0 ]; do [ "$1" = -f ] && pom=$2; shift; done
echo "the class path" >"$(dirname "$pom")/target/classpath.txt"
MVN
  cat >"$work/stand-ins/java" <<'JAVA'
#!/bin/bash
while [ "$#" -gt 0 ]; do [ "$1" = --ready-file ] && ready=$2; shift; done
shut_down() {
  rm -f "$ready"
  while [ -n "${END_GATE:-}" ] && [ ! -e "$END_GATE" ]; do sleep 0.1; done
  [ -z "${resting:-}" ] || kill "$resting"
  exit 0
}
trap shut_down TERM
while [ -n "${READY_GATE:-}" ] && [ ! -e "$READY_GATE" ]; do sleep 0.1; done
echo "ready http://127.0.0.1:1" >"$ready"
sleep 600 &
resting=$!
wait
JAVA
  chmod +x "$work/stand-ins/mvn" "$work/stand-ins/java"
}

# Start's standard output is its ready line alone, also when it builds the
# launcher first and Maven, offline in vain, fetches and tells of it (the
# stand-ins of project_copy). Its stop returns once the launcher has
# ended.
built_first() {
  local copy="$work/project copy"
  project_copy "$copy"
  status=0
  env -i HOME="$HOME" PATH="$work/stand-ins:$PATH" bash "$copy/scripts/solr_cluster.sh" start \
      "$work/built first" --standalone >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  [ "$status" -eq 0 ] || fail "start that builds first: exit status $status ($(cat "$work/err"))"
  [ "$out" = "ready http://127.0.0.1:1" ] || fail "start that builds first prints '$out'"
  launcher=$(cat "$work/built first/pid")
  bash "$copy/scripts/solr_cluster.sh" stop "$work/built first" ||
    fail "start that builds first: its stop fails"
  ! process_runs "$launcher" || fail "start that builds first: its launcher outlives the stop"
}

# Whether a command waits for the lock of the folder STATE: the kernel
# lists a lock blocked on it (/proc/locks: "-> FLOCK", its device and
# inode).
waits_for_lock() {
  local major minor inode
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  grep -q -- "-> FLOCK .* $(printf '%02x:%02x' "$major" "$minor"):$inode " /proc/locks
}

# Whether the launcher that the folder STATE records runs.
recorded_runs() { process_runs "$(cat "$1/pid" 2>/dev/null)"; }

# Runs the copy COPY's solr_cluster.sh in the background, in a clean
# environment with the settings SETTING (NAME=VALUE words, up to `--`)
# and the arguments that follow; its output, error and exit status go to
# $work/TAG.out, .err and .status.
copy_command() {
  local tag=$1 copy=$2 settings=()
  shift 2
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  rm -f "$work/$tag".*
  (status=0
   env -i HOME="$HOME" PATH="$work/stand-ins:$PATH" "${settings[@]}" \
       bash "$copy/scripts/solr_cluster.sh" "$@" >"$work/$tag.out" 2>"$work/$tag.err" || status=$?
   echo "$status" >"$work/$tag.status") &
}
# Waits for the command TAG of copy_command to end (60 s); leaves its exit
# status, output and error in status, out and err.
command_ended() {
  wait_until 60 test -s "$work/$1.status" || { status="none: it still runs after 60 s"; return 1; }
  status=$(cat "$work/$1.status") out=$(cat "$work/$1.out") err=$(cat "$work/$1.err")
}

# A start and a stop of one folder, the second issued while the first
# runs there, one case a line, fields apart by |: name | the first
# command, held midway: a `start`, its launcher not ready until a gate
# file is there (READY_GATE), or the `stop` of a folder that a start made
# before, its launcher shutting down (its ready file gone) until the gate
# is there (END_GATE) | the second command | what the folder holds once
# both have ended: `anew`, a launcher that the second started, not the
# first's, which `running` sees and a stop ends; or `nothing`, the
# folder gone and the first's launcher ended. The second must be seen
# waiting for the folder's lock before the gate opens; both exit 0, and
# a start prints its ready line.
overlapping_commands() {
  local copy="$work/overlap copy" first second want state gate launcher command started args
  project_copy "$copy"
  while IFS='|' read -r name first second want; do
    state="$work/$name" gate="$work/$name.gate"
    case $first in
      start)
        copy_command first "$copy" READY_GATE="$gate" -- start "$state" --standalone
        wait_until 30 recorded_runs "$state" ||
          { fail "$name: the first start's launcher is not seen running (the fixture)"; touch "$gate"; continue; }
        ;;
      stop)
        copy_command made "$copy" END_GATE="$gate" -- start "$state" --standalone
        command_ended made && [ "$status" -eq 0 ] ||
          { fail "$name: the start before the stop fails (the fixture), exit status $status: $err"; continue; }
        copy_command first "$copy" -- stop "$state"
        wait_while 30 test -e "$state/ready" ||
          { fail "$name: the stop's launcher keeps its ready file (the fixture)"; touch "$gate"; continue; }
        ;;
    esac
    launcher=$(cat "$state/pid")
    args=("$second" "$state")
    [ "$second" = stop ] || args+=(--standalone)
    copy_command second "$copy" -- "${args[@]}"
    wait_until 30 waits_for_lock "$state" ||
      fail "$name: the $second is not seen waiting for the $first to end"
    touch "$gate"
    for command in "first $first" "second $second"; do
      command_ended "${command% *}"
      [ "$status" = 0 ] || fail "$name: the $command's exit status is $status ($err)"
      [ "${command#* }" = stop ] || [ "$out" = "ready http://127.0.0.1:1" ] ||
        fail "$name: the $command prints '$out'"
    done
    ! process_runs "$launcher" || fail "$name: the first launcher runs on"
    case $want in
      anew)
        started=$(cat "$state/pid" 2>/dev/null)
        [ "$started" != "$launcher" ] && process_runs "$started" ||
          fail "$name: no launcher of the second start runs ($started)"
        bash "$copy/scripts/solr_cluster.sh" running "$state" ||
          fail "$name: \`running\` says the second start's Solr does not run"
        bash "$copy/scripts/solr_cluster.sh" stop "$state" || fail "$name: the folder's stop fails"
        ! process_runs "$started" || fail "$name: the second start's launcher outlives its stop"
        ;;
      nothing) [ ! -e "$state" ] || fail "$name: the folder is left" ;;
    esac
  done <<'CASES'
a start while a stop of its folder runs|stop|start|anew
a stop while a start of its folder runs|start|stop|nothing
CASES
}

# A start and a stop that cannot have the folder's lock (the test holds
# it), side by side: each fails after SOLR_START_TIMEOUT +
# SOLR_STOP_TIMEOUT + 20 s (here 20 s), saying so, and does nothing: the
# folder's launcher runs on, the folder is left whole.
lock_not_had() {
  local state="$work/a folder whose lock is held" held started took command
  prepared_folder "$state" ours launcher
  exec {held}<"$state"
  flock "$held"
  centiseconds_up started
  for command in start stop; do
    # The test's hold is not theirs: they inherit none of it.
    (status=0
     env -i HOME="$HOME" PATH="$PATH" SOLR_START_TIMEOUT=0 SOLR_STOP_TIMEOUT=0 \
         bash "$script" "$command" "$state" >"$work/$command.out" 2>"$work/$command.err" \
         {held}<&- || status=$?
     echo "$status" >"$work/$command.status") &
  done
  for command in start stop; do
    wait_until 90 test -s "$work/$command.status"
    centiseconds_up took
    took=$(((took - started) / 100))
    status=$(cat "$work/$command.status" 2>/dev/null) err=$(cat "$work/$command.err")
    [ "$status" = 1 ] || fail "$command, the lock held: exit status ${status:-none after 90 s} ($err)"
    [ "$took" -ge 19 ] && [ "$took" -le 60 ] ||
      fail "$command, the lock held: it gave up after $took s, not 20"
    case $err in
      *"another start or stop of [$state] still runs after 20 s: nothing done"*) ;;
      *) fail "$command, the lock held: standard error does not say so: '$err'" ;;
    esac
  done
  exec {held}<&-
  process_runs "$pid" || fail "the lock held: the folder's launcher was ended"
  [ -e "$state/work/KEEP_ME" ] || fail "the lock held: the folder is not left whole"
}

# Where the system's first process never reaps (a container started with
# `sleep infinity`, as many CI systems start theirs), a launcher that ends
# stays a zombie of it: stopped, it has ended all the same. The stops and
# the start that builds first, again in such a pid namespace, each
# launcher left to its first process.
if [ "${2:-}" = --reapless ]; then
  solr_state_folders_init "$script" "$work" || fail "no mark to write by hand"
  orphaned=1 stop_cases
  built_first
  [ "$failures" -eq 0 ] || exit 1
  exit 0
fi

# Without Java and without the setting: a failure that names the cause and
# the way to skip, also where the tests read the cluster's state.
run_start no-java PATH="$work/bin"
[ "$status" -ne 0 ] || fail "without Java start exits 0 (output: $out)"
case "$err" in
  *"java is not on the PATH"*IDX_SKIP_SOLR=1*) ;;
  *) fail "without Java the message does not say why and how to skip: '$err'" ;;
esac
case "$ready" in
  skip:*) fail "without Java the ready file asks the tests to skip: '$ready'" ;;
  "") fail "without Java the ready file is empty" ;;
esac

# The setting asks for the skip, with or without Java.
for path in "$work/bin" "$PATH"; do
  run_start skip PATH="$path" IDX_SKIP_SOLR=1
  [ "$status" -eq 0 ] || fail "IDX_SKIP_SOLR=1 with PATH=$path: exit status $status ($err)"
  case "$out" in skip:*) ;; *) fail "IDX_SKIP_SOLR=1 with PATH=$path prints '$out'" ;; esac
  [ "$ready" = "$out" ] || fail "IDX_SKIP_SOLR=1: the ready file holds '$ready'"
done

# Any other value is no request to skip.
run_start other-value PATH="$work/bin" IDX_SKIP_SOLR=yes
[ "$status" -ne 0 ] || fail "IDX_SKIP_SOLR=yes without Java: start exits 0"

solr_state_folders_init "$script" "$work" || fail "no mark to write by hand"
stop_cases

# A second start (the test names itself, so that no Solr started here
# outlives it) of a folder made by hand, one case a line, fields apart by
# |: name | its mark | the process its pid file names | the core the start
# asks for (the folder's Solr has x) | what start must do: `anew` (fail,
# or print a ready line whose node answers: never ready with nothing
# answering, whether or not Java is there), `as-is` (print the folder's
# ready line, exit 0) or `refuse` (fail, leaving the folder whole) | what standard error holds. The process the pid file
# names runs on afterwards, and the folder's stop ends whatever Solr start
# started.
while IFS='|' read -r name mark process core want want_says; do
  state="$work/start $name"
  prepared_folder "$state" "$mark" "$process" ||
    { fail "start, $name: no such folder could be made: $unmade"; continue; }
  status=0
  env -i HOME="$HOME" PATH="$PATH" SOLR_WATCH_PID=$$ \
      bash "$script" start "$state" --standalone --core "$core:fsindex" \
      >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  case $want in
    anew)
      if [ "$status" -eq 0 ]; then
        node=$(awk '$1 == "ready" { print $2 }' <<<"$out")
        curl -sS -o /dev/null --max-time 60 "$node/solr/x/select?q=*:*" ||
          fail "start, $name: ready on $node, where nothing answers ($out)"
      fi
      ;;
    as-is)
      [ "$status" -eq 0 ] || fail "start, $name: exit status $status ($err)"
      [ "$out" = "ready http://127.0.0.1:1" ] || fail "start, $name: it prints '$out'"
      ;;
    refuse)
      [ "$status" -ne 0 ] || fail "start, $name: exit status 0 ($out)"
      [ -e "$state/work/KEEP_ME" ] || fail "start, $name: the folder is not left whole"
      ;;
  esac
  case $err in
    *"$want_says"*) ;;
    *) fail "start, $name: standard error does not say '$want_says': '$err'" ;;
  esac
  process_runs "$pid" || fail "start, $name: it ended the process the pid file names"
  [ "$process" != other ] || [ "$want" = refuse ] || {
    started=$(cat "$state/pid" 2>/dev/null)
    bash "$script" stop "$state"
    [ -z "$started" ] || [ "$started" = "$pid" ] || ! process_runs "$started" ||
      fail "start, $name: the Solr it started ($started) outlives the stop"
  }
done <<'CASES'
a marked folder whose pid is now another process|ours|other|x|anew|
a marked folder whose pid is its launcher|ours|launcher|x|as-is|
a launcher of other options|ours|launcher|y|refuse|with other options
a launcher that shuts down|ours|shutting down|x|refuse|not ready yet, or it shuts down
a mark of another text|other|other|x|refuse|its solr_cluster.state holds another text
CASES

built_first
overlapping_commands
lock_not_had
in_reapless_namespace bash "$0" "$script" --reapless ||
  fail "under a first process that never reaps: see above"

[ "$failures" -eq 0 ] || exit 1
echo "passed"
