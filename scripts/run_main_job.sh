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
# what happened; its last line is the verdict. Everything it starts or
# writes outside build/ is removed again when it ends (a SIGKILL excepted:
# see the README).
#
# Environment:
#   HOST_OUTPUT=FILE      keeps the host's full output (requests, replies,
#                         job ends) of the three jobs in FILE
#   KEEP_SOLR=1           leaves the local Solr running at the end, with the
#                         documents, and prints its URL and how to stop it
#   IDX_MAIN_JOB_SAMPLES=DIR  plays the samples under DIR (default samples/)
#   IDX_MAIN_JOB_BUILD=DIR    uses the programs already built in DIR:
#                         nothing is installed or built
set -euo pipefail
cd "$(dirname "$0")/.."

samples=${IDX_MAIN_JOB_SAMPLES:-samples}
build=${IDX_MAIN_JOB_BUILD:-build}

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

if [ -z "${IDX_MAIN_JOB_BUILD:-}" ]; then
  echo "== checking the packages the build needs"
  bash scripts/install_deps.sh
  echo "== building the library and the host programs in build/ (the first build takes a few minutes)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target idxhost idxgateway
else
  echo "== using the programs built in $build"
fi
for program in idxhost idxgateway; do
  [ -x "$build/host/$program" ] || { echo "no $build/host/$program" >&2; exit 1; }
done
step_done "set-up and build:"

work=$(mktemp -d)
solr_dir=$work/solr
[ -z "${KEEP_SOLR:-}" ] || solr_dir=$(mktemp -d)
gateway_pid=""
cleanup() {
  if [ -n "$gateway_pid" ]; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
  [ -n "${KEEP_SOLR:-}" ] || bash scripts/solr_cluster.sh stop "$solr_dir"
  rm -rf "$work"
}
trap cleanup EXIT

fs_sample=$samples/fs-backup
exchange=$samples/exchange-backup
journal=$samples/exchange-backup/journal
# A figure of a sample's expected.json: the collection, the job, the number
# of documents, or per mailbox its GUID, owner and documents of each kind.
expected() {
  python3 - "$1/expected.json" "$2" <<'PY'
import json, sys
expected = json.load(open(sys.argv[1]))
if sys.argv[2] == "collection":
    print(expected["collection"])
elif sys.argv[2] == "job":
    print(expected["jobId"])
elif sys.argv[2] == "documents":
    print(expected["documents"])
else:
    for mailbox in expected["mailboxes"]:
        d = mailbox["documents"]
        print(mailbox["guid"], d["mailbox"], d["folder"], d["message"], d["stub"],
              mailbox["owner"].replace(" ", "_"))
PY
}
exchange_collection=$(expected "$exchange" collection)
[ "$(expected "$journal" collection)" = "$exchange_collection" ] ||
  { echo "the Exchange samples name two collections" >&2; exit 1; }

echo "== starting the local Solr (two nodes on 127.0.0.1): the file-system sample's metainfo"
echo "   records and the Exchange collection [$exchange_collection]"
# The file-system sample's database: its metainfo collection is
# metainfo_<database name>.
database=0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0
metainfo=metainfo_$database
watch=(--watch-pid $$)
[ -z "${KEEP_SOLR:-}" ] || watch=()
solr_ready=$(bash scripts/solr_cluster.sh start "$solr_dir" "${watch[@]}" \
                 --collection "$metainfo:metainfo:2" \
                 --collection "$exchange_collection:exchange:2")
solr_url=$(echo "$solr_ready" | awk '$1 == "ready" { print $2 }')
[ -n "$solr_url" ] || { echo "no local Solr: $solr_ready" >&2; exit 1; }
step_done "Solr start-up:"
bash scripts/solr_cluster.sh post "$solr_dir" "$metainfo" "$fs_sample/metainfo.xml"
step_done "metainfo records indexed:"

echo "== starting the loopback index gateway"
"$build/host/idxgateway" --requests "$work/gateway" --port-file "$work/port" \
    >"$work/gateway.log" 2>&1 &
gateway_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  kill -0 "$gateway_pid" 2>/dev/null || { cat "$work/gateway.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/port" ] || { echo "the index gateway did not start" >&2; exit 1; }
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
solr_count() { bash scripts/solr_cluster.sh count "$solr_dir" "$1" "$2"; }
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
committed() {
  [ "$(cat "$work/$1.status")" -eq 0 ] && grep -q '^job end: .*: committed$' "$work/$1.out"
}
all_held=1
verdicts=()

