#!/usr/bin/env bash
# The helpers that our scripts and their tests know a process by
# (scripts/lib/process_life.sh, tests/scripts/process_life.sh) tell what
# they promise: a group or a session whose processes have all ended, as
# zombies, has ended; a wait keeps the time it names on the clock however
# long one look takes; the pid namespace the tests make has a first
# process that never reaps, and a command run there gives its own status.
#
#   process_life_test.sh
set -uo pipefail
source "$(dirname "$0")/process_life.sh"
work=$(mktemp -d) || {
  echo "process_life_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
# The processes that unreaped_child starts and leaves running, noted, one
# a line: ended at the end.
end_parents() {
  local parent
  while read -r parent; do
    ! process_runs "$parent" || kill -KILL "${parent%% *}"
  done <"$work/parents"
  rm -rf "$work"
}
: >"$work/parents"
trap end_parents EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Whether the process PID runs the program NAME (its command name).
runs_program() { local name; read -r name 2>/dev/null <"/proc/$1/comm" && [ "$name" = "$2" ]; }
# Whether FIELD of the process PID's stat line reads VALUE.
stat_reads() { [ "$(stat_field "$1" "$2")" = "$3" ]; }
# Whether the process PID runs: there, and no zombie.
running() { local state; state=$(stat_field "$1" state) && [ "$state" != Z ] && [ "$state" != X ]; }
# Says which step of the fixture KIND failed, and fails.
unmade() {
  echo "the fixture [$1] could not be made: $2" >&2
  return 1
}

# Makes, under a parent that never reaps (an exec'd sleep), a child that
# stands as KIND says, and prints its pid once it is seen so: `ended
# process` (a zombie), `ended group` or `ended session` (a zombie that was
# the first process of a group or a session of its own), `running group`
# or `running session` (the same, running), or `session running in
# another group` (a zombie that was the first process of a session, of
# which another process, in a group of its own, runs). A child ends only
# once its parent is that sleep: ended before, the shell would reap it.
unreaped_child() {
  local kind=$1 file="$work/child.$BASHPID" made="" body parent child
  local go='until read -r name </proc/$PPID/comm && [ "$name" = sleep ] || [ "$SECONDS" -ge 30 ]; do
              sleep 0.01
            done;'
  case $kind in
    "ended process") body="$go exit 0" ;;
    "ended group") made="set -m;" body="$go exit 0" ;;
    "running group") made="set -m;" body="exec sleep 60" ;;
    "ended session") made=setsid body="$go exit 0" ;;
    "running session") made=setsid body="exec sleep 60" ;;
    "session running in another group")
      made=setsid body="$go set -m; sleep 60 & echo \$! >\"\$0.other\"; exit 0" ;;
    *) unmade "$kind" "no such kind" || return ;;
  esac
  bash -c "$made"' bash -c "$1" "$0" </dev/null >/dev/null 2>&1 & echo $! >"$0"; exec sleep 60' \
      "$file" "$body" </dev/null >/dev/null 2>&1 &
  parent=$!
  noted "$parent" >>"$work/parents"
  wait_until 10 test -s "$file" ||
    unmade "$kind" "its parent $parent wrote no pid of a child in 10 s" || return
  child=$(<"$file")
  noted "$child" >>"$work/parents"
  wait_until 10 runs_program "$parent" sleep ||
    unmade "$kind" "its parent $parent did not become the sleep that never reaps in 10 s" || return
  case $kind in
    ended* | session*)
      wait_until 10 zombie "$child" ||
        unmade "$kind" "the child $child was not seen as a zombie in 10 s:" \
                       "its state [$(stat_field "$child" state)] (empty: gone, reaped)" || return ;;
    running*) running "$child" || unmade "$kind" "the child $child does not run" || return ;;
  esac
  case $kind in
    "session running in another group")
      first_of "$kind" session "$child" && other_of_session "$kind" "$file.other" "$child" || return ;;
    *" group") first_of "$kind" group "$child" || return ;;
    *" session") first_of "$kind" session "$child" || return ;;
  esac
  echo "$child"
}
# Whether the process PID is the first of a group or (WHAT) a session of
# its own, within 10 s (setsid() may come after its pid is known); says
# otherwise which fixture (KIND) it fails.
first_of() {
  local kind=$1 what=$2 pid=$3
  wait_until 10 stat_reads "$pid" "$what" "$pid" ||
    unmade "$kind" "the child $pid is not the first process of a $what of its own in 10 s" \
                   "(its $what: $(stat_field "$pid" "$what"))"
}
# Whether the process whose pid the file FILE holds (within 10 s) runs in
# a group of its own in the session SESSION; says otherwise which fixture
# (KIND) it fails.
other_of_session() {
  local kind=$1 file=$2 session=$3 other
  wait_until 10 test -s "$file" || unmade "$kind" "the other process's pid was not written in 10 s" || return
  other=$(<"$file")
  noted "$other" >>"$work/parents"
  running "$other" || unmade "$kind" "the other process $other does not run" || return
  stat_reads "$other" session "$session" && stat_reads "$other" group "$other" ||
    unmade "$kind" "the other process $other is not in a group of its own in session $session" \
                   "(its group $(stat_field "$other" group), its session $(stat_field "$other" session))"
}
# What the machine shows of the processes of the group (-g) or session
# (-s) ID, on standard error, where a row's verdict on it is wrong; fails.
shown() {
  echo "the processes of the $([ "$1" = -g ] && echo group || echo session) $2:" >&2
  ps -o pid,pgid,sid,stat,comm "$1" "$2" >&2
  return 1
}
# Whether the clock that the waits keep (centiseconds_up) runs as the
# time of day does, read every half second for 3 s: each of its readings,
# taken between two of the time of day (in microseconds), lies within what
# the time of day says has passed, give or take its own hundredth. A clock
# that ran at another pace (the CPUs' idle time: as fast as the CPUs that
# idle, on a busy machine any pace) strays from it.
clock_runs_as_time_of_day() {
  local before0 after0 first before after now look passed least most
  before0=${EPOCHREALTIME//[!0-9]/}
  centiseconds_up first
  after0=${EPOCHREALTIME//[!0-9]/}
  for look in 1 2 3 4 5 6; do
    /usr/bin/sleep 0.5
    before=${EPOCHREALTIME//[!0-9]/}
    centiseconds_up now
    after=${EPOCHREALTIME//[!0-9]/}
    passed=$((now - first)) least=$(((before - after0) / 10000 - 1)) most=$(((after - before0) / 10000 + 2))
    [ "$passed" -ge "$least" ] && [ "$passed" -le "$most" ] || {
      echo "at look $look the clock had run ${passed} cs, where the time of day ran $least to $most cs" >&2
      return 1
    }
  done
}
# Each look takes a second and fails.
slow_look() { /usr/bin/sleep 1; return 1; }
# How long COMMAND... took, in whole seconds, rounded down.
took() {
  local from=${EPOCHREALTIME//[!0-9]/}
  "$@"
  echo $(((${EPOCHREALTIME//[!0-9]/} - from) / 1000000))
}

# Prints how many processes a look of process_runs at a process that runs
# starts, counted by the pids handed out in a pid namespace of its own
# (in_reapless_namespace), where nothing else starts any; fails, saying
# so, when the look does not find it running.
processes_a_look_starts() {
  in_reapless_namespace bash -c '
    source "$0"
    sleep 60 &
    noted=$(noted $!)
    read -r before </proc/sys/kernel/ns_last_pid
    process_runs "$noted" || { echo "the look did not find [$noted] running" >&2; exit 1; }
    read -r after </proc/sys/kernel/ns_last_pid
    echo $((after - before))' "$tests_process_life"
}

# The cases, one a line, fields apart by |: what is shown | a line of bash
# (with the helpers above; it may hold `||`) | its status: 0 or 1, or the
# status the line must give. A wait's bounds leave a busy machine room:
# one that counted its looks in place of the clock would take 30 looks of
# a second. Each case stands alone: they run side by side, their waits
# overlapping, and are judged once all have ended.
names=() wants=()
while IFS= read -r row; do
  n=${#names[@]}
  names+=("${row%%|*}") wants+=("${row##*|}")
  line=${row#*|}
  line=${line%|*}
  {
    status=0
    bash -c "source \"\$0\"; source \"\$1\"; $line" "$(dirname "$0")/process_life.sh" \
        <(declare -f; declare -p work) 2>"$work/err.$n" || status=$?
    echo "$status" >"$work/status.$n"
  } &
done <<'CASES'
a process group whose every process has ended, unreaped, has ended|pgid=$(unreaped_child "ended group") && { ! group_runs "$pgid" || shown -g "$pgid"; }|0
a process group with a running process runs|pgid=$(unreaped_child "running group") && { group_runs "$pgid" || shown -g "$pgid"; }|0
a session whose every process has ended, unreaped, has ended|sid=$(unreaped_child "ended session") && { ! session_runs "$sid" || shown -s "$sid"; }|0
a session with a running process runs|sid=$(unreaped_child "running session") && { session_runs "$sid" || shown -s "$sid"; }|0
a session with a running process in another group of it runs|sid=$(unreaped_child "session running in another group") && { session_runs "$sid" || shown -s "$sid"; }|0
a process that has ended, unreaped, has ended|pid=$(unreaped_child "ended process") && ! process_runs "$pid $(started_at "$pid")"|0
a pid that names another process than the one noted|sleep 60 & p=$!; ! process_runs "$p $(($(started_at $p) - 1))"; s=$?; kill $p; exit $s|0
a look at a process that runs starts no process, which a signal to the looking shell's group would leave writing to it|n=$(processes_a_look_starts) && { [ "$n" -eq 0 ] || { echo "it started $n processes" >&2; false; }; }|0
the waits' clock runs as the time of day does|clock_runs_as_time_of_day|0
a wait for what never comes keeps its time on the clock, each look a second long|t=$(took wait_until 3 slow_look); echo "it took ${t}s" >&2; [ "$t" -ge 3 ] && [ "$t" -le 20 ]|0
a wait ends at the first look that succeeds|t=$(took wait_until 30 true); echo "it took ${t}s" >&2; [ "$t" -le 10 ]|0
a wait while what runs on keeps its time on the clock|! wait_while 2 true|0
a signal ignored is in the ignored mask and its neighbours are not; env --default-signal gives back one ignored|(trap "" INT USR2; exec sleep 60) & i=$!; (trap "" INT; exec env --default-signal sleep 60) & d=$!; wait_until 10 bash -c '[ "$(cat /proc/$0/comm)$(cat /proc/$1/comm)" = sleepsleep ]' $i $d && signal_in_mask SigIgn $i USR2 && ! signal_in_mask SigIgn $i USR1 && ! signal_in_mask SigIgn $i SEGV && signal_in_mask SigIgn $i INT && ! signal_in_mask SigIgn $d INT || { grep -H SigIgn /proc/$i/status /proc/$d/status >&2; s=1; }; kill $i $d; exit ${s:-0}|0
a row's signal that the run ignores is told, one it takes is not|(trap "" INT; exec sleep 60) & i=$!; wait_until 10 bash -c '[ "$(cat /proc/$0/comm)" = sleep ]' $i || s=1; m=$(signal_reaches_run row $i INT) && s=1; [ "$m" = "row: the run ignores SIGINT as the case would send it, so its end cannot be judged" ] || { echo "said [$m]" >&2; s=1; }; m=$(signal_reaches_run row $i TERM) && [ -z "$m" ] || s=1; kill $i; exit ${s:-0}|0
a failing command in the reapless namespace gives its status|in_reapless_namespace bash -c "exit 3"|3
a passing command in the reapless namespace gives 0|in_reapless_namespace true|0
an orphan that ends in the reapless namespace stays a zombie|in_reapless_namespace bash -c 'source "$0"; o=$(orphan_that_ends) || exit; wait_until 10 zombie "$o" || { echo "the orphan $o was not seen as a zombie in 10 s: [$(stat_field "$o" state)]" >&2; exit 1; }; /usr/bin/sleep 1; zombie "$o" || { echo "the orphan $o, a zombie, was not one a second later: [$(stat_field "$o" state)]" >&2; exit 1; }' "$(dirname "$0")/process_life.sh"|0
CASES
wait
for n in "${!names[@]}"; do
  status=$(cat "$work/status.$n" 2>/dev/null) || status="none (it did not end)"
  [ "$status" = "${wants[n]}" ] || fail "${names[n]}: status $status, not ${wants[n]}: $(cat "$work/err.$n")"
done

[ "$failures" -eq 0 ] || exit 1
echo "passed"
