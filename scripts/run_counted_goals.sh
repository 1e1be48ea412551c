#!/usr/bin/env bash
# Runs every goal of bench/ that the machine's load does not move: the
# programs with a counted run (scripts/bench_goals.sh names them), each
# once under Valgrind's callgrind, whose summaries give the instructions
# per item of our paths beside their anchors and the allocations and locks
# per item against their bounds; then the programs with peak-memory goals
# in bytes the allocator holds, each once for those goals alone. Fails
# when a goal is not met, when a program is not built or fails, or when
# nothing was measured.
# CI runs it on a Release build (scripts/test_all.sh); a few minutes.
#   run_counted_goals.sh <build directory> [arguments for every program]
#   run_counted_goals.sh --programs      the names of the programs it runs
set -euo pipefail
source "$(dirname "$0")/bench_goals.sh"
if [ "${1:-}" = --programs ]; then
  { bench_counted_programs; bench_peak_memory_programs; } | sort -u
  exit 0
fi
build=${1:?usage: run_counted_goals.sh <build directory> [arguments] | --programs}
shift
[ -d "$build/bench" ] || { echo "no benchmark programs in $build/bench" >&2; exit 2; }
goals=$(mktemp) || {
  echo "run_counted_goals.sh: no temporary file can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
       "as mktemp says above: no program run" >&2
  exit 2
}
trap 'rm -f "$goals"' EXIT
bench_run_counted "$build" "$goals" "$@"
bench_run_peak_memory "$build" "$goals" "$@"
bench_report_goals "$goals"