echo
echo "== file-system job: $fs_sample/job (job 4711)"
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
echo "action logs in the job:           $logs"
echo "logs handed to the gateway:       $(note "$handed" "$logs" "every log of the job: the gateway indexes a log's items itself" "of $logs")"
echo "logs it finished, recorded played: $(note "$finished" "$logs" "every log of the job" "of $logs")"
echo "items in the logs handed over:    $items  (as the host counted them reading each log)"
echo "requests the index gateway received for the job (it records them and answers; it forwards nothing):"
per_log() { note "$1" "$logs" "one per log" "for $logs logs"; }
printf '  %-24s %s\n' SubmitCollectRequest "$(per_log "$handed")"
printf '  %-24s %s\n' GetCollectStatus "$(count fs GetCollectStatus)  (status polls, answered 'processed' at the first)"
printf '  %-24s %s\n' DeleteCollectResponse "$(per_log "$finished")"
printf '  %-24s %s\n' InsertNewItems "$(count fs InsertNewItems)  (the job-committed marker, once per committer)"
printf '  %-24s %s\n' UpdateMetadata "$(count fs UpdateMetadata)  (the job end's metadata update)"
echo "job end (job type: the backup job's type bits, as its stream gives them):"
job_ends fs
replies=$(grep -c '^reply on session' "$work/fs.out" 2>/dev/null || true)
echo "replies on the requests' sessions: $(note "${replies:-0}" 0 "playback requests are answered through the job end, not on their session" "playback requests are answered through the job end: these came besides")"
host_summary fs "$logs"
sent=$(log_count 4711 'Fetching afile info')
answered=$(log_count 4711 'Fetched  afile info')
echo "Solr ($solr_url, collection $metainfo; the metainfo selects go to Solr itself, not through the gateway):"
echo "  metainfo selects sent/answered:  $(note "$sent/$answered" "$sent/$sent" "the library's archive-file look-ups, counted in its log: every one sent was answered" "the library's archive-file look-ups, counted in its log: $((sent - answered)) unanswered")"
posted=$(grep -c '<doc>' "$fs_sample/metainfo.xml")
held=$(solr_count "$metainfo" 'IdxInfoType:AFILEID')
held_committed=$(solr_count "$metainfo" 'IdxInfoType:AFILEID AND IdxIsJobCommitted:true')
of_job=$(solr_count "$metainfo" 'JobId:4711')
echo "  archive-file records held:       $(note "$held" "$posted" "all $posted of $fs_sample/metainfo.xml, of earlier jobs" "$fs_sample/metainfo.xml holds $posted, of earlier jobs")"
echo "  of committed jobs:               $(note "$held_committed" "$held" "all of them: the earlier jobs were committed" "of $held")"
echo "  of job 4711:                     $(note "$of_job" 0 "none: job 4711's records are written through the gateway, which does not forward them" "written by someone other than the gateway")"
[ "$held" = "$posted" ] || all_held=0
if committed fs; then verdicts+=("file-system job: committed"); else
  verdicts+=("file-system job: NOT committed (host exit status $(cat "$work/fs.status"))"); fi

