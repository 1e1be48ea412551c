// Building a restore vector of 10 million records: stored into the external
// sorter, sorted, and written as a record file with its per-archive-file runs
// and header, beside GNU sort ordering the same records (as fixed 128-byte
// text lines) with the same memory budget in the same run. A second pair
// sets the peak resident size of the build beside the sorter's budget, and
// a third the peak of the build of 10 million records beside that of 1
// million (the process's whole resident size, with what it held before).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "bench/support/peak_memory.h"
#include "bench/support/process_memory.h"
#include "platform/files/restore_record.h"
#include "platform/files/restore_vector.h"
#include "platform/files/varlen_sort_cache.h"
#include "platform/messages/restore_vector.h"

namespace {

constexpr size_t kRecords = 10000000;
constexpr size_t kFewRecords = 1000000;
constexpr size_t kBudget = I2::TVarlenSortCache::kDefaultMemoryBudget;

// The i-th record of the sample: about 2,000 archive files, offsets spread.
I2::RestoreRecord SampleRecord(std::mt19937_64& random) {
  I2::RestoreRecord r;
  r.SetAfileId(random() % 2000 + 1);
  r.SetAfileOffset(random() % (uint64_t{1} << 36));
  r.SetPlexaId(static_cast<uint32_t>(random() % 4));
  r.SetAppSize(random() % 100000);
  return r;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

BenchDir& Dir() {
  static BenchDir dir;
  return dir;
}

// Stores, sorts and writes the vector of `records` records; false on any
// failure.
bool BuildVector(const std::string& dir, size_t records) {
  I2::TVarlenSortCache sorter;
  if (sorter.Initialize(3, 128, "bench", dir, true, true, nullptr) != 0) return false;
  std::mt19937_64 random(7);
  for (size_t i = 0; i < records; ++i) {
    I2::RestoreRecord r = SampleRecord(random);
    sorter.AddFieldToKey(r.GetAfileId());
    sorter.AddFieldToKey(r.GetAfileOffset());
    sorter.AddFieldToKey(r.GetPlexaId());
    if (sorter.StoreCurrentKeywithVal(r.Data()) != 0) return false;
  }
  if (sorter.Close(true) != 0) return false;
  I2::RestoreVector vector(dir);
  if (vector.InitializeRestoreVector(true).IsError()) return false;
  const std::string name = std::string(I2::REST_VEC_FILE_NAME) + "_1";
  I2::RestoreVectorFile file(dir, name);
  if (file.InitializeRestoreVectorFile(true, nullptr).IsError()) return false;
  Indexing::RestoreVectorInfo info;
  Indexing::RestoreVectorHeader run;
  bool open = false;
  uint64_t total = 0;
  char* value = nullptr;
  for (int rc = sorter.GetFirstVal(0, 0, value, false); rc == 0; rc = sorter.GetNextVal(0, value, false)) {
    I2::RestoreRecord r;
    std::memcpy(r.Data(), value, 128);
    if (!open || static_cast<uint64_t>(run.GetInt64(Indexing::RestoreVectorHeader::kAfileId)) != r.GetAfileId()) {
      if (open) info.AddToList(Indexing::RestoreVectorInfo::kHeaders, run);
      run.ClearAll();
      run.SetInt64(Indexing::RestoreVectorHeader::kAfileId, static_cast<int64_t>(r.GetAfileId()));
      run.SetInt64(Indexing::RestoreVectorHeader::kAfileOffset, static_cast<int64_t>(r.GetAfileOffset()));
      run.SetInt64(Indexing::RestoreVectorHeader::kPlexaId, r.GetPlexaId());
      run.SetString(Indexing::RestoreVectorHeader::kFileName, name);
      open = true;
    }
    if (file.AddRecord(r, nullptr).IsError()) return false;
    run.SetInt64(Indexing::RestoreVectorHeader::kNumRecords, run.GetInt64(Indexing::RestoreVectorHeader::kNumRecords) + 1);
    run.SetInt64(Indexing::RestoreVectorHeader::kAppSize,
                 run.GetInt64(Indexing::RestoreVectorHeader::kAppSize) + static_cast<int64_t>(r.GetAppSize()));
    ++total;
  }
  if (open) info.AddToList(Indexing::RestoreVectorInfo::kHeaders, run);
  uint64_t size = 0;
  if (file.GetSize(size).IsError() || total != records) return false;
  LxMessageBase& sizes = info.AddToList(Indexing::RestoreVectorInfo::kFileSizes);
  sizes.SetString(Indexing::RestoreVectorSize::kFileName, name);
  sizes.SetInt64(Indexing::RestoreVectorSize::kFileSize, static_cast<int64_t>(size));
  info.SetInt64(Indexing::RestoreVectorInfo::kNumFiles, 1);
  info.SetInt64(Indexing::RestoreVectorInfo::kNumRecords, static_cast<int64_t>(total));
  file.Close();
  return !vector.WriteHeaderFile(&info).IsError();
}

void BuildAndMeasure(benchmark::State& state, size_t records) {
  const std::string dir = Dir().File("vector");
  for (auto _ : state) {
    if (!StartPeakMemory()) state.SkipWithError("cannot reset the peak resident size");
    long before = StatusKb("VmRSS");
    auto start = std::chrono::steady_clock::now();
    if (!BuildVector(dir, records)) state.SkipWithError("build failed");
    state.counters["seconds"] = Seconds(start);
    state.counters["peak_kb_over_start"] = static_cast<double>(StatusKb("VmHWM") - before);
    ReportPeakMemory(state);
  }
  state.counters["records"] = static_cast<double>(records);
}
void BM_BuildRestoreVector(benchmark::State& state) { BuildAndMeasure(state, kRecords); }
void BM_BuildRestoreVector1M(benchmark::State& state) { BuildAndMeasure(state, kFewRecords); }

// The same records as 127 text bytes and a newline each: the three key
// fields as fixed-width hex, so that byte order is key order, then filler.
const std::string& SortInput() {
  static const std::string path = [] {
    std::string p = Dir().File("records.txt");
    FILE* out = fopen(p.c_str(), "w");
    std::mt19937_64 random(7);
    char line[129];
    for (size_t i = 0; i < kRecords && out != nullptr; ++i) {
      I2::RestoreRecord r = SampleRecord(random);
      int n = snprintf(line, sizeof line, "%016" PRIx64 "%016" PRIx64 "%08" PRIx32 "%016" PRIx64,
                       r.GetAfileId(), r.GetAfileOffset(), r.GetPlexaId(), r.GetAppSize());
      memset(line + n, 'x', 127 - n);
      line[127] = '\n';
      fwrite(line, 1, 128, out);
    }
    if (out != nullptr) fclose(out);
    return p;
  }();
  return path;
}

void BM_GnuSort(benchmark::State& state) {
  const std::string& input = SortInput();
  const std::string output = Dir().File("sorted.txt");
  const std::string budget = "--buffer-size=" + std::to_string(kBudget / 1024) + "K";
  const std::string tmp = "--temporary-directory=" + Dir().File("");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setenv("LC_ALL", "C", 1);
      execlp("sort", "sort", "--stable", budget.c_str(), tmp.c_str(), "-o", output.c_str(),
             input.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("GNU sort failed");
    state.counters["seconds"] = Seconds(start);
  }
  state.counters["records"] = kRecords;
}

// The sorter's budget, as a figure to set the peak beside.
void BM_SorterBudget(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kBudget);
  state.counters["peak_kb_over_start"] = static_cast<double>(kBudget / 1024);
}

BENCHMARK(BM_GnuSort)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildRestoreVector)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildRestoreVector1M)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SorterBudget)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"10M restore records: vector build vs GNU sort", "BM_BuildRestoreVector", "BM_GnuSort",
        "seconds", false},
       {"10M restore records: peak memory vs sorter budget", "BM_BuildRestoreVector",
        "BM_SorterBudget", "peak_kb_over_start", false},
       {"restore records: peak memory of 10M vs 1M", "BM_BuildRestoreVector",
        "BM_BuildRestoreVector1M", "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
