#!/usr/bin/env bash
# Builds the libraries and runs every test: the unit tests through ctest
# (the tests labelled "solr" against a local SolrCloud that ctest starts
# once and stops at the end), the message framework's tests again with the
# sanitizers, then each fuzz target for a short, bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
# Whatever ends the run, the local Solr does not outlive it.
trap 'bash scripts/solr_cluster.sh stop build/solr-cluster' EXIT
bash scripts/install_deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)
# The message framework's tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer: reading outside texts into messages is where
# undefined behaviour has been found before, and it passes silently without
# them.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIDX_SANITIZE=ON -DIDX_BENCH=OFF
cmake --build build-asan -j"$jobs" --target test_platform_message
build-asan/tests/test_platform_message
bash scripts/run_fuzzers.sh
