#!/usr/bin/env bash
# The local Solr of the tests and the main job (the launcher in solr/).
#
#   solr_cluster.sh build
#       compiles the launcher and the Exchange configset's update processor;
#       the first run fetches Solr into Maven's local repository, later runs
#       work offline.
#   solr_cluster.sh start STATE_DIR [LAUNCHER OPTIONS...]
#       starts the launcher in the background with the configsets of
#       solr/configsets, waits until it is ready and prints its ready line:
#       "ready" and the base URL of each node. Options go to the launcher:
#       --collection NAME:CONFIGSET:SHARDS, --standalone, --core NAME:CONFIGSET,
#       --port PORT (standalone only; otherwise a free port), --nodes N,
#       --watch-pid PID (the launcher stops when PID ends; repeatable);
#       --watch-parent watches the process that ran this script, and
#       SOLR_WATCH_PID=PID in the environment adds --watch-pid PID (the
#       tests name themselves, so that no Solr a script of theirs starts,
#       kept or not, outlives them).
#       When a Solr started with the same options from STATE_DIR runs and
#       is ready, it prints its ready line and starts nothing; one with other
#       options, or one shutting down, makes it fail. A Solr runs from
#       STATE_DIR while its launcher does: start records it in STATE_DIR/pid
#       as its pid and start time ("PID START"), and it runs while that pid
#       names the process that started then and a thread of it has not
#       ended (a launcher that has ended unreaped, a zombie, has ended; one
#       whose main thread has ended while its others shut the nodes down
#       runs). Once it has ended, whatever process has its pid now, a new
#       one starts there. STATE_DIR is made,
#       or given empty: start writes its mark there (solr_cluster.state,
#       reading as start writes it), and refuses (exit status 3) a folder
#       that holds anything else without that mark, saying what it found.
#       With IDX_SKIP_SOLR=1 in the environment it starts nothing, prints
#       "skip: ..." instead and exits 0; the same line is in STATE_DIR/ready
#       either way. Without Java (and without that setting) it fails, saying
#       so.
#   solr_cluster.sh stop STATE_DIR
#       stops the launcher and removes STATE_DIR, when it holds start's
#       mark: SIGTERM, SIGKILL after SOLR_STOP_TIMEOUT seconds (default 30),
#       and it returns once the launcher has ended. A launcher that has
#       ended is not looked for (its pid may be another process's now,
#       which is left alone). A STATE_DIR that does
#       not exist, or an empty folder, holds no Solr: nothing to do. Any
#       other folder (or a file) it refuses (exit status 3), naming it and
#       what it found, and leaves whole, stopping nothing there. A launcher
#       that still runs after SIGKILL fails it (exit status 1), its folder
#       left as it is.
#   solr_cluster.sh running STATE_DIR
#       exits 0 when the Solr that start recorded in STATE_DIR (a folder
#       with start's mark) still runs, and 1 when it does not.
#   solr_cluster.sh post STATE_DIR COLLECTION FILE
#       posts an update request (XML) to the collection and commits.
#   solr_cluster.sh count STATE_DIR COLLECTION QUERY
#       prints the number of documents the query selects.
#   solr_cluster.sh select STATE_DIR COLLECTION QUERY FIELDS
#       prints Solr's answer (JSON) with the given fields (comma-separated)
#       of the documents the query selects, up to 100000 of them.
#   A start and a stop of one STATE_DIR run one after the other: one that
#   comes while another runs there waits for it to end, then sees what it
#   left (a start after a stop starts anew; a stop after a start stops what
#   it started); one that still waits after SOLR_START_TIMEOUT +
#   SOLR_STOP_TIMEOUT + 20 seconds fails (exit status 1), doing nothing.
#   SOLR_START_TIMEOUT bounds start's wait for the ready line (seconds,
#   default 240). A setting that is not a whole number (of seconds, or
#   SOLR_WATCH_PID's pid) is refused before anything is started or
#   signalled: exit status 2, naming it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Its helpers stand beside it, wherever it is run from (a folder of
# another name linked to scripts/ included).
source "$(dirname "$0")/lib/process_life.sh"
source "$(dirname "$0")/lib/folder_lock.sh"
solr_dir="$root/solr"
# The settings are read before any command starts or signals anything.
source "$(dirname "$0")/lib/settings.sh"
solr_settings
# The longest that a start or a stop of a folder may take: a start's wait
# for the ready line, then the stop of a launcher that was not ready
# (SIGTERM, then SIGKILL and 10 s), and a moment for the rest.
lock_timeout=$((start_timeout + stop_timeout + 20))

