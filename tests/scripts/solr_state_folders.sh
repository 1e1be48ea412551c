# State folders of scripts/solr_cluster.sh made by hand, as a Solr that died
# or a user's own folder leaves them, and the processes of a test's own
# that their pid files name; sourced by the checks of the launcher and of
# those who stop it. A test calls solr_state_folders_init first and
# end_own_processes when it ends.
source "$(dirname "${BASH_SOURCE[0]}")/process_life.sh"

# Processes of the test's own that a folder's pid file names, noted.
own_processes=()

# Reads the mark that start writes (mark_text) from a folder that SCRIPT
# (solr_cluster.sh) makes under SCRATCH and stops again.
solr_state_folders_init() {
  local script=$1 made="$2/made by start"
  mark_text=$(IDX_SKIP_SOLR=1 bash "$script" start "$made" >/dev/null &&
              cat "$made/solr_cluster.state")
  bash "$script" stop "$made"
  [ -n "$mark_text" ] || { echo "a folder made by start [$made] holds no mark" >&2; return 1; }
}

end_own_processes() {
  local noted
  for noted in "${own_processes[@]}"; do
    ! process_runs "$noted" || kill -KILL "${noted%% *}" 2>/dev/null
  done
  return 0
}

# How a case runs what runs as the user who stops the folders: as the
# test's own user (empty), or as another (other_user).
as_stopper=()
# That user may read and write every file, as the test's own may: what it
# is kept from is signalling the test's processes. So the cases stand
# wherever TMPDIR is, in a folder of the test's own user or of mode 0755
# under one that no other user may enter (root's $HOME/tmp).
other_user=(setpriv --reuid=65534 --regid=65534 --clear-groups
            --inh-caps=+dac_override,+dac_read_search
            --ambient-caps=+dac_override,+dac_read_search)
# Whether the test can run a command as another user than its own: as root.
can_be_other_user() { [ "$(id -u)" = 0 ] && "${other_user[@]}" true 2>/dev/null; }

# A launcher whose main thread ends at once while another thread waits for
# SIGTERM and ends the process 1 s after it, as a JVM's does while its
# nodes shut down: its command line is empty all the while. Its own end
# leaves a note (see own_process).
ending_launcher='
import ctypes, os, signal, sys, threading, time
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
def shut_down():
    signal.sigwait({signal.SIGTERM})
    time.sleep(1)
    open(sys.argv[1], "w").close()
    os._exit(0)
threading.Thread(target=shut_down).start()
ctypes.CDLL(None).pthread_exit(None)
'

