#!/usr/bin/env bash
# Builds the benchmark programs of bench/ (optimised, no tests) and runs
# each; every program ends with a summary that sets our figures beside their
# baselines. BENCH_REPETITIONS sets the repetitions per benchmark (default
# 5; the summary compares medians). The repetitions of a program's
# benchmarks run interleaved in random order, so a change in the machine's
# load falls on ours and on its baseline alike. Extra arguments go to every
# program.
set -euo pipefail
cd "$(dirname "$0")/.."
repetitions=${BENCH_REPETITIONS:-5}
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DIDX_TESTS=OFF -DIDX_BENCH=ON >/dev/null
cmake --build build-bench -j2
for program in build-bench/bench/*_bench; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" --benchmark_repetitions="$repetitions" \
      --benchmark_report_aggregates_only=true \
      --benchmark_enable_random_interleaving=true "$@"
done
