// Reading an action log into messages, beside the bare parse of the same
// payloads by libxml2 and by pugixml and a plain read of the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "platform/message/action_log.h"

namespace {

constexpr size_t kMessages = 100000;

struct Fixture {
  Fixture() : payloads(SamplePayloads(kMessages)), path(dir.File("read.log")) {
    WriteSampleLog(path, kMessages);
  }
  std::vector<std::string> payloads;
  BenchDir dir;
  std::string path;
};

Fixture& Data() {
  static Fixture fixture;  // built once, removed at exit
  return fixture;
}

void BM_ReadOurs(benchmark::State& state) {
  const std::string& path = Data().path;
  size_t messages = 0;
  for (auto _ : state) {
    LxMessageBaseFileHandler reader(path);
    std::unique_ptr<LxMessageBase> msg;
    int rc;
    while ((rc = reader.GetObjectFromFile(msg)) == 0) ++messages;
    if (rc != 1) state.SkipWithError("the log did not read back");
  }
  state.SetItemsProcessed(static_cast<int64_t>(messages));
}

void Silent(void*, const char*, ...) {}

void BM_ParseLibxml2(benchmark::State& state) {
  xmlSetGenericErrorFunc(nullptr, Silent);
  const std::vector<std::string>& payloads = Data().payloads;
  for (auto _ : state) {
    for (const std::string& xml : payloads) {
      xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
      if (doc == nullptr) state.SkipWithError("libxml2 refused a payload");
      xmlFreeDoc(doc);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * payloads.size()));
}

void BM_ParsePugixml(benchmark::State& state) {
  const std::vector<std::string>& payloads = Data().payloads;
  pugi::xml_document doc;
  for (auto _ : state) {
    for (const std::string& xml : payloads) {
      if (!doc.load_buffer(xml.data(), xml.size())) state.SkipWithError("pugixml refused");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * payloads.size()));
}

// The file read in blocks and walked record by record, nothing parsed.
void BM_PlainRead(benchmark::State& state) {
  const std::string& path = Data().path;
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

BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseLibxml2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"read: ours vs libxml2 bare parse", "BM_ReadOurs", "BM_ParseLibxml2", "items_per_second",
        true},
       {"read: ours vs pugixml bare parse", "BM_ReadOurs", "BM_ParsePugixml", "items_per_second",
        true},
       {"read: ours vs plain read", "BM_ReadOurs", "BM_PlainRead", "items_per_second", true}});
}
