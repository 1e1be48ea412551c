// Reading an action log into messages, beside the bare parse of the same
// payloads by libxml2 and by pugixml and a plain read of the file; and the
// peak memory of our read of 100,000 messages beside 10,000. That figure
// covers the reader alone, whatever order the interleaved runs take: its
// logs are written once for it, and the payloads the baselines parse are
// made when a baseline starts and dropped when it ends (held for the
// program, they would sit under every peak measured after the first
// baseline ran, and under no peak measured before it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "bench/support/peak_memory.h"
#include "platform/message/action_log.h"

namespace {

constexpr size_t kMessages = 100000;
constexpr size_t kFewMessages = 10000;
// SamplePayloads repeats fewer distinct payloads than this.
constexpr size_t kDistinctPayloads = 1000;

// The log the read speeds are taken on, written once for the program.
struct SpeedLog {
  SpeedLog() : path(dir.File("read.log")) { WriteSampleLog(path, kMessages); }
  BenchDir dir;
  std::string path;
};

const std::string& SpeedLogPath() {
  static const SpeedLog log;  // removed at exit
  return log.path;
}

// Reads the log at path through; the messages read, or -1 when it did not
// read back to its end.
long long ReadThrough(const std::string& path) {
  LxMessageBaseFileHandler reader(path);
  std::unique_ptr<LxMessageBase> msg;
  long long messages = 0;
  int rc;
  while ((rc = reader.GetObjectFromFile(msg)) == 0) ++messages;
  return rc == 1 ? messages : -1;
}

void BM_ReadOurs(benchmark::State& state) {
  const std::string& path = SpeedLogPath();
  size_t messages = 0;
  for (auto _ : state) {
    const long long read = ReadThrough(path);
    if (read < 0) state.SkipWithError("the log did not read back");
    messages += static_cast<size_t>(read < 0 ? 0 : read);
  }
  state.SetItemsProcessed(static_cast<int64_t>(messages));
}

// The logs of the memory figure, written once for the program.
struct MemoryLogs {
  MemoryLogs() : many(dir.File("many.log")), few(dir.File("few.log")) {
    WriteSampleLog(many, kMessages);
    WriteSampleLog(few, kFewMessages);
  }
  BenchDir dir;
  std::string many;
  std::string few;
};

const MemoryLogs& TheMemoryLogs() {
  static const MemoryLogs logs;  // removed at exit
  return logs;
}

void PeakMemory(benchmark::State& state, const std::string& path, size_t messages) {
  MeasurePeakMemory(state, [&] { return ReadThrough(path) == static_cast<long long>(messages); });
}
void BM_PeakMemory100k(benchmark::State& state) {
  PeakMemory(state, TheMemoryLogs().many, kMessages);
}
void BM_PeakMemory10k(benchmark::State& state) {
  PeakMemory(state, TheMemoryLogs().few, kFewMessages);
}

bool Libxml2Parses(const std::string& xml) {
  xmlDoc* doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  xmlFreeDoc(doc);
  return doc != nullptr;
}

void BM_ParseLibxml2(benchmark::State& state) {
  const std::vector<std::string> payloads = SamplePayloads(kMessages);
  for (auto _ : state) {
    for (const std::string& xml : payloads) {
      if (!Libxml2Parses(xml)) state.SkipWithError("libxml2 refused a payload");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * payloads.size()));
}

void BM_ParsePugixml(benchmark::State& state) {
  const std::vector<std::string> payloads = SamplePayloads(kMessages);
  pugi::xml_document doc;
  for (auto _ : state) {
    for (const std::string& xml : payloads) {
      if (!doc.load_buffer(xml.data(), xml.size())) state.SkipWithError("pugixml refused");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * payloads.size()));
}

void Silent(void*, const char*, ...) {}

// Has the baseline parsers parse each distinct payload once, before any
// run. Our reader does not use them, so their code is paged in by the
// first baseline run and stays mapped (near 0.8 MB for libxml2); left to
// that run, it would weigh in the peak memory of the reads measured after
// it only.
void LoadBaselineParsers() {
  xmlSetGenericErrorFunc(nullptr, Silent);
  pugi::xml_document doc;
  for (const std::string& xml : SamplePayloads(kDistinctPayloads)) {
    if (!Libxml2Parses(xml) || !doc.load_buffer(xml.data(), xml.size())) {
      fprintf(stderr, "a baseline parser refused a sample payload\n");
    }
  }
}

// The file read in blocks and walked record by record, nothing parsed.
void BM_PlainRead(benchmark::State& state) {
  const std::string& path = SpeedLogPath();
  std::vector<char> block(256 << 10);
  size_t messages = 0;
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t next = 8, at = 0;  // next record header; file offset of block[0]
    ssize_t n;
    while ((n = read(fd, block.data(), block.size())) > 0) {
      while (next + 8 <= at + static_cast<uint64_t>(n)) {
        uint32_t length;
        memcpy(&length, &block[next - at], 4);
        next += 8 + length;
        ++messages;
      }
      at += static_cast<uint64_t>(n);
      if (next < at) {
        if (lseek(fd, static_cast<off_t>(next), SEEK_SET) < 0) break;
        at = next;
      }
    }
    close(fd);
  }
  state.SetItemsProcessed(static_cast<int64_t>(messages));
}

BENCHMARK(BM_PeakMemory100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemory10k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseLibxml2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  LoadBaselineParsers();
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"read: ours vs libxml2 bare parse", "BM_ReadOurs", "BM_ParseLibxml2", "items_per_second",
        true},
       {"read: ours vs pugixml bare parse", "BM_ReadOurs", "BM_ParsePugixml", "items_per_second",
        true},
       {"read: ours vs plain read", "BM_ReadOurs", "BM_PlainRead", "items_per_second", true},
       {"peak memory: reading 100,000 vs 10,000 messages", "BM_PeakMemory100k", "BM_PeakMemory10k",
        "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
