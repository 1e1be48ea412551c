#!/usr/bin/env bash
# Runs the library's main job on this machine: builds what is missing,
# starts the loopback index gateway and a local SolrCloud (the sample's
# metainfo records indexed first), plays the sample file-system backup job
# (samples/fs-backup/job) through the host with a data root of its own under
# a temporary directory, and prints a short summary. Everything it starts or
# writes outside build/ is removed again, however it ends.
# HOST_OUTPUT=FILE keeps the host's full output (requests, replies, job ends).
set -euo pipefail
cd "$(dirname "$0")/.."

# Seconds spent in each step, for the closing lines.
timings=()
step_started=$(date +%s.%N)
step_done() {
  local now
  now=$(date +%s.%N)
  timings+=("$(awk -v name="$1" -v from="$step_started" -v to="$now" \
                   'BEGIN { printf "%-26s %6.1f s", name, to - from }')")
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

echo "== starting the local Solr (two nodes on 127.0.0.1) and indexing the sample's metainfo records"
# The sample's database: its metainfo collection is metainfo_<database name>.
database=0b1c2d3e-4f50-4162-8374-a5b6c7d8e9f0
metainfo=metainfo_$database
solr_ready=$(bash scripts/solr_cluster.sh start "$work/solr" --watch-pid $$ \
                 --collection "$metainfo:metainfo:2")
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
INDEXSERVER_WEBSERVER_URL=http://127.0.0.1:$port/SearchSvc
INDEXSERVER_SERVICE_POLL_INTERVAL_MS=200
SETTINGS

# The sample job's application GUID, as the configuration knows it.
subclient=6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5=501:17
echo "== playing the sample job through the host"
status=0
mkdir -p "$work/logs"
IDXAPP_LOG_DIR="$work/logs" IDXAPP_DEBUG_LEVEL=3 \
build/host/idxhost --config "$work/settings.conf" --solr-url "$solr_url" \
    --subclient "$subclient" --replies "$work/host.out" \
    play samples/fs-backup/job || status=$?
step_done "job played:"

count() { find "$work/gateway" -name "*-$1.xml" | wc -l; }
logs=$(find samples/fs-backup/job -name 'ActionLog_*.log' | wc -l)
echo "== main job: sample file-system backup job (samples/fs-backup/job)"
echo "action logs in the job:        $logs"
echo "logs played (collect requests): $(count SubmitCollectRequest)"
# The host names each log's items in its request line.
items=$(sed -n 's/^request [0-9]* (playback, action log .*, \([0-9]*\) items): accepted$/\1/p' \
            "$work/host.out" | awk '{ n += $1 } END { print n + 0 }')
echo "items in the logs played:       $items"
echo "requests the gateway received:"
for op in SubmitCollectRequest GetCollectStatus DeleteCollectResponse InsertNewItems \
          UpdateMetadata select; do
  printf '  %-24s %s\n' "$op" "$(count "$op")"
done
echo "job ends (job type: the backup job's type bits, as its stream gives them):"
grep '^job end:' "$work/host.out" | sed 's/^/  /' || echo "  none"
replies=$(grep -c '^reply on session' "$work/host.out" || true)
# Playback requests are answered through the job end, not on their session.
echo "replies on the requests' sessions: $replies (playback requests expect none)"
grep '^summary:' "$work/host.out" | sed 's/^summary: /host: /'
grep '^request .*refused' "$work/host.out" >&2 || true
echo "Solr ($solr_url, collection $metainfo):"
log_count() { cat "$work"/logs/* 2>/dev/null | grep -c "$1" || true; }
echo "  metainfo selects sent/answered: $(log_count 'Fetching afile info')/$(log_count 'Fetched  afile info')"
solr_count() { bash scripts/solr_cluster.sh count "$work/solr" "$metainfo" "$1"; }
echo "  archive-file records held:      $(solr_count 'IdxInfoType:AFILEID')"
echo "  of committed jobs:              $(solr_count 'IdxInfoType:AFILEID AND IdxIsJobCommitted:true')"
echo "  of job 4711:                    $(solr_count 'JobId:4711')"
echo "time:"
printf '  %s\n' "${timings[@]}"
if [ "$status" -eq 0 ] && grep -q '^job end: .*: committed$' "$work/host.out"; then
  echo "result: job committed"
else
  echo "result: job NOT committed (host exit status $status)" >&2
  [ "$status" -ne 0 ] || status=1
fi
if [ -n "${HOST_OUTPUT:-}" ]; then
  # After the summary, so a copy that fails loses nothing of it.
  if ! cp "$work/host.out" "$HOST_OUTPUT"; then
    echo "the host's output could not be kept in [$HOST_OUTPUT]" >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"