# A message of a clean-up (the stop, a failed start's end): a write that
# fails (a reader gone, a full disk, a hung-up terminal) ends neither the
# clean-up nor, under `set -e`, the script.
say() { printf '%s\n' "$*" >&2 || true; }

usage() {
  awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0" >&2
  exit 2
}

# Compiles the launcher and lists its class path, offline when Maven's
# local repository already holds everything.
build() {
  local stamp="$solr_dir/target/classpath.txt"
  mkdir -p "$solr_dir/target"
  # Starts that run at once build one after the other: a second build
  # while a launcher loads its classes would take them away from it.
  exec 9>"$solr_dir/target/.build.lock"
  flock 9
  if [ -s "$stamp" ] && [ -z "$(find "$solr_dir/pom.xml" "$solr_dir/src" -newer "$stamp" -type f)" ]; then
    exec 9>&-
    return 0
  fi
  local goals=(-q -B -f "$solr_dir/pom.xml" compile dependency:build-classpath
               -Dmdep.outputFile=target/classpath.txt)
  # Maven's account goes to standard error: start's standard output is its
  # ready line alone, which callers read.
  mvn -o "${goals[@]}" >/dev/null 2>&1 || mvn "${goals[@]}" >&2
  # Maven leaves an unchanged class path file as it was: the stamp is
  # renewed here, or every later start would build again.
  touch "$stamp"
  exec 9>&-
}

# The mark that start leaves in a state folder: stop removes no folder
# without it, so a wrong STATE_DIR (a caller's empty variable, a user's
# folder) loses nothing. Its name alone proves nothing (a user's folder may
# hold a file of that name): the mark is start's when it reads exactly as
# start writes it.
mark_name=solr_cluster.state
mark_text="a local Solr's state folder, made by scripts/solr_cluster.sh start; scripts/solr_cluster.sh stop removes it whole"
# What keeps the folder STATE from being one of start's, or nothing when
# it is one.
mark_problem() {
  local mark="$1/$mark_name" first
  if [ -L "$mark" ] || { [ -e "$mark" ] && [ ! -f "$mark" ]; }; then
    echo "its $mark_name is not a plain file"
  elif [ ! -e "$mark" ]; then
    echo "no $mark_name in it"
  elif ! printf '%s\n' "$mark_text" | cmp -s -- - "$mark"; then
    IFS= read -r -n 100 first <"$mark" || true
    echo "its $mark_name holds another text than start's mark, beginning: ${first//[^[:print:]]/?}"
  fi
}
marked() { [ -z "$(mark_problem "$1")" ]; }
# The refusal of a folder that is not one of start's, naming it and why.
refuse() {
  say "solr_cluster.sh: [$1] is not a local Solr's state folder ($(mark_problem "$1")$2):" \
      "nothing $3, it is left as it is"
}

# The launcher that start recorded in the folder STATE ("PID START"), if any.
recorded_launcher() { [ ! -s "$1/pid" ] || cat "$1/pid"; }
# STATE_DIR of a command: never empty, which would name the current folder
# or the root to the commands below.
state_arg() {
  [ -n "$1" ] || { echo "solr_cluster.sh: the state folder is empty" >&2; exit 2; }
}

