# State folders of scripts/solr_cluster.sh made by hand, as a Solr that died
# or a user's own folder leaves them, and the processes of a test's own
# that their pid files name; sourced by the checks of the launcher and of
# those who stop it. A test calls solr_state_folders_init first and
# end_own_processes when it ends.

# Processes of the test's own that a folder's pid file names.
own_pids=()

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
  local pid
  for pid in "${own_pids[@]}"; do kill "$pid" 2>/dev/null; done
  return 0
}

# Whether PID is a process that has not ended (a zombie has).
running() {
  [ -r "/proc/$1/stat" ] && [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" != Z ]
}

# Whether PID runs the launcher of the folder STATE.
launcher_of() {
  local args
  running "$1" && args=$(tr '\0' '\n' <"/proc/$1/cmdline") && grep -qxF -- "$2/ready" <<<"$args"
}

# How a case runs what runs as the user who stops the folders: as the
# test's own user (empty), or as another (other_user).
as_stopper=()
other_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# Whether the test can run a command as another user than its own: as root.
can_be_other_user() { [ "$(id -u)" = 0 ] && "${other_user[@]}" true 2>/dev/null; }

# Starts a process of the test's own: `other`, a sleep; `launcher`, one
# whose command line is the launcher's for the folder STATE and which ends
# on SIGTERM, run as the stopping user (as_stopper); `unsignalled`, the
# same run as the test's own user, whom another stopping user cannot
# signal. Leaves its pid in `pid`.
own_process() {
  local kind=$1 state=$2
  local -a as=()
  case $kind in
    other) sleep 600 & ;;
    launcher | unsignalled)
      [ "$kind" = unsignalled ] || as=("${as_stopper[@]}")
      "${as[@]}" bash -c 'trap "kill \$! 2>/dev/null; exit 0" TERM; sleep 600 & wait' \
          idxlucene.solr.LocalSolr --detached --ready-file "$state/ready" --work-dir "$state/work" &
      ;;
  esac
  pid=$!
  own_pids+=("$pid")
}

# Makes the folder STATE as a start with the options "--standalone --core
# x:fsindex" leaves it (a Solr started under SOLR_WATCH_PID=$$), ready on a
# port where nothing answers, its mark reading MARK (`ours`, `other`:
# another text, `longer`: ours and a line more, `none`: no mark) and its
# pid file naming a process of the test's own, of the kind PROCESS (see
# own_process). Leaves that process's pid in `pid`. The folder holds
# work/KEEP_ME, which tells a folder left whole.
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
  own_process "$process" "$state"
  echo "$pid" >"$state/pid"
}
