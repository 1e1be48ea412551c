/*
 * Reports the peak resident size and the peak heap growth of a piece of work as benchmark
 * counters.
 */
#include "bench/support/peak_memory.h"

#include <malloc.h>

#include "bench/support/heap_count.h"
#include "bench/support/process_memory.h"

bool StartPeakMemory() {
  // Hands free heap pages back to the kernel first, so the reset peak starts lower.
  malloc_trim(0);
  if (!ResetPeak()) return false;
  StartHeapCount();
  return true;
}

void ReportPeakMemory(benchmark::State& state) {
  const int64_t grownBytes = StopHeapCount();
  state.counters["peak_rss_kb"] = static_cast<double>(StatusKb("VmHWM"));
  state.counters["peak_growth_kb"] = static_cast<double>(grownBytes) / 1024;
}

void MeasurePeakMemory(benchmark::State& state, const std::function<bool()>& work) {
  for (auto _ : state) {
    if (!StartPeakMemory()) {
      state.SkipWithError("cannot reset the peak resident size");
      return;
    }
    if (!work()) {
      // Otherwise the allocator's entry points would go on counting after the failure.
      StopHeapCount();
      state.SkipWithError("the measured work failed");
      return;
    }
    ReportPeakMemory(state);
  }
}