start() {
  local state=$1
  shift
  state_arg "$state"
  # A folder of the caller's that holds anything but a state of ours is
  # none of ours to write into, nor to remove at the stop.
  if [ -e "$state" ] && ! marked "$state" &&
     { [ ! -d "$state" ] || [ -n "$(ls -A "$state")" ]; }; then
    refuse "$state" ", and it is not empty" started
    return 3
  fi
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  marked "$state" || { echo "$mark_text" >"$state/$mark_name" && marked "$state"; } || {
    rm -f "$state/$mark_name"; echo "solr_cluster.sh: [$state] could not be marked: nothing started" >&2; return 1; }
  # Skipping is asked for, never inferred: a missing Java must not turn the
  # tests against Solr into a quiet pass.
  if [ "${IDX_SKIP_SOLR:-}" = 1 ]; then
    echo "skip: IDX_SKIP_SOLR=1 asks to run without the local Solr" | tee "$state/ready"
    return 0
  fi
  if ! command -v java >/dev/null 2>&1; then
    echo "the local Solr cannot run: java is not on the PATH (install a Java 17 runtime," \
         "or set IDX_SKIP_SOLR=1 to skip what needs the local Solr)" | tee "$state/ready" >&2
    return 1
  fi
  local args=()
  [ -z "$watch_pid" ] || args+=(--watch-pid "$watch_pid")
  for arg in "$@"; do
    if [ "$arg" = --watch-parent ]; then args+=(--watch-pid "$PPID"); else args+=("$arg"); fi
  done
  local options
  options=$(printf '%q ' "${args[@]}")
  local launcher
  launcher=$(recorded_launcher "$state")
  # A launcher that still runs, shutting down included, keeps its folder:
  # clearing it would start a second Solr beside the first.
  if process_runs "$launcher"; then
    # Started again as it was (a test fixture run twice): the Solr that
    # runs is the one asked for, while it is ready. Its ready line is read
    # once: a launcher that shuts down removes it first, at any moment.
    local ready ran why="it is not ready yet, or it shuts down"
    ready=$(cat "$state/ready" 2>/dev/null) || ready=""
    if [ -n "$ready" ]; then
      ran=$(cat "$state/options" 2>/dev/null) || ran=""
      if [ "$ran" = "$options" ]; then
        printf '%s\n' "$ready"
        return 0
      fi
      why="with other options ($ran)"
    fi
    echo "a local Solr already runs from $state (pid ${launcher%% *}), $why:" \
         "nothing started" >&2
    return 1
  fi
  build
  # What an earlier Solr of the folder left, one that has ended (its ready
  # line, its files), tells nothing of the new one.
  find "$state" -mindepth 1 -maxdepth 1 ! -name "$mark_name" -exec rm -rf -- {} +
  echo "$options" >"$state/options"
  mkdir -p "$state/work"
  local started=$SECONDS
  # A local Solr lives for a run of the tests or of the main job: the JIT's
  # top tier would cost more processor time than it saves in that time (a
  # start takes half the processor time without it).
  java -Xmx1g -XX:-UsePerfData -XX:TieredStopAtLevel=1 -cp "$solr_dir/target/classes:$(cat "$solr_dir/target/classpath.txt")" \
      idxlucene.solr.LocalSolr --detached --configsets "$solr_dir/configsets" \
      --ready-file "$state/ready" --work-dir "$state/work" "${args[@]}" \
      </dev/null >"$state/launcher.log" 2>&1 {folder_lock_fd}<&- &
  launcher="$! $(started_at "$!")"
  echo "$launcher" >"$state/pid"
  while [ ! -s "$state/ready" ]; do
    local why=""
    if ! process_runs "$launcher"; then
      why="its launcher ended before it was ready"
    elif [ $((SECONDS - started)) -ge "$start_timeout" ]; then
      why="it was not ready within $start_timeout s (SOLR_START_TIMEOUT)"
    fi
    if [ -n "$why" ]; then
      trap '' PIPE
      say "the local Solr did not start: $why; its log:"
      if [ -s "$state/launcher.log" ]; then tail -n 40 "$state/launcher.log" >&2 || true; else
        say "(empty)"
      fi
      stop "$state"
      return 1
    fi
    sleep 0.2
  done
  echo "$((SECONDS - started))" >"$state/start_seconds"
  cat "$state/ready"
}

