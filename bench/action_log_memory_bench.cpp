// Peak memory while reading an action log: 100,000 messages beside 1,000.
// A reader that holds nothing per message read shows the same peak for both.
// The figure is the growth of the bytes the allocator holds during the read
// over those it held before it (support/peak_memory.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "bench/support/peak_memory.h"
#include "platform/message/action_log.h"

namespace {

constexpr size_t kMessages = 100000;

const std::string& LogPath() {
  static BenchDir dir;  // removed at exit
  static const std::string path = [] {
    std::string p = dir.File("memory.log");
    WriteSampleLog(p, kMessages);
    return p;
  }();
  return path;
}

// Reads the first `count` messages; the counters are the peak resident size
// meanwhile and the growth of the bytes held over the start, in KiB.
void ReadAndMeasure(benchmark::State& state, size_t count) {
  const std::string& path = LogPath();
  MeasurePeakMemory(state, [&] {
    LxMessageBaseFileHandler reader(path);
    std::unique_ptr<LxMessageBase> msg;
    for (size_t i = 0; i < count; ++i) {
      if (reader.GetObjectFromFile(msg) != 0) return false;
    }
    return true;
  });
}

void BM_MemoryRead100000(benchmark::State& state) { ReadAndMeasure(state, kMessages); }
void BM_MemoryRead1000(benchmark::State& state) { ReadAndMeasure(state, 1000); }

BENCHMARK(BM_MemoryRead1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryRead100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"memory: reading 100,000 vs 1,000 messages", "BM_MemoryRead100000", "BM_MemoryRead1000",
        "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
