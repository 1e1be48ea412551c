#!/usr/bin/env bash
# Runs the library's main job on this machine: builds what is missing,
# starts the loopback index gateway and a local SolrCloud (the file-system
# sample's metainfo records indexed first, and the Exchange collection),
# plays the sample file-system backup job (samples/fs-backup/job), the
# sample Exchange backup job of user mailboxes (samples/exchange-backup/job)
# and the sample Exchange journal backup job
# (samples/exchange-backup/journal/job), each Exchange job with the world
# file beside it, through the host with a data root of its own under a
# temporary directory, and prints a summary whose figures are counted from
# what happened, each beside the sample's own figure (expected.json beside
# each job, and the Exchange documents' field values in documents.json),
# and each Exchange job's documents also as Solr held them searchable at
# the job's end, before the next job played; its last line is the verdict.
# Whatever fails (a step, a job, Solr going away, a figure that differs
# from the sample's), the summary still shows what was counted and why it
# failed, and ends with "result: FAILED" and exit status 1. An interruption (SIGINT, SIGTERM, SIGHUP) before the
# verdict ends it with "interrupted" and exit status 130; once the verdict
# is out, it stands. Everything it starts or writes outside build/ is
# removed again when it ends (a SIGKILL excepted: see the README).
#
# Environment (a relative path is taken from the folder the script is run
# in):
#   HOST_OUTPUT=FILE      keeps the host's full output (requests, replies,
#                         job ends) of the three jobs in FILE
#   KEEP_SOLR=1           leaves the local Solr running at the end, with the
#                         documents, and prints its URL and how to stop it
#                         (also when the run is interrupted); 0 or unset
#                         stops it
#   IDX_MAIN_JOB_SAMPLES=DIR  plays the samples under DIR (default samples/)
#   IDX_MAIN_JOB_BUILD=DIR    uses the programs already built in DIR: no
#                         package is installed and the library is not built
#                         (the local Solr's launcher is compiled with Maven
#                         the first time, as every start of it does)
#
# No `set -e`: a step that fails is counted and named in the summary, never
# the end of the script.
set -uo pipefail
# Its settings and those of the local Solr it starts, before anything is
# built or started.
source "$(dirname "$(readlink -f "$0")")/lib/settings.sh" || exit 2
main_job_settings
# The caller's relative paths, made absolute before the script moves to
# the project folder.
from_caller() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
[ -z "${HOST_OUTPUT:-}" ] || HOST_OUTPUT=$(from_caller "$HOST_OUTPUT")
[ -z "${IDX_MAIN_JOB_SAMPLES:-}" ] || IDX_MAIN_JOB_SAMPLES=$(from_caller "$IDX_MAIN_JOB_SAMPLES")
[ -z "${IDX_MAIN_JOB_BUILD:-}" ] || IDX_MAIN_JOB_BUILD=$(from_caller "$IDX_MAIN_JOB_BUILD")
[ -z "${TMPDIR:-}" ] || TMPDIR=$(from_caller "$TMPDIR")
# What the script knows of a process, beside the script itself, wherever
# a link to it is run from.
source "$(dirname "$(readlink -f "$0")")/lib/process_life.sh" || exit 2
source "$(dirname "$(readlink -f "$0")")/lib/folder_lock.sh" || exit 2
cd "$(dirname "$0")/.." || exit 2

samples=${IDX_MAIN_JOB_SAMPLES:-samples}
build=${IDX_MAIN_JOB_BUILD:-build}

# Every file of the run is under its temporary folder: one that cannot be
# made stops the script here, before it writes or starts anything (without
# `set -e` the run would go on, writing into the root).
no_temporary_folder() {
  echo "run_main_job.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
       "as mktemp says above: nothing written or started" >&2
  exit 2
}
work=$(mktemp -d) || no_temporary_folder
solr_dir=$work/solr
# A kept Solr outlives the temporary folder: its state is a folder of its
# own.
if [ "$keep_solr" -eq 1 ]; then
  solr_dir=$(mktemp -d) || { rmdir "$work"; no_temporary_folder; }
fi
# What the run tells the script's own shell, which stops what it started:
# the gateway's pid, Solr's URL once it is ready, and that the run finished.
state=$work/state
solr_url=""

# Why the verdict fails, one reason a line (a line given twice counts once),
# in a file: reasons are given in the summary's command substitutions too,
# whose variables end with them. The verdict passes only on reasons that
# were all recorded and read back: a reason the disk refuses is printed as
# it is given, and takes away the mark that the reasons are whole (a
# removal needs no room on the disk).
reasons_file=$work/reasons
reasons_whole=$work/reasons.whole
if ! mkdir "$state" || ! : >"$reasons_file" || ! : >"$reasons_whole"; then
  echo "run_main_job.sh: nothing can be recorded in the temporary folder [$work]," \
       "as said above: nothing started" >&2
  rm -rf "$work"
  [ "$keep_solr" -eq 0 ] || rmdir "$solr_dir"
  exit 2
fi
# One run at a time builds into build/ (test_all.sh's run holds it too):
# a second is refused before it builds or starts anything. This shell
# holds it until the run ends; the run's own copy goes once its programs
# are built (set_up), so that nothing it starts then (the gateway, a Solr
# that may be kept) holds it.
if [ -z "${IDX_MAIN_JOB_BUILD:-}" ] && ! take_build_folder build "nothing built or started"; then
  rm -rf "$work"
  [ "$keep_solr" -eq 0 ] || rmdir "$solr_dir"
  exit 2
