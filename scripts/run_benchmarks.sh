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
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${BENCH_REPETITIONS:-5}
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DIDX_TESTS=OFF -DIDX_BENCH=ON >/dev/null
cmake --build "$build" -j2

load() { cut -d' ' -f1-3 /proc/loadavg; }

output=$(mktemp)
goals=$(mktemp)
trap 'rm -f "$output" "$goals"' EXIT
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  start_load=$(load)
  echo "== $name (load average $start_load)"
  "$program" --benchmark_repetitions="$repetitions" \
      --benchmark_report_aggregates_only=true \
      --benchmark_enable_random_interleaving=true "$@" | tee "$output"
  grep '^goal ' "$output" | sed "s/^goal /$name (load $start_load): /" >>"$goals" || true
done

echo
echo "== goals (load average $(load))"
cat "$goals"
failed=$(grep -c 'NOT MET$' "$goals" || true)
echo "$failed of $(wc -l <"$goals") goals not met"
[ "$failed" -eq 0 ]
