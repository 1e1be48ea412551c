// The peak memory of a piece of a benchmark's work, for the figures that
// must stay flat in the size of the work.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

// Hands what the program has freed back to the system, then sets the peak
// resident size back to the present one: the peak read after a piece of
// work is then that work's, over what the program holds live. False when
// the kernel does not allow the reset.
bool StartPeakMemory();

// Sets the counter "peak_rss_kb" of `state` to the peak resident size since
// StartPeakMemory, in KiB.
void ReportPeakMemory(benchmark::State& state);

// Runs `work` once per iteration of `state` between the two above. A reset
// the kernel refuses, or a `work` that answers false, skips the benchmark
// with an error.
void MeasurePeakMemory(benchmark::State& state, const std::function<bool()>& work);
