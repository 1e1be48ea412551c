#!/usr/bin/env bash
# Builds the benchmark programs of bench/ (optimised, no tests) and runs
# each; every program ends with a summary that sets our figures beside their
# baselines. BENCH_REPETITIONS sets the repetitions per benchmark (default
# 5; the summary compares medians). The repetitions of a program's
# benchmarks run interleaved in random order, so a change in the machine's
# load falls on ours and on its baseline alike. Extra arguments go to every
# program. BENCH_BUILD_DIR names the build directory (default build-bench).
#
# The summary lines that are goals (a ratio with the limit it must keep,
# its margin: how far the ratio may still move the wrong way, as a share of
# the limit; then "met" or "NOT MET") are gathered at the end, each after
# the name of its program, with the machine's load average when the program
# started; the script fails when a goal is not met.
#
# Then the programs that count their work run a second time under
# Valgrind's callgrind (package valgrind): they run only the stretches they
# count, each once, and print the instructions per item of our paths beside
# their baselines. Those counts do not move with the machine's load, so
# their goals sit close to the figures; the timed lines keep goals only
# where a regression moves them more than a load does. Without valgrind
# each such program's counted goals are "not measured; NOT MET".
# BENCH_COUNTED=only skips the timed runs, BENCH_COUNTED=no the counted.
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${BENCH_REPETITIONS:-5}
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DIDX_TESTS=OFF -DIDX_BENCH=ON >/dev/null
cmake --build "$build" -j2

load() { cut -d' ' -f1-3 /proc/loadavg; }

# The programs with a counted run.
counted_programs=(solr_client_bench exchange_playback_bench live_update_batch_bench
                  thread_pool_bench)
counted=${BENCH_COUNTED:-yes}

output=$(mktemp)
goals=$(mktemp)
callgrind_out=$(mktemp -d)
trap 'rm -rf "$output" "$goals" "$callgrind_out"' EXIT
for program in "$build"/bench/*_bench; do
  [ "$counted" != only ] || break
  [ -x "$program" ] || continue
  name=$(basename "$program")
  start_load=$(load)
  echo "== $name (load average $start_load)"
  "$program" --benchmark_repetitions="$repetitions" \
      --benchmark_report_aggregates_only=true \
      --benchmark_enable_random_interleaving=true "$@" | tee "$output"
  grep '^goal ' "$output" | sed "s/^goal /$name (load $start_load): /" >>"$goals" || true
done

for name in "${counted_programs[@]}"; do
  [ "$counted" != no ] || break
  program="$build/bench/$name"
  [ -x "$program" ] || continue
  start_load=$(load)
  echo "== $name, counted (load average $start_load)"
  if ! command -v valgrind >/dev/null; then
    echo "goal counted instructions: no valgrind; not measured; NOT MET" | tee "$output"
  else
    # Each program reads its counts back from the dumps callgrind writes.
    out="$callgrind_out/$name"
    IDX_CALLGRIND_OUT="$out" valgrind -q --tool=callgrind --instr-atstart=no \
        --callgrind-out-file="$out" "$program" "$@" | tee "$output"
  fi
  grep '^goal ' "$output" | sed "s/^goal /$name, counted (load $start_load): /" >>"$goals" || true
done

echo
echo "== goals (load average $(load))"
cat "$goals"
failed=$(grep -c 'NOT MET$' "$goals" || true)
echo "$failed of $(wc -l <"$goals") goals not met"
[ "$failed" -eq 0 ]