fi
reason() {
  local refused
  refused=$({ printf '%s\n' "$*" >>"$reasons_file"; } 2>&1) && return
  rm -f "$reasons_whole"
  echo "run_main_job.sh: a reason of the verdict could not be recorded in [$reasons_file]" \
       "(${refused##*: }): $*" >&2
}
# The reasons as recorded and read back; exit status 1, with what failed,
# when they are not whole.
reasons() {
  local recorded
  if ! recorded=$(awk '!seen[$0]++' "$reasons_file" 2>&1); then
    echo "the verdict's reasons could not be read back from [$reasons_file]: $recorded"
    return 1
  fi
  [ -z "$recorded" ] || printf '%s\n' "$recorded"
  if [ ! -e "$reasons_whole" ]; then
    echo "reasons that could not be recorded in [$reasons_file] (each is printed above, as it was given)"
    return 1
  fi
}
# Writes standard input into FILE, a record the run reads back; one the
# disk refuses is a reason.
record() {
  local refused
  refused=$({ cat >"$1"; } 2>&1) && return
  reason "[$1] could not be recorded: ${refused##*: }"
  return 1
}

# Whether the Solr this run started still runs.
solr_runs() { bash scripts/solr_cluster.sh running "$solr_dir"; }
# Says what became of a kept Solr; one that no longer runs is not kept.
kept_solr() {
  if solr_runs; then
    # Works as printed from any folder, whatever the paths hold.
    echo "the local Solr keeps running: $1 (stop it with: $(printf 'bash %q stop %q' "$PWD/scripts/solr_cluster.sh" "$solr_dir"))"
  else
    echo "the local Solr was to be kept, but it no longer runs"
    bash scripts/solr_cluster.sh stop "$solr_dir"
  fi
}

script_shell="$$ $(started_at "$$")"

# Seconds spent in each step, for the closing lines.
timings=()
step_started=$(date +%s.%N)
step_done() {
  local now
  # The script's own shell ($$) killed with SIGKILL: nothing waits for the
  # run any more.
  process_runs "$script_shell" || exit 137
  now=$(date +%s.%N)
  timings+=("$(awk -v name="$1" -v from="$step_started" -v to="$now" \
                   'BEGIN { printf "%-34s %6.1f s", name, to - from }')")
  step_started=$now
}

