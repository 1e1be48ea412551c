#!/usr/bin/env bash
# Builds the libraries and runs every test: the unit tests through ctest,
# then each fuzz target for a short, bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)
bash scripts/run_fuzzers.sh
