#include "bench/support/peak_memory.h"

#include <malloc.h>

#include "bench/support/process_memory.h"

bool StartPeakMemory() {
  malloc_trim(0);
  return ResetPeak();
}

void ReportPeakMemory(benchmark::State& state) {
  state.counters["peak_rss_kb"] = static_cast<double>(StatusKb("VmHWM"));
}

void MeasurePeakMemory(benchmark::State& state, const std::function<bool()>& work) {
  for (auto _ : state) {
    if (!StartPeakMemory()) {
      state.SkipWithError("cannot reset the peak resident size");
      return;
    }
    if (!work()) {
      state.SkipWithError("the measured work failed");
      return;
    }
    ReportPeakMemory(state);
  }
}