verdicts=()
# The verdict: the jobs' ends, the reasons, and the last line; exit 0 only
# when no reason was given.
finish() {
  echo
  echo "time:"
  printf '  %s\n' "${timings[@]}"
  if [ -n "${HOST_OUTPUT:-}" ]; then
    local refused
    # The braces make the copy's own error, a file that cannot be made,
    # land in the capture too.
    if refused=$({ cat "$work/fs.out" "$work/exchange.out" "$work/journal.out" >"$HOST_OUTPUT"; } 2>&1); then
      echo "the host's output of the three jobs is kept in [$HOST_OUTPUT]"
    else
      echo "the host's output could NOT be kept in [$HOST_OUTPUT]"
      reason "the host's output could not be kept in [$HOST_OUTPUT]: ${refused%%$'\n'*}"
    fi
  fi
  if [ "$keep_solr" -eq 1 ] && [ -n "$solr_url" ]; then
    kept_solr "$solr_url"
  fi
  : >"$state/finished"
  # From here on the verdict is printed whole, and once printed it stands:
  # an interruption now waits for it (the commands below inherit the
  # ignoring too).
  trap '' INT TERM HUP
  [ ${#verdicts[@]} -eq 0 ] || printf '%s\n' "${verdicts[@]}"
  local failed
  # A pass is recorded before it is printed: the script's shell reads it
  # back, and one it cannot read is no pass.
  if failed=$(reasons) && [ -z "$failed" ]; then
    if record_verdict 0; then
      echo "every figure is the sample's: Solr holds the records and documents the samples count, each document with the field values its documents.json gives"
      echo "result: all three jobs committed and Solr holds what the samples carry"
      exit 0
    fi
    failed="the verdict could not be recorded in [$state/verdict]"
  fi
  echo "what failed:"
  printf '%s\n' "$failed" | sed 's/^/  /'
  echo "result: FAILED"
  # Not recorded, it is still the run's exit status.
  record_verdict 1
  exit 1
}
# Records the run's exit status for the script's shell, and reads it back.
record_verdict() {
  echo "$1" | record "$state/verdict" && [ "$(cat "$state/verdict" 2>/dev/null)" = "$1" ]
}
# Stops the run at a step that leaves nothing further to play.
stop_run() {
  reason "$1"
  echo "the main job stopped: $1"
  finish
}

# The set-up: packages and programs, unless a build is named.
set_up() {
  if [ -z "${IDX_MAIN_JOB_BUILD:-}" ]; then
    echo "== checking the packages the build needs"
    bash scripts/install_deps.sh || stop_run "the packages could not be installed (scripts/install_deps.sh)"
    echo "== building the library and the host programs in build/ (the first build takes a few minutes)"
    { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
      cmake --build build -j"$(nproc)" --target idxhost idxgateway; } ||
      stop_run "the library and the host programs could not be built"
    exec {folder_lock_fd}<&-
  else
    echo "== using the programs built in $build"
  fi
  local program
  for program in idxhost idxgateway; do
    [ -x "$build/host/$program" ] || stop_run "no $build/host/$program"
  done
  step_done "set-up and build:"
}

fs_sample=$samples/fs-backup
exchange=$samples/exchange-backup
journal=$samples/exchange-backup/journal
# A figure of a sample's expected.json: the value at a path of keys
# ("jobId", "gateway InsertNewItems"), or per mailbox its GUID, owner and
# documents of each kind ("mailboxes"). Nothing, and exit status 1, when
# the file or the figure is missing.
# The summary reads some forty figures, and a python3 started through a
# version manager's shim costs a tenth of a second and more: a sample's
# figures are read once, at its first, into a file of the work folder, and
# each figure is looked up there. A figure that file does not hold is read
# from the sample as it is, which says why it is missing.
expected() {
  local figures=${1#"$samples"}
  figures=$work/figures.${figures//[^A-Za-z0-9._-]/_}
  [ -e "$figures" ] || sample_figures keep "$1/expected.json" "$figures"
  FIGURE=$2 awk -F '\t' '$1 == ENVIRON["FIGURE"] { found = 1; print substr($0, length($1) + 2) }
                        END { exit !found }' "$figures" 2>/dev/null ||
    sample_figures read "$1/expected.json" "$2"
}
# `sample_figures keep FILE FIGURES` keeps every figure of the
# expected.json FILE in FIGURES, a line each: the path of keys, a tab, the
# value as `sample_figures read` prints it; for "mailboxes", a line a
# mailbox. A figure whose value spans lines, a key no path can name and a
# list of mailboxes that cannot be read whole are left out, as is every
# figure of a file that cannot be read. `sample_figures read FILE FIGURE`
# prints one figure, or says why not and exits 1.
sample_figures() {
  python3 - "$@" <<'PY'
import json, os, sys
def mailbox_line(mailbox):
    d = mailbox["documents"]
    return " ".join(str(v) for v in (mailbox["guid"], d["mailbox"], d["folder"], d["message"],
                                     d["stub"], mailbox["owner"].replace(" ", "_")))
def keep(file, figures):
    lines = []
    def walk(path, value):
        if isinstance(value, dict):
            for key, inner in value.items():
                if isinstance(key, str) and key.split() == [key]:
                    walk(path + [key], inner)
        if path and path != ["mailboxes"] and "\n" not in str(value):
            lines.append("%s\t%s" % (" ".join(path), value))
    try:
        expected = json.load(open(file))
        walk([], expected)
        try:
            lines += ["mailboxes\t" + mailbox_line(mailbox) for mailbox in expected["mailboxes"]]
        except (KeyError, TypeError, AttributeError):
            pass
    except (OSError, ValueError):
        lines = []
    with open(figures + ".new", "w") as out:
        out.write("".join(line + "\n" for line in lines))
    os.replace(figures + ".new", figures)
def read(file, figure):
    try:
        expected = json.load(open(file))
        if figure == "mailboxes":
            for mailbox in expected["mailboxes"]:
                print(mailbox_line(mailbox))
        else:
            value = expected
            for key in figure.split():
                value = value[key]
            print(value)
    except (OSError, ValueError, KeyError, TypeError) as error:
        print("%s: %s" % (file, error), file=sys.stderr)
        sys.exit(1)
{"keep": keep, "read": read}[sys.argv[1]](*sys.argv[2:])
PY
}
# The figure, or a reason and "?" when the sample does not give it.
want() {
  local value
  if value=$(expected "$1" "$2" 2>"$work/expected.err"); then echo "$value"; else
    reason "the sample does not say [$2]: $(head -n 1 "$work/expected.err")"
    echo "?"
  fi
}

# The local Solr with the metainfo records of the file-system sample.
start_solr() {
  exchange_collection=$(want "$exchange" collection)
  [ "$(want "$journal" collection)" = "$exchange_collection" ] ||
    stop_run "the Exchange samples name two collections"
  echo "== starting the local Solr (two nodes on 127.0.0.1): the file-system sample's metainfo"
  echo "   records and the Exchange collection [$exchange_collection]"
  # The file-system sample's database: its metainfo collection is
  # metainfo_<database name>.
  database=0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0
  metainfo=metainfo_$database
  # Solr stops with the script's own shell, unless it is kept.
  local watch=(--watch-pid $$) ready why
  [ "$keep_solr" -eq 0 ] || watch=()
  ready=$(bash scripts/solr_cluster.sh start "$solr_dir" "${watch[@]}" \
              --collection "$metainfo:metainfo:2" \
              --collection "$exchange_collection:exchange:2" 2>"$work/solr.err")
  solr_url=$(echo "$ready" | awk '$1 == "ready" { print $2 }')
  if [ -z "$solr_url" ]; then
    sed 's/^/  solr: /' "$work/solr.err" | tail -n 20
    # Why: its first error, or what it said instead of a ready line (a
    # skip asked for says so on standard output).
    why=$(head -n 1 "$work/solr.err" | sed -e 's/^the local Solr did not start: //' -e 's/; its log:$//')
    if [ -z "$why" ]; then
      why=${ready%%$'\n'*}
      why=${why#skip: }
    fi
    stop_run "the local Solr did not start: ${why:-the start said nothing}"
  fi
  # The clean-up reads it: a Solr it cannot know was ready is stopped, not
  # kept.
  if ! echo "$solr_url" | record "$state/solr_url"; then
    solr_url=""
    stop_run "the local Solr's URL could not be recorded for the clean-up"
  fi
  step_done "Solr start-up:"
  bash scripts/solr_cluster.sh post "$solr_dir" "$metainfo" "$fs_sample/metainfo.xml" 2>"$work/post.err" ||
    reason "the metainfo records could not be indexed: $(head -n 1 "$work/post.err")"
  step_done "metainfo records indexed:"
}

# The loopback index gateway and the settings that point the library at it.
start_gateway() {
  echo "== starting the loopback index gateway"
  "$build/host/idxgateway" --requests "$work/gateway" --port-file "$work/port" \
      >"$work/gateway.log" 2>&1 &
  local port
  # Noted with its start time: the clean-up signals it only while that pid
  # is still the gateway, not a process that was given the pid after it.
  gateway="$! $(started_at "$!")"
  if ! echo "$gateway" | record "$state/gateway_pid"; then
    stop_gateway "$gateway"
    stop_run "the index gateway's pid could not be recorded for the clean-up"
  fi
  wait_until 10 gateway_settled "$gateway"
  [ -s "$work/port" ] || stop_run "the index gateway did not start: $(head -n 1 "$work/gateway.log")"
  port=$(cat "$work/port")
  step_done "index gateway start-up:"

  record "$work/settings.conf" <<SETTINGS || stop_run "the host's settings could not be written"
IDX_DATA_ROOT=$work/data
IDX_LOCAL_CLIENT_NAME=indexserver01
IDX_MANAGEMENT_HOST=cs01.contoso.example
INDEXSERVER_WEBSERVER_URL=http://127.0.0.1:$port/SearchSvc
INDEXSERVER_SERVICE_POLL_INTERVAL_MS=200
SETTINGS
  mkdir -p "$work/logs" "$work/gateway"
}

# Whether the gateway noted as GATEWAY has written its port, or has ended.
gateway_settled() { [ -s "$work/port" ] || ! process_runs "$1"; }

# Stops the gateway noted as "PID START" while that pid is still the
# gateway's: SIGTERM, and SIGKILL when it has not ended in 5 s. The run's
# shell, whose child it is, also reaps it: a gateway the run leaves behind
# would be left to the system's first process, which may never reap it.
stop_gateway() {
  process_runs "$1" || return 0
  kill "${1%% *}" 2>/dev/null
  wait_while 5 process_runs "$1" || kill -KILL "${1%% *}" 2>/dev/null
  wait "${1%% *}" 2>/dev/null
  return 0
}

# The gateway requests received so far, so each job's are told apart.
received() { find "$work/gateway" -name '*.xml' | wc -l; }
# Plays a job through the host: NAME, then idxhost's arguments. The exit
# status goes to NAME.status, the output to NAME.out, the errors to NAME.err,
# and the gateway requests received before and after to NAME.from/NAME.to.
play() {
  local name=$1 status=0
  shift
  received | record "$work/$name.from"
  IDXAPP_LOG_DIR="$work/logs" IDXAPP_DEBUG_LEVEL=3 \
  "$build/host/idxhost" --config "$work/settings.conf" --solr-url "$solr_url" \
      --replies "$work/$name.out" "$@" 2>"$work/$name.err" || status=$?
  echo "$status" | record "$work/$name.status"
  received | record "$work/$name.to"
}

# The documents of the Exchange job NAME (of SAMPLE) that Solr holds as
# searchable right at the job's end, before the next job plays, kept in
# NAME.at_end: both Exchange jobs write one collection, and the journal
# job's commit would make searchable, by the time the summary counts, the
# documents of a user-mailbox job that did not commit them itself.
documents_at_end() {
  local name=$1 sample=$2
  solr_count "$exchange_collection" "BackupJobId:$(want "$sample" jobId)" | record "$work/$name.at_end"
}

play_jobs() {
  # The file-system sample job's application GUID, as the configuration
  # knows it.
  local subclient=6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5=501:17
  echo "== playing the sample file-system job through the host"
  play fs --subclient "$subclient" play "$fs_sample/job"
  step_done "file-system job played:"
  echo "== playing the sample Exchange job through the host (world: $exchange/world.json)"
  play exchange --world "$exchange/world.json" play "$exchange/job"
  documents_at_end exchange "$exchange"
  step_done "Exchange job played:"
  echo "== playing the sample Exchange journal job through the host (world: $journal/world.json)"
  play journal --world "$journal/world.json" play "$journal/job"
  documents_at_end journal "$journal"
  step_done "Exchange journal job played:"
}

# The gateway requests of an operation that job NAME's run received.
count() {
  find "$work/gateway" -name '*.xml' | sort |
    awk -v from="$(cat "$work/$1.from")" -v to="$(cat "$work/$1.to")" -v op="-$2.xml" '
      { seq++ } seq > from && seq <= to && substr($0, length($0) - length(op) + 1) == op { c++ }
      END { print c + 0 }'
}
# The value, then what it means: `same` when it equals `want`, else `other`.
note() { if [ "$1" = "$2" ]; then echo "$1  ($3)"; else echo "$1  ($4)"; fi; }
# A figure beside the sample's: WHAT, the value counted, the sample's
# value, what the value means. A difference is a reason of the verdict (a
# count Solr did not answer, "?", has its reason already).
compare() {
  local what=$1 held=$2 want=$3 means=$4
  if [ "$held" = "$want" ]; then
    echo "$held  ($means; the sample carries $want)"
  else
    echo "$held  (NOT the $want the sample carries; $means)"
    [ "$held" = "?" ] || reason "$what: $held counted, the sample carries $want"
  fi
}
# The documents or records Solr counts for a query; "?" and a reason when
# Solr does not answer.
solr_count() {
  local n
  if n=$(bash scripts/solr_cluster.sh count "$solr_dir" "$1" "$2" 2>"$work/count.err") &&
     [ -n "$n" ]; then
    echo "$n"
  else
    reason "Solr did not answer a count of [$1]: $(head -n 1 "$work/count.err")"
    echo "?"
  fi
}
# Lines of the library's logs of the given job id that hold the text.
log_lines() { cat "$work"/logs/* 2>/dev/null | awk -v job="$1" '$5 == job' | grep -F "$2" || true; }
log_count() { log_lines "$1" "$2" | wc -l; }
# The job end lines of a host output, each with the error lines the host
# printed beside it, and what the host said on its standard error.
job_ends() {
  if grep -q '^job end:' "$work/$1.out" 2>/dev/null; then
    awk '/^job end:/ { on = 1 } /^(summary|request|reply|notice)/ { on = 0 } on' "$work/$1.out" |
      sed 's/^/  /'
  else
    echo "  none"
  fi
  [ -s "$work/$1.err" ] && sed -n '1,20 s/^/  idxhost: /p' "$work/$1.err"
  return 0
}
# The host's own summary line of job NAME, set beside what a job of LOGS
# logs makes it say: one request per log and one for the job-commit file,
# none refused, no reply on a session, the one job committed, none failed.
host_summary() {
  local what=$1 name=$2 logs=$3 line counts want
  line=$(grep '^summary:' "$work/$name.out" 2>/dev/null) || {
    echo "host: no summary (exit status $(cat "$work/$name.status"))"
    reason "$what: the host printed no summary"
    return
  }
  counts=$(echo "$line" | sed -n 's/^summary: requests \[\([0-9]*\)\] refused \[\([0-9]*\)\] replies \[\([0-9]*\)\] jobs committed \[\([0-9]*\)\] jobs failed \[\([0-9]*\)\]$/\1 \2 \3 \4 \5/p')
  want="$((logs + 1)) 0 0 1 0"
  if [ "$counts" = "$want" ]; then
    echo "host: ${line#summary: }  (one request per log and one for the job-commit file, none refused, no reply, the job committed)"
  else
    echo "host: ${line#summary: }  (NOT $((logs + 1)) requests (one per log and one for the job-commit file), none refused, no reply, the job committed)"
    reason "$what: the host's summary is [${line#summary: }], not requests [$((logs + 1))] refused [0] replies [0] jobs committed [1] jobs failed [0]"
  fi
}
# The job's own identity, as the stream of the sample job SAMPLE names it:
# its client, database group, database name and job type, tab-separated.
stream_identity() {
  python3 - "$1/job/stream.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET
try:
    info = ET.parse(sys.argv[1]).getroot()
    print("\t".join([info.get("clientName"), info.get("dbGroup"),
                     info.find("database").get("dbName"), info.get("jobType")]))
except (OSError, ET.ParseError, AttributeError, TypeError) as error:
    print("%s: %s" % (sys.argv[1], error), file=sys.stderr)
    sys.exit(1)
PY
}
# A job counts as committed when the host exited 0 and printed exactly one
# job end, the job's own in every field (client, database group and name,
# job id, job type; a GUID in any case), committed: an end reported twice,
# failed and then committed, one that names something else, or none at all
# fails the verdict, which then shows the job's end lines.
judge() {
  local what=$1 name=$2 job=$3 sample=$4 status ends own outcomes
  status=$(cat "$work/$name.status")
  ends=$(grep '^job end: ' "$work/$name.out" 2>/dev/null)
  if ! own=$(stream_identity "$sample" 2>"$work/stream.err"); then
    reason "$what: the job's own client, database and type are unknown: $(head -n 1 "$work/stream.err")"
    own=$'?\t?\t?\t?'
  fi
  # Each end's outcome, with each of its fields that is not the job's own.
  local client group database type
  IFS=$'\t' read -r client group database type <<<"$own"
  outcomes=$(echo "$ends" |
               sed -n 's/^job end: client \[\(.*\)\] group \[\(.*\)\] database \[\(.*\)\] job \[\([0-9]*\)\] job type \[\([0-9]*\)\]: \(.*\)$/\1\t\2\t\3\t\4\t\5\t\6/p' |
               awk -F'\t' -v own="$client"$'\t'"$group"$'\t'"$database"$'\t'"$job"$'\t'"$type" '
                 BEGIN { split(own, mine, "\t"); split("client,group,database,job,job type", names, ",") }
                 {
                   wrong = ""
                   for (i = 1; i <= 5; ++i) {
                     # A GUID (the group, the database) in any case.
                     same = (i == 2 || i == 3) ? tolower($i) == tolower(mine[i]) : $i == mine[i]
                     if (!same) wrong = wrong (wrong == "" ? " as " : " and ") names[i] " [" $i "] (the job'"'"'s: " mine[i] ")"
                   }
                   printf "%s%s%s", (NR > 1 ? ", " : ""), $6, wrong
                 }')
  if [ "$status" -eq 0 ] && [ "$outcomes" = committed ]; then
    verdicts+=("$what: committed")
    return
  fi
  local count
  count=$(echo -n "$ends" | grep -c '^job end: ')
  case $count in
    0) outcomes="no job end" ;;
    1) outcomes="its end: $outcomes" ;;
    *) outcomes="$count job ends: $outcomes" ;;
  esac
  verdicts+=("$what: NOT committed (host exit status $status, $outcomes; a job ends once, committed)")
  [ -z "$ends" ] || while IFS= read -r line; do verdicts+=("  $line"); done <<<"$ends"
  reason "$what: not committed (host exit status $status, $outcomes)"
}

# The file-system job: the gateway's requests, the job end, the metainfo
# selects and the records Solr holds.
fs_summary() {
  local job logs handed finished items replies sent answered
  job=$(want "$fs_sample" jobId)
  echo
  echo "== file-system job: $fs_sample/job (job $job)"
  logs=$(find "$fs_sample/job" -name 'ActionLog_*.log' | wc -l)
  handed=$(count fs SubmitCollectRequest)
  finished=$(count fs DeleteCollectResponse)
  # The items of the logs the gateway was handed, as the host counted them
  # when it read each log: a log is matched by its stream, view and name.
  items=$(find "$work/gateway" -name '*-SubmitCollectRequest.xml' -print0 | xargs -0r cat |
            grep -o 'logPath="[^"]*"' | awk -F/ '{ print $(NF-2) "/" $(NF-1) "/" $NF }' |
            tr -d '"' | sort -u |
            while read -r log; do
              sed -n "s|^request [0-9]* (playback, action log .*/$log, \([0-9]*\) items): accepted\$|\1|p" "$work/fs.out"
            done | awk '{ n += $1 } END { print n + 0 }')
  echo "action logs in the job:           $(compare "file-system job: action logs" "$logs" "$(want "$fs_sample" logs)" "in $fs_sample/job")"
  echo "logs handed to the gateway:       $(compare "file-system job: logs handed to the gateway" "$handed" "$(want "$fs_sample" logs)" "the gateway indexes a log's items itself")"
  echo "logs it finished, recorded played: $(compare "file-system job: logs finished" "$finished" "$(want "$fs_sample" logs)" "every log handed over")"
  echo "items in the logs handed over:    $(compare "file-system job: items" "$items" "$(want "$fs_sample" items)" "as the host counted them reading each log")"
  echo "requests the index gateway received for the job (it records them and answers; it forwards nothing):"
  printf '  %-24s %s\n' SubmitCollectRequest "$(compare "file-system job: SubmitCollectRequest" "$handed" "$(want "$fs_sample" "gateway SubmitCollectRequest")" "one per log")"
  printf '  %-24s %s\n' GetCollectStatus "$(count fs GetCollectStatus)  (status polls, answered 'processed' at the first; not set beside the sample: their number depends on timing)"
  printf '  %-24s %s\n' DeleteCollectResponse "$(compare "file-system job: DeleteCollectResponse" "$finished" "$(want "$fs_sample" "gateway DeleteCollectResponse")" "one per log")"
  printf '  %-24s %s\n' InsertNewItems "$(compare "file-system job: InsertNewItems" "$(count fs InsertNewItems)" "$(want "$fs_sample" "gateway InsertNewItems")" "the job-committed marker, once per committer")"
  printf '  %-24s %s\n' UpdateMetadata "$(compare "file-system job: UpdateMetadata" "$(count fs UpdateMetadata)" "$(want "$fs_sample" "gateway UpdateMetadata")" "the job end's metadata update")"
  echo "job end (job type: the backup job's type bits, as its stream gives them):"
  job_ends fs
  replies=$(grep -c '^reply on session' "$work/fs.out" 2>/dev/null)
  echo "replies on the requests' sessions: $(compare "file-system job: replies on the requests' sessions" "${replies:-0}" 0 "playback requests are answered through the job end, not on their session")"
  host_summary "file-system job" fs "$logs"
  sent=$(log_count "$job" 'Fetching afile info')
  answered=$(log_count "$job" 'Fetched  afile info')
  echo "Solr ($solr_url, collection $metainfo; the metainfo selects go to Solr itself, not through the gateway):"
  echo "  metainfo selects sent/answered:  $(note "$sent/$answered" "$sent/$sent" "the library's archive-file look-ups, counted in its log: every one sent was answered" "the library's archive-file look-ups, counted in its log: $((sent - answered)) unanswered")"
  [ "$sent" = "$answered" ] || reason "file-system job: $((sent - answered)) metainfo selects unanswered"
  echo "  metainfo selects sent:           $(compare "file-system job: metainfo selects sent" "$sent" "$(want "$fs_sample" metainfoSelects)" "the library's look-ups of the job's archive files and whether its jobs were committed, counted in its log")"
  echo "  archive-file records held:       $(compare "file-system job: archive-file records in Solr" "$(solr_count "$metainfo" 'IdxInfoType:AFILEID')" "$(want "$fs_sample" "records archiveFiles")" "of earlier jobs, from $fs_sample/metainfo.xml")"
  echo "  of committed jobs:               $(compare "file-system job: archive-file records of committed jobs" "$(solr_count "$metainfo" 'IdxInfoType:AFILEID AND IdxIsJobCommitted:true')" "$(want "$fs_sample" "records ofCommittedJobs")" "the earlier jobs were committed")"
  echo "  of job $job:                     $(compare "file-system job: records of the job" "$(solr_count "$metainfo" "JobId:$job")" "$(want "$fs_sample" "records ofTheJob")" "the job's records are written through the gateway, which does not forward them")"
  judge "file-system job" fs "$job" "$fs_sample"
}

# The Solr fields of the values documents.json gives, in the order shown.
document_fields=(subject:Subject folder:Lnks messageClass:MessageClass from:FromSMTP to:ToSMTP
                 toNames:ToDisplay cc:CCSMTP bcc:BccSMTP complianceBcc:BccComplianceSMTP
                 attachments:Attachment)
# Sets each document of job JOB that Solr holds beside the sample's
# (SAMPLE/documents.json), field by field: every value in order, a field
# the sample leaves out holding none. Prints a line per field, the
# documents that hold the sample's values of the documents in the sample;
# each difference is a reason, naming its first document.
document_values() {
  local title=$1 sample=$2 job=$3 fields=contentid,OwnerId pair
  for pair in "${document_fields[@]}"; do fields+=",${pair#*:}"; done
  if ! bash scripts/solr_cluster.sh select "$solr_dir" "$exchange_collection" "BackupJobId:$job" \
         "$fields" >"$work/documents.json" 2>"$work/select.err"; then
    echo "  (Solr did not answer the read of the documents' field values)"
    reason "Solr did not answer a read of [$exchange_collection]: $(head -n 1 "$work/select.err")"
    return
  fi
  : >"$work/values.reasons"
  python3 - "$sample/documents.json" "$work/documents.json" "$title" "$work/values.reasons" \
      "$sample/expected.json" "${document_fields[@]}" 2>"$work/values.err" <<'PY' ||
import json, re, sys
sample_file, solr_file, title, reasons_file, expected_file = sys.argv[1:6]
fields = [pair.split(":", 1) for pair in sys.argv[6:]]
reasons = open(reasons_file, "w")
sample = json.load(open(sample_file))["documents"]
held = {doc["contentid"]: doc for doc in json.load(open(solr_file))["response"]["docs"]}
found = sum(1 for doc in sample if doc["id"] in held)
print("  documents read back by id:       %d/%d  (Solr holds %d of the job)" % (found, len(sample), len(held)))
if found != len(sample) or len(held) != len(sample):
    print("%s: documents read back by id: %d of the sample's %d, Solr holds %d of the job"
          % (title, found, len(sample), len(held)), file=reasons)
# The mailbox of each document: the sample's is the one its folder path
# starts with; where it went, the owner Solr holds it under.
owners = {m["guid"].lower(): m for m in json.load(open(expected_file))["mailboxes"]}
def mailbox(guid):
    known = owners.get(guid.lower())
    return "%s's mailbox %s" % (known["owner"], known["guid"]) if known else "mailbox %s" % guid
moved = []
for doc in sample:
    path = re.match(r"\\MB\\\{([0-9A-Fa-f-]+)\}", (doc.get("folder") or [""])[0])
    owner = held.get(doc["id"], {}).get("OwnerId")
    if path and owner and path.group(1).lower() != owner.lower():
        moved.append((doc["id"], path.group(1), owner))
print("    %-14s %-19s %d/%d" % ("mailbox", "OwnerId", found - len(moved), len(sample)))
if moved:
    print("%s: documents held in another mailbox than the sample's: %d, first %s: the sample puts "
          "it in %s, Solr holds it in %s" % (title, len(moved), moved[0][0], mailbox(moved[0][1]),
                                              mailbox(moved[0][2])), file=reasons)
for key, name in fields:
    same, first = 0, None
    for doc in sample:
        want = doc.get(key, [])
        have = held.get(doc["id"], {}).get(name, [])
        have = have if isinstance(have, list) else [have]
        if have == want:
            same += 1
        elif first is None:
            first = (doc["id"], have, want)
    print("    %-14s %-19s %d/%d" % (key, name, same, len(sample)))
    if first is not None:
        print("%s: %s (%s) differs on %d of %d documents, first %s: %s in Solr, the sample "
              "carries %s" % (title, key, name, len(sample) - same, len(sample), first[0],
                              json.dumps(first[1]), json.dumps(first[2])), file=reasons)
# Closed here, not at the interpreter's exit, which would drop a write
# error: a reason the disk refused fails the comparison.
reasons.close()
PY
    reason "$title: the field values could not be compared: $(tail -n 1 "$work/values.err")"
  local line
  while IFS= read -r line; do reason "$line"; done <"$work/values.reasons"
}

# The summary of an Exchange job: NAME, sample directory, what it holds.
exchange_summary() {
  local name=$1 sample=$2 what=$3 job logs played=0 failed=0 unplayed=0 added=0 skipped=0
  job=$(want "$sample" jobId)
  local title="Exchange job $job ($what)"
  echo
  echo "== Exchange job: $sample/job (job $job, $what)"
  logs=$(find "$sample/job" -name 'ActionLog_*.log' | wc -l)
  echo "action logs in the job:           $(compare "$title: action logs" "$logs" "$(want "$sample" logs)" "in $sample/job")"
  echo "each log, as the library's job log accounts for it (its line at the log's end; items played and skipped are its own counts):"
  local log path outcome n_added n_skipped timing
  while read -r log; do
    path=${log#"$sample/job/"}
    # The last line the library wrote at an end of the log: one is written
    # however a log ends (played, failed, skipped, dropped, ...).
    outcome=$(log_lines "$job" "Action log [" | grep -F "/$path] ended: " | tail -n 1 |
                sed 's/.*\] ended: //')
    timing=$(log_lines "$job" "in Playing the Log File [" | grep -F "/$path]" | tail -n 1 || true)
    n_added=$(echo "$timing" | sed -n 's/.*Took \[[0-9.]*\] secs \(for\|for adding\) \[\([0-9]*\)\] items.*/\2/p')
    n_skipped=$(echo "$timing" | sed -n 's/.*skipped\[\([0-9]*\)\] items.*/\1/p')
    n_added=${n_added:-0}
    n_skipped=${n_skipped:-0}
    case "$outcome" in
      played)
        played=$((played + 1))
        added=$((added + n_added))
        skipped=$((skipped + n_skipped))
        ;;
      failed) outcome=FAILED; failed=$((failed + 1)) ;;
      "") outcome="not played"; unplayed=$((unplayed + 1)) ;;
      *) unplayed=$((unplayed + 1)) ;;
    esac
    printf '  %-36s %-12s %5s items %5s skipped\n' "$path" "$outcome" "$n_added" "$n_skipped"
  done < <(find "$sample/job" -name 'ActionLog_*.log' | sort)
  echo "logs played:                      $(note "$played" "$logs" "every log of the job" "of $logs: $failed failed, $unplayed not played")"
  [ "$played" = "$logs" ] || reason "$title: $played of $logs logs played ($failed failed, $unplayed not played)"
  echo "items of the logs played:         $(compare "$title: items of the logs played" "$added" "$(want "$sample" items)" "a delete command counts as an item")"
  echo "items the library skipped:        $(compare "$title: items skipped" "$skipped" "$(want "$sample" skipped)" "counted in each log's line at its end")"
  echo "job end:"
  job_ends "$name"
  host_summary "$title" "$name" "$logs"
  echo "statistics requests after the commit: $(compare "$title: statistics requests after the commit" "$(count "$name" PopulateExchangeIdxStats)" "$(want "$sample" "gateway PopulateExchangeIdxStats")" "the web service's PopulateExchangeIdxStats, through the gateway")"
  echo "Solr ($solr_url, collection $exchange_collection): documents of job $job per mailbox, read back from Solr (held/in the sample):"
  printf '  %-16s %-38s %8s %8s %8s %8s\n' owner mailbox mailbox folder message stub
  local total=0 guid owner lower of_mailbox kind query held n cells want_n
  local -a wants
  while read -r guid n_mailbox n_folder n_message n_stub owner; do
    lower=$(echo "$guid" | tr 'A-F' 'a-f')
    of_mailbox="BackupJobId:$job AND OwnerId:\"$lower\""
    wants=("$n_mailbox" "$n_folder" "$n_message" "$n_stub")
    cells=()
    n=0
    for kind in mailbox folder message stub; do
      case $kind in
        mailbox) query="DocumentType:5" ;;
        folder) query="DocumentType:4" ;;
        message) query="DocumentType:2 AND IsStub:0" ;;
        stub) query="DocumentType:2 AND IsStub:1" ;;
      esac
      held=$(solr_count "$exchange_collection" "$of_mailbox AND $query")
      want_n=${wants[$n]}
      n=$((n + 1))
      if [ "$held" = "$want_n" ]; then cells+=("$held/$want_n"); else
        cells+=("$held/$want_n!")
        [ "$held" = "?" ] || reason "$title: ${owner//_/ }'s $kind documents: $held in Solr, the sample carries $want_n"
      fi
      if [ "$held" = "?" ]; then total="?"; elif [ "$total" != "?" ]; then total=$((total + held)); fi
    done
    printf '  %-16s %-38s %8s %8s %8s %8s\n' "${owner//_/ }" "$guid" "${cells[@]}"
  done < <(expected "$sample" mailboxes 2>/dev/null || reason "$title: the sample lists no mailboxes")
  echo "  (a cell marked ! differs from the sample)"
  echo "  all documents of the job:        $(compare "$title: documents" "$(solr_count "$exchange_collection" "BackupJobId:$job")" "$(want "$sample" documents)" "$total counted by mailbox and kind")"
  echo "  searchable at the job's end:     $(compare "$title: documents searchable at the job's end" "$(cat "$work/$name.at_end")" "$(want "$sample" documents)" "counted as the job ended, before the next job played: what its own commit made searchable")"
  echo "  with a journal header:           $(compare "$title: documents with a journal header" "$(solr_count "$exchange_collection" "BackupJobId:$job AND JournalHeader:*")" "$(want "$sample" withJournalHeader)" "a journal mailbox's journal reports")"
  echo "  with a compliance Bcc:           $(compare "$title: documents with a compliance Bcc" "$(solr_count "$exchange_collection" "BackupJobId:$job AND BccComplianceSMTP:*")" "$(want "$sample" withComplianceBcc)" "a journal mailbox's reports that name a recipient no header shows")"
  echo "  with a Bcc:                      $(compare "$title: documents with a Bcc" "$(solr_count "$exchange_collection" "BackupJobId:$job AND BccSMTP:*")" "$(want "$sample" withBcc)" "a user mailbox's messages with a Bcc; a journal mailbox indexes none")"
  echo "  field values of each document, read back from Solr beside $sample/documents.json"
  echo "  (every value in order; documents holding the sample's values/documents of the sample):"
  document_values "$title" "$sample" "$job"
  judge "$title" "$name" "$job" "$sample"
}

