#!/usr/bin/env bash
# A counted benchmark run is held on one CPU that its caller may use,
# whichever CPUs those are and however the caller came by them, and two
# counted runs at once are never held on the same CPU; a run lets its CPU
# go when it ends, also in the shell that made it:
#   bench_one_cpu_test.sh <bench_goals.sh>
set -euo pipefail

fail() { echo "$*" >&2; exit 1; }
source "$(dirname "$0")/../../scripts/lib/process_life.sh"

goals=$1
command -v taskset >/dev/null || fail "taskset is not installed"
command -v flock >/dev/null || fail "flock is not installed"
dir=$(mktemp -d) || {
  echo "bench_one_cpu_test.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR), as mktemp says above" >&2
  exit 2
}
trap 'rm -rf "$dir"' EXIT
# The CPUs' locks of this test alone: counted runs elsewhere on the machine
# hold theirs.
export IDX_BENCH_CPU_LOCKS=$dir/locks

mine=$(taskset -cp $$)
mine=${mine##*: }
last=${mine##*[,-]}
first=${mine%%[,-]*}

# The CPU a counted run of a shell given CPUs `allowed` is held on. With
# `narrowed`, the shell is given all of this test's CPUs and a subshell of
# it (in which the run is asked for) is then narrowed to `allowed`: the
# run asks the CPUs of the shell it runs in, not its parent's.
held_on() {
  local allowed=$1 narrowed=${2:-} got
  if [ -n "$narrowed" ]; then
    got=$(bash -c 'source "$1"; (taskset -cp "$2" $BASHPID >/dev/null
                                  bench_on_one_cpu bash -c "taskset -cp \$BASHPID")' \
            _ "$goals" "$allowed")
  else
    got=$(taskset -c "$allowed" bash -c 'source "$1"; bench_on_one_cpu bash -c "taskset -cp \$BASHPID"' \
            _ "$goals")
  fi
  echo "${got##*: }"
}

# The sets a caller may be given: all this test may use, the last of them
# alone (which no longer starts at CPU 0), and the first alone in a
# subshell of a shell that may use them all.
for allowed in "$mine" "$last"; do
  got=$(held_on "$allowed")
  [ "$got" = "$last" ] ||
    fail "given CPUs $allowed, a counted run is held on [$got], not on CPU $last, the last of them"
done
got=$(held_on "$first" narrowed)
[ "$got" = "$first" ] ||
  fail "in a subshell narrowed to CPU $first, a counted run is held on [$got], a CPU of its parent"

# Counted runs one after another in one shell: each lets its CPU go as it
# ends, so each is held on CPU $last again. A lock kept past its run would
# send the next run to another CPU, or, once every CPU had run one, keep it
# waiting for ever; the guard ends that wait.
got=$(timeout 30 taskset -c "$mine" bash -c 'source "$1"
        for run in 1 2; do bench_on_one_cpu bash -c "taskset -cp \$BASHPID"; done' _ "$goals") ||
  fail "a second counted run in one shell still waited for a CPU after 30s: the first kept its own"
got=$(sed 's/.*: //' <<<"$got" | paste -sd ' ')
[ "$got" = "$last $last" ] ||
  fail "two counted runs one after another in one shell are held on [$got], not each on CPU $last"

# Two counted runs at once, given the same CPUs: the second is held on
# another CPU than the first, which holds its own until it ends.
if [ "$first" != "$last" ]; then
  mkfifo "$dir/go"
  taskset -c "$mine" bash -c 'source "$1"
    bench_on_one_cpu bash -c "taskset -cp \$BASHPID >\"\$0\"; read -r _ <\"\$1\"" "$2" "$3"' \
      _ "$goals" "$dir/first" "$dir/go" &
  runner=$(noted "$!")
  # It has said where it is held, or has ended without it.
  first_settled() { [ -s "$dir/first" ] || ! process_runs "$runner"; }
  wait_until 30 first_settled || fail "the first of two counted runs said nothing in 30 s"
  [ -s "$dir/first" ] || fail "the first of two counted runs did not start"
  one=$(<"$dir/first")
  one=${one##*: }
  two=$(held_on "$mine")
  echo done >"$dir/go"
  wait "${runner%% *}"
  [ "$one" = "$last" ] || fail "the first of two counted runs is held on [$one], not on CPU $last"
  [ "$two" != "$one" ] ||
    fail "two counted runs at once are both held on CPU $one"
  # Once the first ended, its CPU is free again.
  got=$(held_on "$mine")
  [ "$got" = "$last" ] || fail "after a counted run ended, the next is held on [$got], not on CPU $last"
fi
echo "ok"
