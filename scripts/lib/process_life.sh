# What our scripts and their tests know of a process, sourced by each: the
# kernel's word, never a pid alone nor kill -0, which takes a zombie for a
# running process; and the waits for a process, a process group or a
# session to end, each kept on the clock, whatever one look costs.

# A process of ours is noted as "PID START": its pid, and when it started
# (clock ticks after boot), read when we started it. A pid alone names no
# process for long: once a process is reaped, the system hands its pid to
# the next one it starts.
started_at() {
  local stat fields
  IFS= read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}
# Notes the process PID as "PID START".
noted() { echo "$1 $(started_at "$1")"; }

# Whether a thread of the process PID has not ended, its threads read while
# /proc/PID is still the process whose status line is STAT (its stat file,
# read before): a process that has ended but is not reaped yet (a zombie,
# which a first process that never waits keeps for good) has ended; one
# whose main thread has ended while its other threads still work (a JVM
# that shuts down) runs. No subshell: a group of hundreds of zombies costs
# a read of each.
a_thread_runs() {
  local pid=$1 stat=$2 task line
  case ${stat%% *} in Z | X | x) ;; *) return 0 ;; esac
  for task in "/proc/$pid/task/"*/stat; do
    IFS= read -r line 2>/dev/null <"$task" || continue
    line=${line##*) }
    case ${line%% *} in Z | X | x) ;; *) return 0 ;; esac
  done
  return 1
}

# Whether the process noted as "PID START" still runs: its pid still names
# the process that started then, and a thread of it has not ended.
process_runs() {
  local pid start stat fields
  read -r pid start <<<"$1"
  [[ $pid =~ ^[1-9][0-9]{0,9}$ ]] && [ -n "$start" ] || return 1
  IFS= read -r stat 2>/dev/null <"/proc/$pid/stat" || return 1
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  [ "${fields[19]}" = "$start" ] || return 1
  a_thread_runs "$pid" "$stat" || return 1
  # Its threads were read while the pid was still its own. Read again in
  # this shell, as above: a look that a signal to its process group ends
  # midway (a watcher's, as its run ends) leaves no process of it behind,
  # writing to a reader that is gone. The status is given by name: a bare
  # return in a function that a trap runs (the clean-ups) gives the status
  # from before the trap.
  IFS= read -r stat 2>/dev/null <"/proc/$pid/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  [ "${fields[19]}" = "$start" ] && return 0
  return 1
}

# Whether a process of the process group (`-g`) or the session (`-s`) ID
# still runs. pgrep names its members (zombies too) from C, in one pass
# over the machine's processes (some 0.1 s with 1,700 of them on a busy
# machine, against a second and more for a pass in bash); each member is
# then looked at alone, and counts only while it is still of that group
# or session (a pid handed on meanwhile is not).
members_run() {
  local kind=$1 id=$2 field pid stat fields
  case $kind in -g) field=2 ;; -s) field=3 ;; esac
  for pid in $(pgrep "$kind" "$id"); do
    IFS= read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    [ "${fields[$field]}" = "$id" ] || continue
    ! a_thread_runs "$pid" "$stat" || return 0
  done
  return 1
}
# A group with no process left, not even a zombie, takes no signal: told
# without a look at the machine's processes.
group_runs() { [[ $1 =~ ^[1-9][0-9]*$ ]] && kill -0 -- "-$1" 2>/dev/null && members_run -g "$1"; }
session_runs() { [[ $1 =~ ^[1-9][0-9]*$ ]] && members_run -s "$1"; }

# Waits until COMMAND... succeeds, looking every tenth of a second, for
# SECONDS (a whole number) on the clock: fails when it still fails at a
# look begun after that time.
wait_until() {
  local seconds=$1 deadline now
  shift
  centiseconds_up deadline
  deadline=$((deadline + seconds * 100))
  while :; do
    centiseconds_up now
    "$@" && return 0
    [ "$now" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# Sets the variable VAR to the time since boot in hundredths of a second,
# read without a process: a clock that no setting of the time of day
# moves, as a wait's deadline needs.
centiseconds_up() {
  local up
  read -r up _ </proc/uptime
  printf -v "$1" '%s' "$((10#${up//./}))"
}
# Waits while COMMAND... succeeds, for SECONDS on the clock (see
# wait_until): fails when it still succeeds then.
wait_while() {
  local seconds=$1
  shift
  wait_until "$seconds" fails "$@"
}
fails() { ! "$@"; }
