# What the tests' own scripts know of a process, as the scripts they check
# know it (sourced): the kernel's word, never a pid alone nor kill -0,
# which takes a zombie for a running process. Also a pid namespace whose
# first process never reaps, as the containers of many CI systems run.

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
# Whether the process noted as "PID START" still runs: its pid still names
# the process that started then, and a thread of it has not ended. One that
# has ended but is not reaped yet (a zombie, which a first process that
# never waits keeps for good) has ended; one whose main thread has ended
# while its other threads still work (a JVM that shuts down) runs.
process_runs() {
  local pid start task stat
  read -r pid start <<<"$1"
  [[ $pid =~ ^[1-9][0-9]{0,9}$ ]] && [ -n "$start" ] || return 1
  [ "$(started_at "$pid")" = "$start" ] || return 1
  for task in "/proc/$pid/task/"*/stat; do
    IFS= read -r stat 2>/dev/null <"$task" || continue
    stat=${stat##*) }
    case ${stat%% *} in
      Z | X | x) ;;
      # Its threads were read while the pid was still its own. The status
      # is given by name: a bare return in a function that a trap runs
      # (the clean-ups) gives the status from before the trap.
      *) [ "$(started_at "$pid")" = "$start" ] && return 0; return 1 ;;
    esac
  done
  return 1
}
# Notes the process PID as "PID START" (see process_runs).
noted() { echo "$1 $(started_at "$1")"; }

# Runs COMMAND... in a pid namespace of its own whose first process is a
# `sleep` that never reaps (so that what ends there unreaped stays a
# zombie), with its own /proc; needs root. Its exit status is COMMAND's.
in_reapless_namespace() {
  local unshare init status=0
  # (unshare's complaint when its child is killed at the end is noise)
  unshare --pid --fork --mount-proc --kill-child sleep 3600 2>/dev/null &
  unshare=$!
  for _ in $(seq 1 50); do
    init=$(cat "/proc/$unshare/task/$unshare/children" 2>/dev/null) || init=""
    [ -z "$init" ] || break
    sleep 0.1
  done
  if [ -z "$init" ]; then
    echo "no pid namespace could be made (unshare --pid needs root)" >&2
    wait "$unshare"
    return 125
  fi
  nsenter --target "${init%% *}" --pid --mount --wd="$PWD" -- "$@" || status=$?
  # unshare ignores SIGTERM while its child runs; the end of the first
  # process ends everything left in the namespace.
  kill -KILL "${init%% *}" 2>/dev/null
  wait "$unshare" 2>/dev/null
  return "$status"
}