# Starts a process of the test's own: `other`, a sleep; `launcher`, one
# that ends on SIGTERM, run as the stopping user (as_stopper);
# `unsignalled`, the same run as the test's own user, whom another
# stopping user cannot signal; `ending`, a launcher whose main thread has
# ended and that ends 1 s after SIGTERM (ending_launcher); `slow
# launcher`, one that notes SIGTERM in STATE.term and ends 1 s later, as
# a Solr takes a moment to shut down; `deaf`, one that ignores SIGTERM;
# `shutting down`, a launcher sent SIGTERM here, which, as the real one
# does, removes its ready file at once and ends only 30 s later. A
# launcher that ends by its own hand on SIGTERM leaves a note (ended_note)
# beside its folder, where the folder's stop removes nothing: one that
# SIGKILL ended leaves none. With orphaned=1 its parent ends at once,
# leaving it to the system's first process (which, in a reapless
# namespace, never reaps it). Leaves it noted ("PID START") in `pid`.
# It returns once the process stands as its kind says (what handles or
# ignores SIGTERM has set that up, the ending launcher's main thread has
# ended, the launcher shutting down has removed its ready file); when it
# cannot, it fails, leaving the step that failed in `unmade`.
own_process() {
  local kind=$1 state=$2 trapped
  local -a as=() command
  # Written once the process has set up what it does on SIGTERM: a signal
  # sent sooner would end a stand-in by the signal's default.
  trapped="$(dirname "$state")/.$(basename "$state").trapped"
  rm -f "$trapped"
  case $kind in
    other) command=(sleep 600) ;;
    launcher | unsignalled)
      [ "$kind" = unsignalled ] || as=("${as_stopper[@]}")
      command=(bash -c 'trap ": 2>/dev/null >\"\$1\"; exit 0" TERM; : >"$2"; while :; do sleep 1; done'
               launcher "$(ended_note "$state")" "$trapped") ;;
    "slow launcher")
      command=(bash -c 'trap "touch \"\$1.term\"; sleep 1; exit 0" TERM; : >"$2"; while :; do sleep 1; done'
               launcher "$state" "$trapped") ;;
    ending) command=(python3 -c "$ending_launcher" "$(ended_note "$state")") ;;
    deaf) command=(bash -c 'trap "" TERM; : >"$1"; exec sleep 600' launcher "$trapped") ;;
    "shutting down")
      command=(bash -c 'trap "rm -f \"\$1/ready\"; exec sleep 30" TERM; : >"$2"; while :; do sleep 1; done'
               launcher "$state" "$trapped") ;;
    *) unmade="no process of the kind [$kind] is known"; return 1 ;;
  esac
  if [ "${orphaned:-0}" = 1 ]; then
    pid=$( ("${as[@]}" "${command[@]}" </dev/null >/dev/null 2>&1 & echo $!) )
  else
    "${as[@]}" "${command[@]}" &
    pid=$!
    # Killed at the end, or by the stop under test: no notice of it.
    disown "$pid"
  fi
  wait_until 5 started_at "$pid" >/dev/null ||
    { unmade="the $kind process $pid was gone before it could be noted"; return 1; }
  pid=$(noted "$pid")
  own_processes+=("$pid")
  case $kind in
    other) ;;
    # The ending launcher is what it stands for once its main thread has
    # ended (the process shows as a zombie while its other thread waits).
    ending) wait_until 30 zombie "${pid%% *}" ||
      { unmade="the main thread of the ending launcher ${pid%% *} did not end in 30 s"; return 1; } ;;
    *) wait_until 30 test -e "$trapped" ||
      { unmade="the $kind ${pid%% *} did not set up its handling of SIGTERM in 30 s"; return 1; } ;;
  esac
  [ "$kind" != "shutting down" ] || shut_down_begun "${pid%% *}" "$state"
}

# The note that the launcher of the folder STATE leaves when it ends by its
# own hand: hidden, so that no pattern of state folders takes it for one.
ended_note() { echo "$(dirname "$1")/.$(basename "$1").ended"; }

# Sends SIGTERM to the launcher PID of the folder STATE, and returns once
# its shutdown has begun: once its ready file is gone (within 30 s); fails
# otherwise, saying so in `unmade`.
shut_down_begun() {
  kill -TERM "$1"
  wait_while 30 test -e "$2/ready" ||
    { unmade="the launcher $1 of [$2] kept its ready file 30 s after SIGTERM"; return 1; }
}

# Makes the folder STATE as a start with the options "--standalone --core
# x:fsindex" leaves it (a Solr started under SOLR_WATCH_PID=$$), ready on a
# port where nothing answers, its mark reading MARK (`ours`, `other`:
# another text, `longer`: ours and a line more, `none`: no mark) and its
# pid file naming a process of the test's own, of the kind PROCESS (see
# own_process): its launcher, or, for `other` (a sleep) and `another's
# launcher` (the launcher of another folder), one that was given the pid
# of the folder's launcher after it ended (the file names that pid with an
# earlier start time). Leaves that process noted in `pid`. The folder holds work/KEEP_ME, which tells a folder left whole.
# Fails when that process could not be made as its kind says, leaving the
# step that failed in `unmade`.
prepared_folder() {
  local state=$1 mark=$2 process=$3
  mkdir -p "$state/work"
  case $mark in
    ours) printf '%s\n' "$mark_text" >"$state/solr_cluster.state" ;;
    other) printf '%s\n' "the state of a program of the user's own" >"$state/solr_cluster.state" ;;
    longer) printf '%s\n%s\n' "$mark_text" "and a line of the user's own" >"$state/solr_cluster.state" ;;
    none) ;;
  esac
  echo "ready http://127.0.0.1:1" >"$state/ready"
  printf '%q ' --watch-pid "$$" --standalone --core x:fsindex >"$state/options"
  echo "keep me" >"$state/work/KEEP_ME"
  case $process in
    other | "another's launcher")
      # The process that has the pid now started after the one noted.
      [ "$process" = other ] || process=launcher
      own_process "$process" "$state (another)" || return
      echo "${pid%% *} $((${pid##* } - 1))" >"$state/pid"
      ;;
    *)
      own_process "$process" "$state" || return
      echo "$pid" >"$state/pid"
      ;;
  esac
}
