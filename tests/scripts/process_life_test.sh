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

# Starts, under a parent that never reaps (an exec'd sleep), a child made
# by COMMAND (a line of bash: `set -m;` before it makes it a process group
# of its own, `setsid` in it a session) that runs for SECONDS, and prints
# the child's pid once it has ended (a zombie), or at once when it runs on.
unreaped_child() {
  local made=$1 seconds=$2 file="$work/child.$RANDOM"
  bash -c "$made sleep $seconds </dev/null >/dev/null 2>&1 & echo \$! >\"\$0\"; exec sleep 60" \
      "$file" </dev/null >/dev/null 2>&1 &
  noted "$!" >>"$work/parents"
  wait_until 10 test -s "$file" || return 1
  if [ "$seconds" -ge 60 ]; then
    noted "$(<"$file")" >>"$work/parents"
  else
    wait_until 10 zombie "$(<"$file")" || return 1
  fi
  cat "$file"
}
# Each look takes a second and fails.
slow_look() { /usr/bin/sleep 1; return 1; }
# How long COMMAND... took, in whole seconds, rounded down.
took() {
  local from=${EPOCHREALTIME//[!0-9]/}
  "$@"
  echo $(((${EPOCHREALTIME//[!0-9]/} - from) / 1000000))
}

# The cases, one a line, fields apart by |: what is shown | a line of bash
# (with the helpers above) | its status: 0 or 1, or the status the line
# must give. A wait's bounds leave a busy machine room: one that counted
# its looks in place of the clock would take 30 looks of a second.
while IFS='|' read -r name line want; do
  status=0
  bash -c "source \"\$0\"; source \"\$1\"; $line" "$(dirname "$0")/process_life.sh" \
      <(declare -f unreaped_child slow_look took; declare -p work) 2>"$work/err" || status=$?
  [ "$status" -eq "$want" ] || fail "$name: status $status, not $want: $(cat "$work/err")"
done <<'CASES'
a process group whose every process has ended, unreaped, has ended|pgid=$(unreaped_child "set -m;" 0) && ! group_runs "$pgid"|0
a process group with a running process runs|pgid=$(unreaped_child "set -m;" 60) && group_runs "$pgid"|0
a session whose every process has ended, unreaped, has ended|sid=$(unreaped_child setsid 0) && ! session_runs "$sid"|0
a session with a running process runs|sid=$(unreaped_child setsid 60) && session_runs "$sid"|0
a process that has ended, unreaped, has ended|pid=$(unreaped_child "" 0) && ! process_runs "$pid $(started_at "$pid")"|0
a pid that names another process than the one noted|sleep 60 & p=$!; ! process_runs "$p $(($(started_at $p) - 1))"; s=$?; kill $p; exit $s|0
a wait for what never comes keeps its time on the clock, each look a second long|t=$(took wait_until 3 slow_look); echo "it took ${t}s" >&2; [ "$t" -ge 3 ] && [ "$t" -le 20 ]|0
a wait ends at the first look that succeeds|t=$(took wait_until 30 true); echo "it took ${t}s" >&2; [ "$t" -le 10 ]|0
a wait while what runs on keeps its time on the clock|! wait_while 2 true|0
a failing command in the reapless namespace gives its status|in_reapless_namespace bash -c "exit 3"|3
a passing command in the reapless namespace gives 0|in_reapless_namespace true|0
an orphan that ends in the reapless namespace stays a zombie|in_reapless_namespace bash -c 'source "$0"; o=$(bash -c "sleep 0.1 >/dev/null 2>&1 & echo \$!"); wait_until 10 zombie "$o" && /usr/bin/sleep 1 && zombie "$o"' "$(dirname "$0")/process_life.sh"|0
CASES

[ "$failures" -eq 0 ] || exit 1
echo "passed"
