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
own_process() {
  local kind=$1 state=$2
  local -a as=() command
  case $kind in
    other) command=(sleep 600) ;;
    launcher | unsignalled)
      [ "$kind" = unsignalled ] || as=("${as_stopper[@]}")
      command=(bash -c 'trap ": 2>/dev/null >\"\$1\"; exit 0" TERM; while :; do sleep 1; done' launcher \
               "$(ended_note "$state")") ;;
    "slow launcher")
      command=(bash -c 'trap "touch \"\$1.term\"; sleep 1; exit 0" TERM; while :; do sleep 1; done'
               launcher "$state") ;;
    ending) command=(python3 -c "$ending_launcher" "$(ended_note "$state")") ;;
    deaf) command=(bash -c 'trap "" TERM; exec sleep 600') ;;
    "shutting down")
      command=(bash -c 'trap "rm -f \"\$1/ready\"; exec sleep 30" TERM; while :; do sleep 1; done' launcher "$state") ;;
  esac
  if [ "${orphaned:-0}" = 1 ]; then
    pid=$( ("${as[@]}" "${command[@]}" </dev/null >/dev/null 2>&1 & echo $!) )
  else
    "${as[@]}" "${command[@]}" &
    pid=$!
    # Killed at the end, or by the stop under test: no notice of it.
    disown "$pid"
  fi
  wait_until 5 started_at "$pid" >/dev/null
  pid=$(noted "$pid")
  own_processes+=("$pid")
  # The ending launcher is what it stands for once its main thread has
  # ended (the process shows as a zombie while its other thread waits).
  [ "$kind" != ending ] || wait_until 10 zombie "${pid%% *}"
  [ "$kind" != "shutting down" ] || shut_down_begun "${pid%% *}" "$state"
}

# The note that the launcher of the folder STATE leaves when it ends by its
# own hand: hidden, so that no pattern of state folders takes it for one.
ended_note() { echo "$(dirname "$1")/.$(basename "$1").ended"; }

# Sends SIGTERM to the launcher PID of the folder STATE, and returns once
# its shutdown has begun: once its ready file is gone (within 10 s).
shut_down_begun() {
  kill -TERM "$1"
  wait_while 10 test -e "$2/ready" ||
    echo "the launcher $1 of [$2] kept its ready file 10 s after SIGTERM" >&2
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
      own_process "$process" "$state (another)"
      echo "${pid%% *} $((${pid##* } - 1))" >"$state/pid"
      ;;
    *)
      own_process "$process" "$state"
      echo "$pid" >"$state/pid"
      ;;
  esac
}
