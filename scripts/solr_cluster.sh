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
#       options makes it fail. STATE_DIR is made, or given empty: start
#       writes its mark there (solr_cluster.state), and refuses a folder
#       that holds anything else without that mark.
#       With IDX_SKIP_SOLR=1 in the environment it starts nothing, prints
#       "skip: ..." instead and exits 0; the same line is in STATE_DIR/ready
#       either way. Without Java (and without that setting) it fails, saying
#       so.
#   solr_cluster.sh stop STATE_DIR
#       stops the launcher and removes STATE_DIR, when it holds start's
#       mark. A STATE_DIR that does not exist, or an empty folder, holds no
#       Solr: nothing to do. Any other folder (or a file) it refuses, naming
#       it, and leaves whole, stopping nothing there.
#   solr_cluster.sh post STATE_DIR COLLECTION FILE
#       posts an update request (XML) to the collection and commits.
#   solr_cluster.sh count STATE_DIR COLLECTION QUERY
#       prints the number of documents the query selects.
#   solr_cluster.sh select STATE_DIR COLLECTION QUERY FIELDS
#       prints Solr's answer (JSON) with the given fields (comma-separated)
#       of the documents the query selects, up to 100000 of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
solr_dir="$root/solr"
start_timeout=${SOLR_START_TIMEOUT:-240}

usage() {
  sed -n '2,39p' "$0" | sed 's/^# \{0,1\}//' >&2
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
  mvn -o "${goals[@]}" >/dev/null 2>&1 || mvn "${goals[@]}"
  # Maven leaves an unchanged class path file as it was: the stamp is
  # renewed here, or every later start would build again.
  touch "$stamp"
  exec 9>&-
}

# The mark that start leaves in a state folder: stop removes no folder
# without it, so a wrong STATE_DIR (a caller's empty variable, a user's
# folder) loses nothing.
mark_name=solr_cluster.state
mark_text="a local Solr's state folder, made by scripts/solr_cluster.sh start; scripts/solr_cluster.sh stop removes it whole"
marked() { [ -f "$1/$mark_name" ] && [ "$(head -n 1 "$1/$mark_name")" = "$mark_text" ]; }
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
    echo "solr_cluster.sh: [$state] is not a local Solr's state folder (no $mark_name" \
         "in it, and it is not empty): nothing started, it is left as it is" >&2
    return 1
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
  [ -z "${SOLR_WATCH_PID:-}" ] || args+=(--watch-pid "$SOLR_WATCH_PID")
  for arg in "$@"; do
    if [ "$arg" = --watch-parent ]; then args+=(--watch-pid "$PPID"); else args+=("$arg"); fi
  done
  local options
  options=$(printf '%q ' "${args[@]}")
  if [ -s "$state/pid" ] && kill -0 "$(cat "$state/pid")" 2>/dev/null; then
    # Started again as it was (a test fixture run twice): the Solr that
    # runs is the one asked for.
    if [ -s "$state/ready" ] && [ "$(cat "$state/options" 2>/dev/null)" = "$options" ]; then
      cat "$state/ready"
      return 0
    fi
    echo "a local Solr already runs from $state (pid $(cat "$state/pid"))" \
         "with other options or not ready yet" >&2
    return 1
  fi
  build
  rm -f "$state/ready"
  echo "$options" >"$state/options"
  mkdir -p "$state/work"
  local started=$SECONDS
  # A local Solr lives for a run of the tests or of the main job: the JIT's
  # top tier would cost more processor time than it saves in that time (a
  # start takes half the processor time without it).
  java -Xmx1g -XX:-UsePerfData -XX:TieredStopAtLevel=1 -cp "$solr_dir/target/classes:$(cat "$solr_dir/target/classpath.txt")" \
      idxlucene.solr.LocalSolr --detached --configsets "$solr_dir/configsets" \
      --ready-file "$state/ready" --work-dir "$state/work" "${args[@]}" \
      </dev/null >"$state/launcher.log" 2>&1 &
  echo $! >"$state/pid"
  while [ ! -s "$state/ready" ]; do
    local why=""
    if ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
      why="its launcher ended before it was ready"
    elif [ $((SECONDS - started)) -ge "$start_timeout" ]; then
      why="it was not ready within $start_timeout s (SOLR_START_TIMEOUT)"
    fi
    if [ -n "$why" ]; then
      echo "the local Solr did not start: $why; its log:" >&2
      if [ -s "$state/launcher.log" ]; then tail -n 40 "$state/launcher.log" >&2; else
        echo "(empty)" >&2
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
  local state=$1
  state_arg "$state"
  # Nothing there, or an empty folder: no Solr to stop, nothing to remove.
  [ -e "$state" ] || [ -L "$state" ] || return 0
  [ ! -d "$state" ] || [ -n "$(ls -A "$state")" ] || return 0
  if ! marked "$state"; then
    echo "solr_cluster.sh: [$state] is not a local Solr's state folder (no $mark_name" \
         "in it): nothing stopped, it is left as it is" >&2
    return 1
  fi
  if [ -s "$state/pid" ]; then
    local pid
    pid=$(cat "$state/pid")
    if kill -TERM "$pid" 2>/dev/null; then
      for _ in $(seq 1 150); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
      done
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -rf "$state"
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

[ $# -ge 1 ] || usage
command=$1
shift
case "$command" in
  build) build ;;
  start) [ $# -ge 1 ] || usage; start "$@" ;;
  stop) [ $# -eq 1 ] || usage; stop "$1" ;;
  post) [ $# -eq 3 ] || usage; post "$@" ;;
  count) [ $# -eq 3 ] || usage; count "$@" ;;
  select) [ $# -eq 4 ] || usage; select_documents "$@" ;;
  *) usage ;;
esac
