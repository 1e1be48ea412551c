#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on
# its seed corpus (fuzz/corpus/<target>/). FUZZ_SECONDS sets the time per
# target (default 20); naming targets on the command line runs only those.
#
# A sanitizer report, a crash, a time-out or running out of memory fails the
# script, and so does a target whose exit status could not be recorded and
# read back (a full TMPDIR): it prints the report and the input that caused
# it, and keeps the input under build-fuzz/findings/, printing the command
# that replays it.
set -euo pipefail
# A relative TMPDIR is the caller's, not the project's folder's, which the
# script works from.
case ${TMPDIR:-} in
  "" | /*) ;;
  *) export TMPDIR="$PWD/$TMPDIR" ;;
esac
cd "$(dirname "$0")/.."

# The fuzz targets, one per line: fuzz/<target>.cpp with its seeds in
# fuzz/corpus/<target>/.
TARGETS=(
  xml_message_fuzzer
  action_log_fuzzer
  browse_request_fuzzer
  job_commit_fuzzer
  reply_reader_fuzzer
  refused_documents_fuzzer
  world_file_fuzzer
)

source scripts/lib/settings.sh
fuzz_settings
# The longest input of a target. The world-file reader takes files of up
# to 64 MiB, whose one key can be far longer than any message may show:
# its inputs may be longer, and it starts from one such key besides its
# seeds (written here, not kept in the corpus).
max_len() { if [ "$1" = world_file_fuzzer ]; then echo 4194304; else echo 65536; fi; }
long_key_seed() {
  printf '{"jobs": [{"jobId": 1, "'
  head -c 1048576 /dev/zero | tr '\0' k
  printf '": [[[[[[[[[[[[1]]]]]]]]]]]]}]}'
}
if [ $# -gt 0 ]; then TARGETS=("$@"); fi

# The targets' work folders, in a temporary folder made before anything
# is built: one that cannot be made stops the script here.
runs=$(mktemp -d) || {
  echo "run_fuzzers.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
       "as mktemp says above: nothing built or run" >&2
  exit 2
}
trap 'rm -rf "$runs"' EXIT
# One run at a time builds into build-fuzz (test_all.sh's run holds it
# for the fuzzing it runs).
source scripts/lib/folder_lock.sh
take_build_folder build-fuzz "nothing built or run" || exit 2

echo "building the fuzz targets (clang, build-fuzz/)"
# Line tables are all that a report needs.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DIDX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${TARGETS[@]}"

# Fuzzes NAME for the set time in its own work folder under $runs, whose
# output and status its report reads.
fuzz_target() {
  local name=$1 work=$runs/$1 status=0
  mkdir "$work" "$work/corpus" "$work/artifacts" "$work/tmp"
  cp -r "fuzz/corpus/$name/." "$work/corpus/" 2>/dev/null || true
  [ "$name" != world_file_fuzzer ] || long_key_seed >"$work/corpus/long_key.json"
  # The target's temporary files (its data root) go under the work folder, so
  # removing that removes them too, even when a finding, a time-out or a
  # signal ended the target before it could clean up.
  TMPDIR="$work/tmp" "build-fuzz/fuzz/$name" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
      "$work/corpus" >"$work/output" 2>&1 || status=$?
  echo "$status" >"$work/status"
}

# What NAME's run found: its figures, or its report and the input that
# caused it, kept under $findings. Fails when the run found something, and
# when its status or its output cannot be read back: only a status of 0
# and an output without a report pass.
report_target() {
  local name=$1 work=$runs/$1 status reported=0 first input kept
  status=$(cat "$work/status" 2>/dev/null) || status=""
  grep -qE 'runtime error:|==[0-9]+== ?ERROR|^SUMMARY: ' "$work/output" 2>/dev/null || reported=$?
  if [ "$status" = 0 ] && [ "$reported" -eq 1 ]; then
    echo "fuzzed $name for ${seconds}s"
    # The last status line: executions, coverage, speed.
    grep -E '^#[0-9]+' "$work/output" | tail -n 1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/output" || true
    return 0
  fi
  if [ -z "$status" ]; then
    echo "FAILED: $name (its exit status could not be recorded in [$work]); its report:"
  else
    echo "FAILED: $name (exit status $status); its report:"
  fi
  # From the first report line on; the lines before are the fuzzer's progress.
  # (No pipe into head here: under pipefail the writer's SIGPIPE would end
  # the script before it keeps the input.)
  first=$(grep -nE -m 1 'runtime error:|==[0-9]+== ?ERROR' "$work/output" 2>/dev/null | cut -d: -f1 || true)
  sed -n "${first:-1},+199p" "$work/output" 2>/dev/null || echo "(no output of $name could be read)"
  for input in "$work"/artifacts/*; do
    [ -f "$input" ] || continue
    kept="$findings/$name-$(basename "$input")"
    if cp "$input" "$kept"; then
      echo "the input that caused it ($(stat -c %s "$input") bytes), replayed by:"
      echo "  $(printf '%q ' "$PWD/build-fuzz/fuzz/$name" "$kept")"
    else
      echo "the input that caused it ($(stat -c %s "$input") bytes; it could not be kept as $kept):"
    fi
    head -c 640 "$input" | od -A d -c
  done
  return 1
}

findings=$PWD/build-fuzz/findings
mkdir -p "$findings"
# Each target fuzzes on a processor of its own, as many at once as nproc
# says: the time each one gets is the same as one after another. Whether a
# target failed is read from what it recorded (report_target), never from
# `wait`, whose last call keeps no status.
slots=$(nproc)
echo "fuzzing ${#TARGETS[@]} targets for ${seconds}s each, $slots at once"
running=0
for name in "${TARGETS[@]}"; do
  fuzz_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
failed=()
for name in "${TARGETS[@]}"; do
  report_target "$name" || failed+=("$name")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
