// The peak memory of a piece of a benchmark's work, for the figures that
// must stay flat in the size of the work.
//
// The figure to hold flat is the growth: the peak resident size during the
// work over the resident size it started from, once what the program had
// freed was handed back. Memory that earlier runs kept (a leak among them)
// is in the start and so in no run's growth, while memory this run keeps
// grows with its size: an absolute peak would hide a leak under the
// memory kept before.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

// Hands what the program has freed back to the system, notes the resident
// size left, then sets the peak resident size back to it: the peak read
// after a piece of work is then that work's. False when the kernel does not
// allow the reset.
bool StartPeakMemory();

// Sets the counters of `state`, in KiB: "peak_growth_kb", the peak resident
// size since StartPeakMemory over the size noted there, and "peak_rss_kb",
// the peak itself.
void ReportPeakMemory(benchmark::State& state);

// Runs `work` once per iteration of `state` between the two above. A reset
// the kernel refuses, or a `work` that answers false, skips the benchmark
// with an error.
void MeasurePeakMemory(benchmark::State& state, const std::function<bool()>& work);
