#include "bench/support/peak_memory.h"

#include <malloc.h>

#include "bench/support/process_memory.h"

namespace {

// The resident size at the last StartPeakMemory, in KiB.
long g_startKb = 0;

}  // namespace

bool StartPeakMemory() {
  malloc_trim(0);
  g_startKb = StatusKb("VmRSS");
  return ResetPeak();
}

void ReportPeakMemory(benchmark::State& state) {
  const long peakKb = StatusKb("VmHWM");
  state.counters["peak_rss_kb"] = static_cast<double>(peakKb);
  state.counters["peak_growth_kb"] = static_cast<double>(peakKb - g_startKb);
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
