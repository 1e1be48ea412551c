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
# each job); its last line is the verdict. Whatever fails (a step, a job,
# Solr going away, a figure that differs from the sample's), the summary
# still shows what was counted and why it failed, and ends with
# "result: FAILED" and exit status 1. Everything it starts or writes
# outside build/ is removed again when it ends (a SIGKILL excepted: see the
# README).
#
# Environment:
#   HOST_OUTPUT=FILE      keeps the host's full output (requests, replies,
#                         job ends) of the three jobs in FILE (a relative
#                         path is taken from the folder the script is run in)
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
case ${HOST_OUTPUT:-} in "" | /*) ;; *) HOST_OUTPUT=$PWD/$HOST_OUTPUT ;; esac
case ${KEEP_SOLR:-0} in
  0) keep_solr=0 ;;
  1) keep_solr=1 ;;
  *) echo "KEEP_SOLR is 1 (keep the local Solr) or 0, not [$KEEP_SOLR]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

samples=${IDX_MAIN_JOB_SAMPLES:-samples}
build=${IDX_MAIN_JOB_BUILD:-build}

work=$(mktemp -d)
solr_dir=$work/solr
[ "$keep_solr" -eq 0 ] || solr_dir=$(mktemp -d)
solr_url=""
gateway_pid=""
finished=0

# Why the verdict fails, one reason a line (a line given twice counts once).
reason() { printf '%s\n' "$*" >>"$work/reasons"; }
reasons() { [ -s "$work/reasons" ] && awk '!seen[$0]++' "$work/reasons"; }

# Whether the Solr this run started still runs.
solr_runs() { [ -s "$solr_dir/pid" ] && kill -0 "$(cat "$solr_dir/pid")" 2>/dev/null; }
# Says what became of a kept Solr; one that no longer runs is not kept.
kept_solr() {
  if solr_runs; then
    echo "the local Solr keeps running: $solr_url (stop it with: bash scripts/solr_cluster.sh stop $solr_dir)"
  else
    echo "the local Solr was to be kept, but it no longer runs"
    bash scripts/solr_cluster.sh stop "$solr_dir"
  fi
}
cleanup() {
  if [ -n "$gateway_pid" ]; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
  if [ "$keep_solr" -eq 0 ] || [ -z "$solr_url" ]; then
    # Not kept, or never ready to be looked at.
    bash scripts/solr_cluster.sh stop "$solr_dir"
  elif [ "$finished" -eq 0 ]; then
    kept_solr
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# An interruption ends the run through its EXIT trap, which stops (or keeps,
# with KEEP_SOLR) what it started.
trap 'echo; echo "interrupted"; exit 130' INT TERM HUP

# Seconds spent in each step, for the closing lines.
timings=()
step_started=$(date +%s.%N)
step_done() {
  local now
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
    # The braces make the copy's own error, a file that cannot be made,
    # land in copy.err too.
    if { cat "$work/fs.out" "$work/exchange.out" "$work/journal.out" >"$HOST_OUTPUT"; } 2>"$work/copy.err"; then
      echo "the host's output of the three jobs is kept in [$HOST_OUTPUT]"
    else
      echo "the host's output could NOT be kept in [$HOST_OUTPUT]"
      reason "the host's output could not be kept in [$HOST_OUTPUT]: $(head -n 1 "$work/copy.err")"
    fi
  fi
  if [ "$keep_solr" -eq 1 ] && [ -n "$solr_url" ]; then
    kept_solr
  fi
  finished=1
  [ ${#verdicts[@]} -eq 0 ] || printf '%s\n' "${verdicts[@]}"
  if ! reasons >/dev/null; then
    echo "Solr holds every record and document the samples carry"
    echo "result: all three jobs committed and Solr holds what the samples carry"
    exit 0
  fi
  echo "what failed:"
  reasons | sed 's/^/  /'
  echo "result: FAILED"
  exit 1
}
# Stops the run at a step that leaves nothing further to play.
stop_run() {
  reason "$1"
  echo "the main job stopped: $1"
  finish
}

if [ -z "${IDX_MAIN_JOB_BUILD:-}" ]; then
  echo "== checking the packages the build needs"
  bash scripts/install_deps.sh || stop_run "the packages could not be installed (scripts/install_deps.sh)"
  echo "== building the library and the host programs in build/ (the first build takes a few minutes)"
  { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build -j"$(nproc)" --target idxhost idxgateway; } ||
    stop_run "the library and the host programs could not be built"
else
  echo "== using the programs built in $build"
fi
for program in idxhost idxgateway; do
  [ -x "$build/host/$program" ] || stop_run "no $build/host/$program"
done
step_done "set-up and build:"

fs_sample=$samples/fs-backup
exchange=$samples/exchange-backup
journal=$samples/exchange-backup/journal
# A figure of a sample's expected.json: the value at a path of keys
# ("jobId", "gateway InsertNewItems"), or per mailbox its GUID, owner and
# documents of each kind ("mailboxes"). Nothing, and exit status 1, when
# the file or the figure is missing.
expected() {
  python3 - "$1/expected.json" "$2" <<'PY'
import json, sys
try:
    expected = json.load(open(sys.argv[1]))
    if sys.argv[2] == "mailboxes":
        for mailbox in expected["mailboxes"]:
            d = mailbox["documents"]
            print(mailbox["guid"], d["mailbox"], d["folder"], d["message"], d["stub"],
                  mailbox["owner"].replace(" ", "_"))
    else:
        value = expected
        for key in sys.argv[2].split():
            value = value[key]
        print(value)
except (OSError, ValueError, KeyError, TypeError) as error:
    print("%s: %s" % (sys.argv[1], error), file=sys.stderr)
    sys.exit(1)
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
exchange_collection=$(want "$exchange" collection)
[ "$(want "$journal" collection)" = "$exchange_collection" ] ||
  stop_run "the Exchange samples name two collections"

echo "== starting the local Solr (two nodes on 127.0.0.1): the file-system sample's metainfo"
echo "   records and the Exchange collection [$exchange_collection]"
# The file-system sample's database: its metainfo collection is
# metainfo_<database name>.
database=0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0
metainfo=metainfo_$database
watch=(--watch-pid $$)
[ "$keep_solr" -eq 0 ] || watch=()
solr_ready=$(bash scripts/solr_cluster.sh start "$solr_dir" "${watch[@]}" \
                 --collection "$metainfo:metainfo:2" \
                 --collection "$exchange_collection:exchange:2" 2>"$work/solr.err")
solr_url=$(echo "$solr_ready" | awk '$1 == "ready" { print $2 }')
if [ -z "$solr_url" ]; then
  sed 's/^/  solr: /' "$work/solr.err" | tail -n 20
  # Why: its first error, or what it said instead of a ready line (a
  # skip asked for says so on standard output).
  why=$(head -n 1 "$work/solr.err" | sed -e 's/^the local Solr did not start: //' -e 's/; its log:$//')
  [ -n "$why" ] || why=$(echo "$solr_ready" | head -n 1 | sed 's/^skip: //')
  stop_run "the local Solr did not start: ${why:-the start said nothing}"
fi
step_done "Solr start-up:"
bash scripts/solr_cluster.sh post "$solr_dir" "$metainfo" "$fs_sample/metainfo.xml" 2>"$work/post.err" ||
  reason "the metainfo records could not be indexed: $(head -n 1 "$work/post.err")"
step_done "metainfo records indexed:"

echo "== starting the loopback index gateway"
"$build/host/idxgateway" --requests "$work/gateway" --port-file "$work/port" \
    >"$work/gateway.log" 2>&1 &
gateway_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  kill -0 "$gateway_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/port" ] || stop_run "the index gateway did not start: $(head -n 1 "$work/gateway.log")"
port=$(cat "$work/port")
step_done "index gateway start-up:"

cat >"$work/settings.conf" <<SETTINGS
IDX_DATA_ROOT=$work/data
IDX_LOCAL_CLIENT_NAME=indexserver01
IDX_MANAGEMENT_HOST=cs01.contoso.example
INDEXSERVER_WEBSERVER_URL=http://127.0.0.1:$port/SearchSvc
INDEXSERVER_SERVICE_POLL_INTERVAL_MS=200
SETTINGS
mkdir -p "$work/logs" "$work/gateway"

# The gateway requests received so far, so each job's are told apart.
received() { find "$work/gateway" -name '*.xml' | wc -l; }
# Plays a job through the host: NAME, then idxhost's arguments. The exit
# status goes to NAME.status, the output to NAME.out, the errors to NAME.err,
# and the gateway requests received before and after to NAME.from/NAME.to.
play() {
  local name=$1 status=0
  shift
  received >"$work/$name.from"
  IDXAPP_LOG_DIR="$work/logs" IDXAPP_DEBUG_LEVEL=3 \
  "$build/host/idxhost" --config "$work/settings.conf" --solr-url "$solr_url" \
      --replies "$work/$name.out" "$@" 2>"$work/$name.err" || status=$?
  echo "$status" >"$work/$name.status"
  received >"$work/$name.to"
}

# The file-system sample job's application GUID, as the configuration knows it.
subclient=6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5=501:17
echo "== playing the sample file-system job through the host"
play fs --subclient "$subclient" play "$fs_sample/job"
step_done "file-system job played:"
echo "== playing the sample Exchange job through the host (world: $exchange/world.json)"
play exchange --world "$exchange/world.json" play "$exchange/job"
step_done "Exchange job played:"
echo "== playing the sample Exchange journal job through the host (world: $journal/world.json)"
play journal --world "$journal/world.json" play "$journal/job"
step_done "Exchange journal job played:"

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
  [ -s "$work/$1.err" ] && sed 's/^/  idxhost: /' "$work/$1.err" | head -20
  return 0
}
host_summary() {
  local line requests logs=$2
  line=$(grep '^summary:' "$work/$1.out" 2>/dev/null) || { echo "host: no summary (exit status $(cat "$work/$1.status"))"; return; }
  requests=$(echo "$line" | sed -n 's/.*requests \[\([0-9]*\)\].*/\1/p')
  echo "host: ${line#summary: }  ($(if [ "$requests" = $((logs + 1)) ]; then
    echo "one request per log and one for the job-commit file"
  else
    echo "$requests requests for $logs logs and the job-commit file"
  fi))"
}
# A job counts as committed when the host exited 0 and printed its end as
# committed; the verdict line says which of the two failed.
judge() {
  local what=$1 name=$2 status ended
  status=$(cat "$work/$name.status")
  ended=$(grep -c '^job end: .*: committed$' "$work/$name.out" 2>/dev/null)
  if [ "$status" -eq 0 ] && [ "${ended:-0}" -gt 0 ]; then
    verdicts+=("$what: committed")
    return
  fi
  verdicts+=("$what: NOT committed (host exit status $status, $(if [ "${ended:-0}" -gt 0 ]; then
    echo "its end reported committed"; else echo "no committed end"; fi))")
  reason "$what: not committed (host exit status $status)"
}

