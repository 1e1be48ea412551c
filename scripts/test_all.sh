#!/usr/bin/env bash
# Builds the libraries and runs every test; any failure fails the script:
#   1. the whole suite through ctest (build/), the tests labelled "solr"
#      against a local SolrCloud that ctest starts once and stops at the end;
#   2. the whole suite again built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/), its "solr" tests against a
#      SolrCloud of their own;
#   3. the tests of the code that shares state between threads (the pools,
#      locks and logs, job commit, the caches, the restore caches and
#      vectors, the kept connections and sessions, live update and its idle
#      sweep, the retention walk, the database manager, the Solr client's
#      batches in flight) built with ThreadSanitizer (build-tsan/);
#   4. each fuzz target for a short, bounded time.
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
# Whatever ends the run, no local Solr outlives it.
trap 'for dir in build build-asan; do bash scripts/solr_cluster.sh stop "$dir/solr-cluster"; done' EXIT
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
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)
step_done "the suite"
bash scripts/run_programs_twice.sh build/tests
step_done "the test programs run twice"

# Leaks count as reports too; a report stops the test (the options are set
# for ctest's runs by the build itself).
cmake -S . -B build-asan "${lean[@]}" -DIDX_SANITIZE=ON -DIDX_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600)
step_done "the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
# A sanitizer build is worth keeping only for a failure's sake.
rm -rf build-asan

# The test programs and suites of the code that shares state between
# threads (tests/tsan_tests.txt; a ctest check fails when a suite that
# starts threads is missing from it). A suite that no longer matches any
# test fails the script rather than dropping out of the run unnoticed.
# None of them talks to Solr, so this run starts none (-LE solr).
tsan_list() { sed -e 's/#.*//' tests/tsan_tests.txt | awk -v kind="$1" '$1 == kind { print $2 }'; }
mapfile -t tsan_programs < <(tsan_list program)
mapfile -t tsan_suites < <(tsan_list suite)
[ "${#tsan_programs[@]}" -gt 0 ] && [ "${#tsan_suites[@]}" -gt 0 ] ||
  { echo "tests/tsan_tests.txt names no program or no suite" >&2; exit 1; }
suite_regex() { echo "(^|/)($1)\\."; }
cmake -S . -B build-tsan "${lean[@]}" -DIDX_TSAN=ON -DIDX_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target "${tsan_programs[@]}"
for suite in "${tsan_suites[@]}"; do
  listed=$(cd build-tsan && ctest -N -LE solr -R "$(suite_regex "$suite")")
  [[ $listed == *"Total Tests: "[1-9]* ]] ||
    { echo "no test of the suite $suite is in build-tsan" >&2; exit 1; }
done
(cd build-tsan && ctest --output-on-failure -j"$jobs" --timeout 600 -LE solr \
                        -R "$(suite_regex "$(IFS='|'; echo "${tsan_suites[*]}")")")
step_done "the thread-sharing tests under ThreadSanitizer"
rm -rf build-tsan

bash scripts/run_fuzzers.sh
step_done "fuzzing"
