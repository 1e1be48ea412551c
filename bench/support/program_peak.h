// The peak memory of a program a benchmark starts, for the benchmarks that
// measure idxhost as a person runs it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

// Runs `program` with `args` once, its output, error and peak in files of
// `workDir`; its peak resident size in KiB, or -1 when it failed. The peak
// comes from GNU time (Debian's time package), which starts the program
// from its own small process: a program this large process starts itself
// reports this process's peak as its own when that is the larger (the
// kernel keeps it across the exec).
// With `cpuSeconds`, the program's CPU time (user and system, as GNU time
// gives them to a hundredth of a second) is set there.
long RunForPeakKb(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir, double* cpuSeconds = nullptr);

// Every iteration of `state` runs the program once and sets the counter
// "peak_rss_kb" to its peak, and "cpu_us_per_item" to the program's CPU
// time per item over the runs; a run counts `items` items. A failed run
// skips with `failure`.
void MeasureProgramPeak(benchmark::State& state, const std::string& program,
                        const std::vector<std::string>& args, const std::string& workDir,
                        int64_t items, const char* failure);