echo
echo "== file-system job: $fs_sample/job (job $(want "$fs_sample" jobId))"
logs=$(find "$fs_sample/job" -name 'ActionLog_*.log' | wc -l)
handed=$(count fs SubmitCollectRequest)
finished_logs=$(count fs DeleteCollectResponse)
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
echo "logs it finished, recorded played: $(compare "file-system job: logs finished" "$finished_logs" "$(want "$fs_sample" logs)" "every log handed over")"
echo "items in the logs handed over:    $(compare "file-system job: items" "$items" "$(want "$fs_sample" items)" "as the host counted them reading each log")"
echo "requests the index gateway received for the job (it records them and answers; it forwards nothing):"
printf '  %-24s %s\n' SubmitCollectRequest "$(compare "file-system job: SubmitCollectRequest" "$handed" "$(want "$fs_sample" "gateway SubmitCollectRequest")" "one per log")"
printf '  %-24s %s\n' GetCollectStatus "$(count fs GetCollectStatus)  (status polls, answered 'processed' at the first; not set beside the sample: their number depends on timing)"
printf '  %-24s %s\n' DeleteCollectResponse "$(compare "file-system job: DeleteCollectResponse" "$finished_logs" "$(want "$fs_sample" "gateway DeleteCollectResponse")" "one per log")"
printf '  %-24s %s\n' InsertNewItems "$(compare "file-system job: InsertNewItems" "$(count fs InsertNewItems)" "$(want "$fs_sample" "gateway InsertNewItems")" "the job-committed marker, once per committer")"
printf '  %-24s %s\n' UpdateMetadata "$(compare "file-system job: UpdateMetadata" "$(count fs UpdateMetadata)" "$(want "$fs_sample" "gateway UpdateMetadata")" "the job end's metadata update")"
echo "job end (job type: the backup job's type bits, as its stream gives them):"
job_ends fs
replies=$(grep -c '^reply on session' "$work/fs.out" 2>/dev/null)
echo "replies on the requests' sessions: $(compare "file-system job: replies on the requests' sessions" "${replies:-0}" 0 "playback requests are answered through the job end, not on their session")"
host_summary fs "$logs"
sent=$(log_count "$(want "$fs_sample" jobId)" 'Fetching afile info')
answered=$(log_count "$(want "$fs_sample" jobId)" 'Fetched  afile info')
echo "Solr ($solr_url, collection $metainfo; the metainfo selects go to Solr itself, not through the gateway):"
echo "  metainfo selects sent/answered:  $(note "$sent/$answered" "$sent/$sent" "the library's archive-file look-ups, counted in its log: every one sent was answered" "the library's archive-file look-ups, counted in its log: $((sent - answered)) unanswered")"
[ "$sent" = "$answered" ] || reason "file-system job: $((sent - answered)) metainfo selects unanswered"
echo "  metainfo selects sent:           $(compare "file-system job: metainfo selects sent" "$sent" "$(want "$fs_sample" metainfoSelects)" "the library's look-ups of the job's archive files and whether its jobs were committed, counted in its log")"
echo "  archive-file records held:       $(compare "file-system job: archive-file records in Solr" "$(solr_count "$metainfo" 'IdxInfoType:AFILEID')" "$(want "$fs_sample" "records archiveFiles")" "of earlier jobs, from $fs_sample/metainfo.xml")"
echo "  of committed jobs:               $(compare "file-system job: archive-file records of committed jobs" "$(solr_count "$metainfo" 'IdxInfoType:AFILEID AND IdxIsJobCommitted:true')" "$(want "$fs_sample" "records ofCommittedJobs")" "the earlier jobs were committed")"
echo "  of job $(want "$fs_sample" jobId):                     $(compare "file-system job: records of the job" "$(solr_count "$metainfo" "JobId:$(want "$fs_sample" jobId)")" "$(want "$fs_sample" "records ofTheJob")" "the job's records are written through the gateway, which does not forward them")"
judge "file-system job" fs

