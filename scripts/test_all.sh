#!/usr/bin/env bash
# Builds the libraries and runs every test: the unit tests through ctest
# (the tests labelled "solr" against a local SolrCloud that ctest starts
# once and stops at the end), then each fuzz target for a short, bounded
# time.
set -euo pipefail
cd "$(dirname "$0")/.."
# Whatever ends the run, the local Solr does not outlive it.
trap 'bash scripts/solr_cluster.sh stop build/solr-cluster' EXIT
bash scripts/install_deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)
bash scripts/run_fuzzers.sh
