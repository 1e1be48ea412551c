// The peak memory of a piece of a benchmark's work, for the figures that
// must stay flat in the size of the work.
//
// The figure to hold flat is the growth: the most bytes the C allocator
// held at once during the work over what it held as the work started
// (support/heap_count.h, which the programs using this link, says why not
// the resident size). Memory that earlier runs kept (a leak among them) is
// in the start and so in no run's growth, while memory this run keeps
// grows with its size: an absolute peak would hide a leak under the
// memory kept before.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

// Hands what the program has freed back to the system and sets the peak
// resident size back to the present one, so that the peak read after a
// piece of work is that work's; then starts counting the bytes held. False
// when the kernel does not allow the reset.
bool StartPeakMemory();

// Sets the counters of `state`, in KiB: "peak_growth_kb", the most bytes
// held at once since StartPeakMemory over those held there, and
// "peak_rss_kb", the peak resident size since then (a figure: it moves
// with what earlier work left in the allocator).
void ReportPeakMemory(benchmark::State& state);

// Runs `work` once per iteration of `state` between the two above. A reset
// the kernel refuses, or a `work` that answers false, skips the benchmark
// with an error.
void MeasurePeakMemory(benchmark::State& state, const std::function<bool()>& work);
