#!/usr/bin/env bash
# Builds the libraries and runs every test; any failure fails the script:
#   1. the suite through ctest (build/), but for the tests labelled "solr";
#   2. the benchmark goals that the machine's load does not move, on an
#      optimised build of the programs that count their work
#      (build-bench/, scripts/run_counted_goals.sh): a goal not met fails;
#   3. the suite again built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/), the tests labelled "solr"
#      included, against a local SolrCloud that ctest starts once and stops
#      at the end; the checks of our scripts (label "script") are left out;
#   4. the suite again built with ThreadSanitizer (build-tsan/), but for the
#      tests labelled "solr" or "script";
#   5. each fuzz target for a short, bounded time.
# Each test runs where it can catch what no other run does: a check of a
# script runs the same scripts whatever the build, so it runs once (1.);
# a test against Solr catches under the sanitizers all that it catches
# without them, so it runs once, there (3.); every other test runs in
# each of the three builds.
# A sanitizer report fails the test that made it, also when a program the
# test runs makes it: the sanitized builds give the sanitizers an exit
# status no program uses (tests/CMakeLists.txt sets it for every test), so
# a test that expects a program to fail cannot pass on a report. Every test
# program also runs its tests twice in one process (--gtest_repeat=2,
# scripts/run_programs_twice.sh), so a test that passes only in a fresh
# process shows. The suite checks this wiring itself (the CiWiring tests).
# IDX_SKIP_SOLR=1 skips the tests against Solr; without it they fail when
# the local Solr cannot run.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests and the scripts below make their temporary files in TMPDIR: one
# where none can be made stops the run here, before anything is installed
# or built.
probe=$(mktemp -d) || {
  echo "test_all.sh: no temporary folder can be made in [${TMPDIR:-/tmp}] (TMPDIR)," \
       "as mktemp says above: nothing installed or built" >&2
  exit 2
}
rmdir "$probe"
# Whatever ends the run, no local Solr of ours outlives it: the run's
# cluster and the main-job Solrs of each suite. Every folder is tried. One
# the launcher refuses as none of its own (a leftover without its mark) is
# left as it is and named, and fails no run: nothing of ours runs there. A
# Solr of ours that does not stop fails the run, as it outlives it.
stop_local_solrs() {
  local status=$? state stopped
  for state in build{,-asan}/{solr-cluster,main-job-solr-*}; do
    stopped=0
    bash scripts/solr_cluster.sh stop "$state" || stopped=$?
    case $stopped in
      0) ;;
      3) echo "test_all.sh: [$state] is left as it is (see above)" >&2 ;;
      *)
        echo "test_all.sh: the local Solr of [$state] could not be stopped (see above)" >&2
        [ "$status" -ne 0 ] || status=1
        ;;
    esac
  done
  exit "$status"
}
trap stop_local_solrs EXIT
bash scripts/install_deps.sh
jobs=$(nproc)
started=$SECONDS
step_done() { echo "== $1 done after $((SECONDS - started))s"; }
# Line tables are all that a test's or a sanitizer's report needs; full
# debug information would take several gigabytes over the three builds,
# more than a small machine has free.
lean=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

cmake -S . -B build "${lean[@]}"
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600 -LE solr)
step_done "the suite"
bash scripts/run_programs_twice.sh build/tests
step_done "the test programs run twice"

# The benchmarks' goals that the machine's load does not move (counted
# instructions, allocations and locks per item), on an optimised build of
# the counted programs alone: a regression of one fails the run. The timed
# goals are left to scripts/run_benchmarks.sh.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DIDX_TESTS=OFF -DIDX_BENCH=ON
counted=$(bash scripts/run_counted_goals.sh --programs)
cmake --build build-bench -j"$jobs" --target $counted
bash scripts/run_counted_goals.sh build-bench
step_done "the counted benchmark goals"

# Leaks count as reports too; a report stops the test (the options are set
# for ctest's runs by the build itself).
cmake -S . -B build-asan "${lean[@]}" -DIDX_SANITIZE=ON -DIDX_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600 -LE script)
step_done "the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
# A sanitizer build is worth keeping only for a failure's sake.
rm -rf build-asan

# Every suite, not a list of those thought to start threads: a pool the
# library starts out of sight of a test's source (a handler's own pool, the
# HTTP code beside a test server) is run under it all the same. The tests
# labelled "solr" are left out, as they need a Solr (this run starts none),
# and so are the checks of our scripts; a ctest check holds this line to
# that (CiWiring).
cmake -S . -B build-tsan "${lean[@]}" -DIDX_TSAN=ON -DIDX_BENCH=OFF
cmake --build build-tsan -j"$jobs"
(cd build-tsan && ctest --output-on-failure -j"$jobs" --timeout 600 -LE 'solr|script' --no-tests=error)
step_done "the suite under ThreadSanitizer"
rm -rf build-tsan

bash scripts/run_fuzzers.sh
step_done "fuzzing"