# The summary of an Exchange job: NAME, sample directory, what it holds.
exchange_summary() {
  local name=$1 sample=$2 what=$3 job logs played=0 failed=0 added=0 skipped=0 reports=0
  job=$(expected "$sample" job)
  echo
  echo "== Exchange job: $sample/job (job $job, $what)"
  logs=$(find "$sample/job" -name 'ActionLog_*.log' | wc -l)
  echo "action logs in the job:           $logs"
  echo "each log, as the library's job log accounts for it (items played and skipped are its own counts):"
  local log path outcome n_added n_skipped timing
  while read -r log; do
    path=${log#"$sample/job/"}
    timing=$(log_lines "$job" "in Playing the Log File [" | grep -F "/$path]" | tail -n 1 || true)
    n_added=$(echo "$timing" | sed -n 's/.*Took \[[0-9.]*\] secs \(for\|for adding\) \[\([0-9]*\)\] items.*/\2/p')
    n_skipped=$(echo "$timing" | sed -n 's/.*skipped\[\([0-9]*\)\] items.*/\1/p')
    n_added=${n_added:-0}
    n_skipped=${n_skipped:-0}
    if log_lines "$job" "Error while playing log [" | grep -qF "/$path]"; then
      outcome=FAILED
      failed=$((failed + 1))
    elif [ -n "$timing" ]; then
      outcome=played
      played=$((played + 1))
      added=$((added + n_added))
      skipped=$((skipped + n_skipped))
    else
      outcome="not played"
    fi
    printf '  %-36s %-10s %5s items %5s skipped\n' "$path" "$outcome" "$n_added" "$n_skipped"
  done < <(find "$sample/job" -name 'ActionLog_*.log' | sort)
  echo "logs played:                      $(note "$played" "$logs" "every log of the job" "of $logs: $failed failed, $((logs - played - failed)) not played")"
  echo "items of the logs played:         $added, skipped: $(note "$skipped" 0 "none; a delete command counts as an item" "the library skipped these items")"
  echo "job end:"
  job_ends "$name"
  host_summary "$name" "$logs"
  echo "statistics requests after the commit: $(count "$name" PopulateExchangeIdxStats)  (the web service's PopulateExchangeIdxStats, through the gateway)"
  echo "Solr ($solr_url, collection $exchange_collection): documents of job $job per mailbox, read back from Solr (held/in the sample):"
  printf '  %-16s %-38s %8s %8s %8s %8s\n' owner mailbox mailbox folder message stub
  local total=0 guid n_mailbox n_folder n_message n_stub owner lower of_mailbox
  local h_mailbox h_folder h_message h_stub
  while read -r guid n_mailbox n_folder n_message n_stub owner; do
    lower=$(echo "$guid" | tr 'A-F' 'a-f')
    of_mailbox="BackupJobId:$job AND OwnerId:\"$lower\""
    h_mailbox=$(solr_count "$exchange_collection" "$of_mailbox AND DocumentType:5")
    h_folder=$(solr_count "$exchange_collection" "$of_mailbox AND DocumentType:4")
    h_message=$(solr_count "$exchange_collection" "$of_mailbox AND DocumentType:2 AND IsStub:0")
    h_stub=$(solr_count "$exchange_collection" "$of_mailbox AND DocumentType:2 AND IsStub:1")
    printf '  %-16s %-38s %8s %8s %8s %8s\n' "${owner//_/ }" "$guid" "$h_mailbox/$n_mailbox" \
        "$h_folder/$n_folder" "$h_message/$n_message" "$h_stub/$n_stub"
    [ "$h_mailbox" = "$n_mailbox" ] && [ "$h_folder" = "$n_folder" ] &&
      [ "$h_message" = "$n_message" ] && [ "$h_stub" = "$n_stub" ] || all_held=0
    total=$((total + h_mailbox + h_folder + h_message + h_stub))
    reports=$((reports + n_message))
  done < <(expected "$sample" mailboxes)
  local job_docs want
  job_docs=$(solr_count "$exchange_collection" "BackupJobId:$job")
  want=$(expected "$sample" documents)
  echo "  all documents of the job:        $(note "$job_docs" "$want" "all $want the sample carries; $total counted by mailbox and kind" "the sample carries $want; $total counted by mailbox and kind")"
  [ "$job_docs" = "$want" ] || all_held=0
  if [ "$name" = journal ]; then
    local header compliance bcc
    header=$(solr_count "$exchange_collection" "BackupJobId:$job AND JournalHeader:*")
    compliance=$(solr_count "$exchange_collection" "BackupJobId:$job AND BccComplianceSMTP:*")
    bcc=$(solr_count "$exchange_collection" "BackupJobId:$job AND BccSMTP:*")
    echo "  with a journal header:           $(note "$header" "$reports" "every journal report of the sample" "the sample has $reports journal reports")"
    echo "  with a compliance Bcc:           $compliance  (the reports that name a recipient no header shows)"
    echo "  with a Bcc:                      $(note "$bcc" 0 "none: a journal mailbox does not index the Bcc" "a journal mailbox should index none")"
    [ "$header" = "$reports" ] && [ "$compliance" -gt 0 ] && [ "$bcc" = 0 ] || all_held=0
  fi
  if committed "$name"; then verdicts+=("Exchange job $job ($what): committed"); else
    verdicts+=("Exchange job $job ($what): NOT committed (host exit status $(cat "$work/$name.status"))"); fi
}
exchange_summary exchange "$exchange" "user mailboxes"
exchange_summary journal "$journal" "journal mailbox"

echo
echo "time:"
printf '  %s\n' "${timings[@]}"
kept=1
if [ -n "${HOST_OUTPUT:-}" ]; then
  if cat "$work/fs.out" "$work/exchange.out" "$work/journal.out" >"$HOST_OUTPUT"; then
    echo "the host's output of the three jobs is kept in [$HOST_OUTPUT]"
  else
    echo "the host's output could NOT be kept in [$HOST_OUTPUT]"
    kept=0
  fi
fi
if [ -n "${KEEP_SOLR:-}" ]; then
  echo "the local Solr keeps running: $solr_url (stop it with: bash scripts/solr_cluster.sh stop $solr_dir)"
fi
printf '%s\n' "${verdicts[@]}"
if [ "$all_held" -eq 1 ]; then
  echo "Solr holds every record and document the samples carry"
else
  echo "Solr does NOT hold every record and document the samples carry"
fi
if [ "$all_held" -eq 1 ] && [ "$kept" -eq 1 ] &&
   ! printf '%s\n' "${verdicts[@]}" | grep -q 'NOT committed'; then
  echo "result: all three jobs committed and Solr holds what the samples carry"
  exit 0
fi
echo "result: FAILED"
exit 1