# The summary of an Exchange job: NAME, sample directory, what it holds.
exchange_summary() {
  local name=$1 sample=$2 what=$3 job logs played=0 failed=0 unplayed=0 added=0 skipped=0
  job=$(want "$sample" jobId)
  local title="Exchange job $job ($what)"
  echo
  echo "== Exchange job: $sample/job (job $job, $what)"
  logs=$(find "$sample/job" -name 'ActionLog_*.log' | wc -l)
  echo "action logs in the job:           $logs"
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
  echo "items of the logs played:         $added  (a delete command counts as an item)"
  echo "items the library skipped:        $(compare "$title: items skipped" "$skipped" "$(want "$sample" skipped)" "counted in each log's line at its end")"
  echo "job end:"
  job_ends "$name"
  host_summary "$name" "$logs"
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
  echo "  with a journal header:           $(compare "$title: documents with a journal header" "$(solr_count "$exchange_collection" "BackupJobId:$job AND JournalHeader:*")" "$(want "$sample" withJournalHeader)" "a journal mailbox's journal reports")"
  echo "  with a compliance Bcc:           $(compare "$title: documents with a compliance Bcc" "$(solr_count "$exchange_collection" "BackupJobId:$job AND BccComplianceSMTP:*")" "$(want "$sample" withComplianceBcc)" "a journal mailbox's reports that name a recipient no header shows")"
  echo "  with a Bcc:                      $(compare "$title: documents with a Bcc" "$(solr_count "$exchange_collection" "BackupJobId:$job AND BccSMTP:*")" "$(want "$sample" withBcc)" "a user mailbox's messages with a Bcc; a journal mailbox indexes none")"
  judge "$title" "$name"
}
exchange_summary exchange "$exchange" "user mailboxes"
exchange_summary journal "$journal" "journal mailbox"

finish