stop() {
  local state=$1 launcher
  # What became of the output stops nothing here.
  trap '' PIPE
  state_arg "$state"
  # Nothing there, or an empty folder: no Solr to stop, nothing to remove.
  [ -e "$state" ] || [ -L "$state" ] || return 0
  [ ! -d "$state" ] || [ -n "$(ls -A "$state")" ] || return 0
  marked "$state" || { refuse "$state" "" stopped; return 3; }
  launcher=$(recorded_launcher "$state")
  if process_runs "$launcher"; then
    end_solr "$launcher" "$state" || return 1
  elif [ -n "$launcher" ]; then
    say "solr_cluster.sh: the local Solr of [$state] has ended (pid ${launcher%% *}):" \
        "nothing to stop"
  fi
  rm -rf -- "$state"
}

# Ends LAUNCHER ("PID START"), the launcher of the folder STATE: SIGTERM,
# and SIGKILL when that does not end it in stop_timeout seconds; returns
# once no thread of it runs. Fails when it still runs after both, or takes
# no signal from us (another user's), saying so.
end_solr() {
  local launcher=$1 state=$2 pid=${1%% *} step signal seconds refused
  for step in "TERM:$stop_timeout" KILL:10; do
    signal=${step%:*} seconds=${step#*:}
    if ! refused=$(kill -s "$signal" "$pid" 2>&1) && process_runs "$launcher"; then
      say "solr_cluster.sh: the local Solr of [$state] (pid $pid) takes no SIG$signal from" \
          "here ($refused): it runs on, and its folder is left as it is"
      return 1
    fi
    wait_while "$seconds" process_runs "$launcher" && return 0
  done
  say "solr_cluster.sh: the local Solr of [$state] (pid $pid) still runs after SIGKILL:" \
      "its folder is left as it is"
  return 1
}

running() {
  state_arg "$1"
  marked "$1" && process_runs "$(recorded_launcher "$1")"
}

# The first node's URL of the collection.
collection_url() {
  local node
  state_arg "$1"
  node=$(awk '$1 == "ready" { print $2 }' "$1/ready")
  [ -n "$node" ] || { echo "no local Solr runs from $1" >&2; return 1; }
  echo "$node/solr/$2"
}

post() {
  local url
  url=$(collection_url "$1" "$2")
  curl -sS --fail-with-body -H 'Content-Type: text/xml; charset=utf-8' \
      --data-binary @"$3" "$url/update?commit=true&wt=json" >/dev/null
}

count() {
  local url
  url=$(collection_url "$1" "$2")
  curl -sS --fail-with-body -G --data-urlencode "q=$3" \
      "$url/select?rows=0&wt=json" | sed -n 's/.*"numFound":\([0-9]*\).*/\1/p'
}

select_documents() {
  local url
  url=$(collection_url "$1" "$2")
  curl -sS --fail-with-body -G --data-urlencode "q=$3" --data-urlencode "fl=$4" \
      "$url/select?rows=100000&wt=json"
}

# Holds the lock of the folder STATE for the command (see folder_lock.sh):
# a start makes the folder to take it; a stop of a folder that is not
# there (or that it cannot open) has nothing to wait for.
one_command_at_a_time() {
  local status=0 make=()
  state_arg "$2"
  [ "$1" != start ] || make=(--make)
  take_folder_lock "${make[@]}" "$2" "$lock_timeout" || status=$?
  case $status:$1 in
    0:* | 2:stop) ;;
    1:*) echo "solr_cluster.sh: another start or stop of [$2] still runs after $lock_timeout s:" \
              "nothing done" >&2
         exit 1 ;;
    2:start) echo "solr_cluster.sh: [$2] cannot be made or opened: nothing started" >&2; exit 1 ;;
  esac
}

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
  build) build ;;
  start) [ $# -ge 1 ] || usage; one_command_at_a_time start "$1"; start "$@" ;;
  stop) [ $# -eq 1 ] || usage; one_command_at_a_time stop "$1"; stop "$1" ;;
  running) [ $# -eq 1 ] || usage; running "$1" ;;
  post) [ $# -eq 3 ] || usage; post "$@" ;;
  count) [ $# -eq 3 ] || usage; count "$@" ;;
  select) [ $# -eq 4 ] || usage; select_documents "$@" ;;
  *) usage ;;
esac
