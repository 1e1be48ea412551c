#!/usr/bin/env bash
# Runs the library's main job on this machine: builds what is missing,
# starts the loopback index gateway and a local SolrCloud (the file-system
# sample's metainfo records indexed first, and the Exchange collection),
# plays the sample file-system backup job (samples/fs-backup/job) and the
# sample Exchange backup job (samples/exchange-backup/job, with the world
# file beside it) through the host with a data root of its own under a
# temporary directory, and prints a short summary. Everything it starts or
# writes outside build/ is removed again, however it ends.
# HOST_OUTPUT=FILE keeps the host's full output (requests, replies, job ends)
# of both jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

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

echo "== checking the packages the build needs"
bash scripts/install_deps.sh
echo "== building the library and the host programs in build/ (the first build takes a few minutes)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target idxhost idxgateway
step_done "set-up and build:"

work=$(mktemp -d)
gateway_pid=""
cleanup() {
  if [ -n "$gateway_pid" ]; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
  bash scripts/solr_cluster.sh stop "$work/solr"
  rm -rf "$work"
}
trap cleanup EXIT

exchange=samples/exchange-backup
# What the Exchange sample holds, per mailbox: GUID, owner and the number of
# documents of each kind; and the collection its database is in.
expected() {
  python3 - "$exchange/expected.json" "$1" <<'PY'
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
exchange_collection=$(expected collection)
exchange_job=$(expected job)

echo "== starting the local Solr (two nodes on 127.0.0.1): the file-system sample's metainfo"
echo "   records and the Exchange collection [$exchange_collection]"
# The file-system sample's database: its metainfo collection is
# metainfo_<database name>.
database=0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0
metainfo=metainfo_$database
solr_ready=$(bash scripts/solr_cluster.sh start "$work/solr" --watch-pid $$ \
                 --collection "$metainfo:metainfo:2" \
                 --collection "$exchange_collection:exchange:2")
solr_url=$(echo "$solr_ready" | awk '$1 == "ready" { print $2 }')
[ -n "$solr_url" ] || { echo "no local Solr: $solr_ready" >&2; exit 1; }
step_done "Solr start-up:"
bash scripts/solr_cluster.sh post "$work/solr" "$metainfo" samples/fs-backup/metainfo.xml
step_done "metainfo records indexed:"

echo "== starting the loopback index gateway"
build/host/idxgateway --requests "$work/gateway" --port-file "$work/port" \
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

# The file-system sample job's application GUID, as the configuration knows it.
subclient=6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5=501:17
mkdir -p "$work/logs"
echo "== playing the sample file-system job through the host"
fs_status=0
IDXAPP_LOG_DIR="$work/logs" IDXAPP_DEBUG_LEVEL=3 \
build/host/idxhost --config "$work/settings.conf" --solr-url "$solr_url" \
    --subclient "$subclient" --replies "$work/fs.out" \
    play samples/fs-backup/job || fs_status=$?
step_done "file-system job played:"
fs_requests=$(find "$work/gateway" -name '*.xml' | wc -l)

echo "== playing the sample Exchange job through the host (world: $exchange/world.json)"
ex_status=0
IDXAPP_LOG_DIR="$work/logs" IDXAPP_DEBUG_LEVEL=3 \
build/host/idxhost --config "$work/settings.conf" --solr-url "$solr_url" \
    --world "$exchange/world.json" --replies "$work/exchange.out" \
    play "$exchange/job" || ex_status=$?
step_done "Exchange job played:"

# The number of gateway requests of an operation: of the file-system job
# (the first fs_requests received) or of the Exchange job (the rest).
count() {
  find "$work/gateway" -name '*.xml' | sort | awk -v n="$fs_requests" -v which="$1" -v op="-$2.xml" '
    { seq++ } (which == "fs" ? seq <= n : seq > n) && substr($0, length($0) - length(op) + 1) == op { c++ }
    END { print c + 0 }'
}
# The items the request lines of a host output name.
items_played() {
  sed -n 's/^request [0-9]* (playback, action log .*, \([0-9]*\) items): accepted$/\1/p' "$1" |
    awk '{ n += $1 } END { print n + 0 }'
}
committed() { [ "$1" -eq 0 ] && grep -q '^job end: .*: committed$' "$2"; }
solr_count() { bash scripts/solr_cluster.sh count "$work/solr" "$1" "$2"; }
log_count() { cat "$work"/logs/* 2>/dev/null | grep -c "$1" || true; }
all_held=1

echo
echo "== file-system job: samples/fs-backup/job (job 4711)"
logs=$(find samples/fs-backup/job -name 'ActionLog_*.log' | wc -l)
echo "action logs in the job:           $logs"
echo "logs played (collect requests):   $(count fs SubmitCollectRequest)  (one per log: the index gateway indexes a log's items itself)"
echo "items in the logs played:         $(items_played "$work/fs.out")  (as each log's request line names them)"
echo "requests the index gateway received for the job (it records them and answers; it forwards nothing):"
printf '  %-24s %3s  %s\n' SubmitCollectRequest "$(count fs SubmitCollectRequest)" "one per log: the log handed over by path"
printf '  %-24s %3s  %s\n' GetCollectStatus "$(count fs GetCollectStatus)" "status polls, answered 'processed' at the first"
printf '  %-24s %3s  %s\n' DeleteCollectResponse "$(count fs DeleteCollectResponse)" "one per log once it counts as played"
printf '  %-24s %3s  %s\n' InsertNewItems "$(count fs InsertNewItems)" "the job-committed marker, once per committer"
printf '  %-24s %3s  %s\n' UpdateMetadata "$(count fs UpdateMetadata)" "the job end's metadata update"
echo "job end (job type: the backup job's type bits, as its stream gives them):"
grep '^job end:' "$work/fs.out" | sed 's/^/  /' || echo "  none"
replies=$(grep -c '^reply on session' "$work/fs.out" || true)
echo "replies on the requests' sessions: $replies (playback requests are answered through the job end, not on their session)"
grep '^summary:' "$work/fs.out" | sed 's/^summary: /host: /; s/$/  (one request per log and one for the job-commit file)/'
grep '^request .*refused' "$work/fs.out" >&2 || true
echo "Solr ($solr_url, collection $metainfo; the metainfo selects go to Solr itself, not through the gateway):"
echo "  metainfo selects sent/answered:  $(log_count 'Fetching afile info')/$(log_count 'Fetched  afile info')  (the library's archive-file look-ups, counted in its log: every one sent was answered)"
posted=$(grep -c '<doc>' samples/fs-backup/metainfo.xml)
held=$(solr_count "$metainfo" 'IdxInfoType:AFILEID')
echo "  archive-file records held:       $held  (samples/fs-backup/metainfo.xml holds $posted, of earlier jobs)"
echo "  of committed jobs:               $(solr_count "$metainfo" 'IdxInfoType:AFILEID AND IdxIsJobCommitted:true')  (all of them: the earlier jobs were committed)"
echo "  of job 4711:                     $(solr_count "$metainfo" 'JobId:4711')  (job 4711's records are written through the gateway, which does not forward them)"
[ "$held" = "$posted" ] || all_held=0

echo
echo "== Exchange job: $exchange/job (job $exchange_job)"
logs=$(find "$exchange/job" -name 'ActionLog_*.log' | wc -l)
echo "action logs in the job:           $logs"
echo "commands in the logs played:      $(items_played "$work/exchange.out")  (every item added, and one delete, which Exchange playback leaves in the index)"
echo "job end:"
grep '^job end:' "$work/exchange.out" | sed 's/^/  /' || echo "  none"
grep '^summary:' "$work/exchange.out" | sed 's/^summary: /host: /; s/$/  (one request per log and one for the job-commit file)/'
grep '^request .*refused' "$work/exchange.out" >&2 || true
echo "statistics requests after the commit: $(count ex PopulateExchangeIdxStats)  (the web service's PopulateExchangeIdxStats, through the gateway)"
echo "Solr ($solr_url, collection $exchange_collection): documents of job $exchange_job per mailbox, read back from Solr (held/in the sample):"
printf '  %-14s %-38s %8s %8s %8s %8s\n' owner mailbox mailbox folder message stub
total=0
while read -r guid n_mailbox n_folder n_message n_stub owner; do
  lower=$(echo "$guid" | tr 'A-F' 'a-f')
  of_mailbox="BackupJobId:$exchange_job AND OwnerId:\"$lower\""
  h_mailbox=$(solr_count "$exchange_collection" "$of_mailbox AND DocumentType:5")
  h_folder=$(solr_count "$exchange_collection" "$of_mailbox AND DocumentType:4")
  h_message=$(solr_count "$exchange_collection" "$of_mailbox AND DocumentType:2 AND IsStub:0")
  h_stub=$(solr_count "$exchange_collection" "$of_mailbox AND DocumentType:2 AND IsStub:1")
  printf '  %-14s %-38s %8s %8s %8s %8s\n' "${owner//_/ }" "$guid" "$h_mailbox/$n_mailbox" \
      "$h_folder/$n_folder" "$h_message/$n_message" "$h_stub/$n_stub"
  [ "$h_mailbox" = "$n_mailbox" ] && [ "$h_folder" = "$n_folder" ] &&
    [ "$h_message" = "$n_message" ] && [ "$h_stub" = "$n_stub" ] || all_held=0
  total=$((total + h_mailbox + h_folder + h_message + h_stub))
done < <(expected mailboxes)
job_docs=$(solr_count "$exchange_collection" "BackupJobId:$exchange_job")
echo "  all documents of the job:        $job_docs  (the sample carries $(expected documents) items; $total counted by mailbox and kind)"
[ "$job_docs" = "$(expected documents)" ] || all_held=0

echo
echo "time:"
printf '  %s\n' "${timings[@]}"
status=0
if committed "$fs_status" "$work/fs.out"; then
  echo "file-system job: committed"
else
  echo "file-system job: NOT committed (host exit status $fs_status)" >&2
  status=1
fi
if committed "$ex_status" "$work/exchange.out"; then
  echo "Exchange job: committed"
else
  echo "Exchange job: NOT committed (host exit status $ex_status)" >&2
  status=1
fi
if [ "$all_held" -eq 1 ]; then
  echo "Solr holds every record and document the samples carry"
else
  echo "Solr does NOT hold every record and document the samples carry" >&2
  status=1
fi
if [ "$status" -eq 0 ]; then echo "result: both jobs committed"; else echo "result: FAILED" >&2; fi
if [ -n "${HOST_OUTPUT:-}" ]; then
  # After the summary, so a copy that fails loses nothing of it.
  if ! cat "$work/fs.out" "$work/exchange.out" >"$HOST_OUTPUT"; then
    echo "the host's output could not be kept in [$HOST_OUTPUT]" >&2
    status=1
  fi
fi
exit "$status"