# The run: every step in order, then the verdict. It runs in a process
# group of its own, which the script's shell below stops when interrupted.
main_job() {
  gateway=""
  trap 'stop_gateway "$gateway"' EXIT
  set_up
  start_solr
  start_gateway
  play_jobs
  fs_summary
  exchange_summary exchange "$exchange" "user mailboxes"
  exchange_summary journal "$journal" "journal mailbox"
  finish
}

# Whatever ends the script, short of SIGKILL, it stops the gateway and Solr
# (unless kept) and removes its temporary directory. Nothing interrupts it,
# nor does a write that finds its output gone: a signal now would leave all
# of that behind, and the exit status is decided already. The commands it runs (the Solr stop) ignore the signals
# too, so a Ctrl-C meant for the run does not end them half-way.
cleanup() {
  trap '' INT TERM HUP PIPE
  local url
  # The run stops its gateway as it ends; this is for a run ended before
  # it could.
  stop_gateway "$(cat "$state/gateway_pid" 2>/dev/null)"
  url=$(cat "$state/solr_url" 2>/dev/null)
  if [ "$keep_solr" -eq 0 ] || [ -z "$url" ]; then
    # Not kept, or never ready to be looked at. A kept Solr's folder that
    # its start never reached is still empty, and the stop leaves it.
    bash scripts/solr_cluster.sh stop "$solr_dir"
    [ "$keep_solr" -eq 0 ] || [ ! -d "$solr_dir" ] || rmdir "$solr_dir" 2>/dev/null
  elif [ ! -e "$state/finished" ]; then
    kept_solr "$url"
  fi
  rm -rf "${work:?}"
}
# The traps belong to this shell, which does nothing but wait for the run:
# bash drops a trap that comes due while it parses a command substitution
# (the trap's text is read as the substitution's, "unexpected EOF while
# looking for matching `)'"), which is where a substitution that an
# interruption ended leaves it, and a shell waiting for a command takes an
# interruption that the command survives for the command's own. Waiting
# with `wait`, this shell takes every signal at once.
interrupted() {
  trap '' INT TERM HUP PIPE
  # The run's commands (not what it started in the background: the gateway
  # and Solr, which the clean-up stops), and the run's shell itself.
  kill -INT -- "-$run" 2>/dev/null
  kill -TERM "$run" 2>/dev/null
  wait "$run"
  # A verdict printed before the signal came is the run's end.
  verdict_stands
  echo
  echo "interrupted"
  exit 130
}
verdict_stands() {
  local verdict
  verdict=$(cat "$state/verdict" 2>/dev/null)
  [ -z "$verdict" ] || exit "$verdict"
}
trap cleanup EXIT
trap interrupted INT TERM HUP
set -m
main_job </dev/null &
run=$!
set +m
wait "$run"
status=$?
# The run has ended: what follows is the clean-up, which nothing stops,
# nor what became of the output (a reader gone, a full disk, a hung-up
# terminal): without `set -e`, a write that fails is let go.
trap '' INT TERM HUP PIPE
verdict_stands
# Ended by a signal that did not come through this shell.
if [ "$status" -gt 128 ]; then
  echo
  echo "interrupted"
  exit 130
fi
exit "$status"
