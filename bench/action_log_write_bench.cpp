// Writing an action log, beside writing the same records' bytes raw: all of
// them in one write (the least any writer could do), and one write per
// record. Each ends with the file synced to disk. Also the peak memory of
// our writer writing 100,000 records beside 10,000: the figure covers the
// writer alone, since the 256 distinct messages it appends are made once
// for the program and the whole file's bytes of the one-write baseline
// only when that baseline runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "bench/support/peak_memory.h"
#include "platform/base/ur_crc32.h"
#include "platform/message/action_log.h"

namespace {

constexpr size_t kMessages = 100000;
constexpr size_t kFewMessages = 10000;
constexpr size_t kDistinct = 256;

struct Fixture {
  Fixture() : path(dir.File("write.log")) {
    for (size_t n = 0; n < kDistinct; ++n) {
      messages.push_back(SampleCommandList(n));
      std::string xml;
      if (messages.back()->Serialize(xml).IsError()) abort();
      const uint32_t length = static_cast<uint32_t>(xml.size());
      const uint32_t crc = Crc32Of(xml.data(), length);
      std::string record(8, '\0');
      for (int i = 0; i < 4; ++i) {
        record[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        record[4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
      }
      records.push_back(record + xml);
    }
  }
  BenchDir dir;
  std::string path;
  std::vector<std::unique_ptr<LxMessageBase>> messages;
  std::vector<std::string> records;
};

Fixture& Data() {
  static Fixture fixture;  // built once, removed at exit
  return fixture;
}

// The whole file's bytes. Made for each run of the baseline and let go
// after it: kept for the program's life, they would count in the peak
// memory of every writing measured after it.
std::string Bulk() {
  const Fixture& data = Data();
  size_t size = sizeof(kActionLogMagic);
  for (size_t i = 0; i < kMessages; ++i) size += data.records[i % kDistinct].size();
  std::string bytes;
  bytes.reserve(size);
  bytes.assign(kActionLogMagic, sizeof(kActionLogMagic));
  for (size_t i = 0; i < kMessages; ++i) bytes += data.records[i % kDistinct];
  return bytes;
}

// Writes a log of `count` records with our writer; the error met, if any.
const char* WriteOurs(const Fixture& data, size_t count) {
  I2::ActionLogWriter writer;
  if (writer.Open(data.path).IsError()) return "cannot open";
  for (size_t i = 0; i < count; ++i) {
    if (writer.Append(*data.messages[i % kDistinct]).IsError()) return "cannot append";
  }
  return writer.Close().IsError() ? "cannot close" : nullptr;
}

void BM_WriteOurs(benchmark::State& state) {
  Fixture& data = Data();
  int64_t bytes = 0;
  for (auto _ : state) {
    if (const char* error = WriteOurs(data, kMessages)) {
      state.SkipWithError(error);
      break;
    }
    for (size_t i = 0; i < kMessages; ++i) bytes += data.records[i % kDistinct].size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
  state.SetBytesProcessed(bytes);
}

void BM_WriteRaw(benchmark::State& state) {
  Fixture& data = Data();
  int64_t bytes = 0;
  for (auto _ : state) {
    const int fd = open(data.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, kActionLogMagic, sizeof(kActionLogMagic)) < 0) {
      state.SkipWithError("cannot open");
    }
    for (size_t i = 0; i < kMessages; ++i) {
      const std::string& record = data.records[i % kDistinct];
      if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
        state.SkipWithError("cannot write");
        break;
      }
      bytes += record.size();
    }
    if (fsync(fd) != 0) state.SkipWithError("cannot sync");
    close(fd);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
  state.SetBytesProcessed(bytes);
}

void BM_WriteBulk(benchmark::State& state) {
  Fixture& data = Data();
  const std::string bulk = Bulk();
  for (auto _ : state) {
    const int fd = open(data.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) state.SkipWithError("cannot open");
    size_t done = 0;
    while (fd >= 0 && done < bulk.size()) {
      const ssize_t n = write(fd, bulk.data() + done, bulk.size() - done);
      if (n <= 0) {
        state.SkipWithError("cannot write");
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) state.SkipWithError("cannot sync");
    close(fd);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() *
                                               (bulk.size() - sizeof(kActionLogMagic))));
}

void PeakMemory(benchmark::State& state, size_t count) {
  const Fixture& data = Data();
  MeasurePeakMemory(state, [&] { return WriteOurs(data, count) == nullptr; });
}
void BM_PeakMemory100k(benchmark::State& state) { PeakMemory(state, kMessages); }
void BM_PeakMemory10k(benchmark::State& state) { PeakMemory(state, kFewMessages); }

// Before the one-write baseline, whose bytes would stay resident.
BENCHMARK(BM_PeakMemory100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemory10k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBulk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"write: ours vs one bulk write", "BM_WriteOurs", "BM_WriteBulk", "bytes_per_second", true},
       {"write: ours vs raw records", "BM_WriteOurs", "BM_WriteRaw", "bytes_per_second", true},
       {"peak memory: writing 100,000 vs 10,000 records", "BM_PeakMemory100k", "BM_PeakMemory10k",
        "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
