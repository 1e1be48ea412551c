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
# Valgrind's callgrind (package valgrind), as scripts/run_counted_goals.sh
# runs them for CI: they run only the stretches they count, each once, and
# print the instructions per item of our paths beside their anchors and
# the allocations and locks per item against their bounds. Those figures
# do not move with the machine's load, so their goals sit close to them;
# the timed lines keep goals only where a regression moves them more than
# a load does. Without valgrind each such program's counted goals are
# "not measured; NOT MET".
# BENCH_COUNTED=only skips the timed runs, BENCH_COUNTED=no the counted.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench_goals.sh
source scripts/lib/settings.sh
bench_settings
build=${BENCH_BUILD_DIR:-build-bench}
counted=${BENCH_COUNTED:-yes}
# Made before anything is built: a temporary file that cannot be made
# stops the script here.
goals=$(mktemp) || {
  echo "run_benchmarks.sh: no temporary file can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
       "as mktemp says above: nothing built or run" >&2
  exit 2
}
trap 'rm -f "$goals"' EXIT
# One run at a time builds into the folder (test_all.sh's run holds
# build-bench).
source scripts/lib/folder_lock.sh
take_build_folder "$build" "nothing built or run" || exit 2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DIDX_TESTS=OFF -DIDX_BENCH=ON >/dev/null
cmake --build "$build" -j2

if [ "$counted" != only ]; then
  for program in "$build"/bench/*_bench; do
    [ -x "$program" ] || continue
    bench_run_timed "$program" "$goals" --benchmark_repetitions="$repetitions" \
        --benchmark_report_aggregates_only=true \
        --benchmark_enable_random_interleaving=true "$@"
  done
fi
[ "$counted" = no ] || bench_run_counted "$build" "$goals" "$@"
bench_report_goals "$goals"
