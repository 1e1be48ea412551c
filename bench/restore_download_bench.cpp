// A restore of a large export through the loopback web server: the peak
// resident memory of the whole restore (the export streamed to its staging
// file, read back a page at a time, every version into the restore-result
// cache) at 100,000 and 1,000,000 versions, which stays flat; and the
// export download's rate beside a plain libcurl download of the same bytes
// into a file, in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/process_memory.h"
#include "bench/support/process_cpu.h"
#include "support/thread_write_calls.h"
#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/base/config_loader.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/idx_kw_search_req_client.h"
#include "platform/services/restore_result_processor.h"
#include "platform/services/service_settings.h"
#include "support/loopback_http_server.h"

namespace {

using DM2ContentIndexing::GResultItem;

constexpr char kPlaceholder[] = "#########";  // a version's number, 9 digits
constexpr size_t kLinesPerPiece = 1000;

// The export lines of one sample version, split where its number goes.
std::vector<std::string> LineParts() {
  GResultItem item;
  item.SetString(GResultItem::kObjectGuid, std::string("obj") + kPlaceholder);
  item.SetString(GResultItem::kVersionGuid, std::string("ver") + kPlaceholder);
  item.SetString(GResultItem::kUrl, std::string("/data/projects/reports/file") + kPlaceholder);
  item.SetInt64(GResultItem::kAfileId, 4711);
  item.SetInt64(GResultItem::kAfileOffset, 123456789);
  item.SetInt64(GResultItem::kBackupTime, 1700000000);
  LxMessageBase& fields = item.GetMessage(GResultItem::kCustomFields);
  for (const char* name : {"IdxFlags", "SIZE_ON_DISK", "PARENT_GUID"}) {
    LxMessageBase& field = fields.AddToList(DM2ContentIndexing::NameValueMaps::kNameValues);
    field.SetString(DM2ContentIndexing::NameValueMap::kName, name);
    field.SetString(DM2ContentIndexing::NameValueMap::kValue, "4096");
  }
  std::string xml;
  item.Serialize(xml);
  xml += "\n";
  std::vector<std::string> parts;
  for (size_t at; (at = xml.find(kPlaceholder)) != std::string::npos;) {
    parts.push_back(xml.substr(0, at));
    xml.erase(0, at + sizeof(kPlaceholder) - 1);
  }
  parts.push_back(xml);
  return parts;
}

// The web server: exports `versions` distinct items, made as they are sent.
class ExportServer {
 public:
  ExportServer()
      : m_parts(LineParts()), m_server([this](const LoopbackHttpServer::Request&) {
          auto next = std::make_shared<uint64_t>(0);
          const uint64_t total = m_versions.load();
          // Chunked, as a web server streams an export: an end only the
          // connection's close marks is refused as a possible cut.
          LoopbackHttpServer::Reply reply(200, "text/plain", "", {}, [this, next, total](std::string& piece) {
            for (size_t i = 0; i < kLinesPerPiece && *next < total; ++i) AppendLine((*next)++, piece);
            return *next < total;
          });
          reply.chunked = true;
          return reply;
        }) {
    m_server.WaitWithoutBound();
  }

  void SetVersions(uint64_t versions) { m_versions = versions; }
  uint64_t Bytes(uint64_t versions) const {
    size_t line = 0;
    for (const std::string& part : m_parts) line += part.size();
    return versions * (line + (m_parts.size() - 1) * 9);
  }
  std::string BaseUrl() const { return m_server.Url("/SearchSvc"); }

 private:
  void AppendLine(uint64_t n, std::string& out) const {
    char number[24];
    snprintf(number, sizeof number, "%09llu", static_cast<unsigned long long>(n));
    for (size_t i = 0; i < m_parts.size(); ++i) {
      if (i != 0) out += number;
      out += m_parts[i];
    }
  }

  std::vector<std::string> m_parts;
  std::atomic<uint64_t> m_versions{0};
  LoopbackHttpServer m_server;
};

// The data root, the web server and a file-system application, set up once.
class RestoreWorld {
 public:
  static RestoreWorld& Instance() {
    static RestoreWorld world;
    return world;
  }

  ExportServer& server() { return m_server; }
  std::string ExportUrl() const { return m_server.BaseUrl() + "/stream/ExportSearchResults?writer=1"; }
  std::string Dir(const char* name) const { return (m_data.root() / name).string(); }

  // One whole restore into a fresh cache; false when it failed.
  bool Restore(uint64_t versions) {
    m_server.SetVersions(versions);
    const std::string dir = Dir("cache");
    std::filesystem::remove_all(dir);
    I2::RestoreResultProcessor results;
    bool cached = false;
    if (results.Initialize(m_request, nullptr, &m_jobInfo, dir, cached).IsError()) return false;
    const bool ok = !m_app->Restore(m_request, nullptr, results).IsError() &&
                    !results.Finalize().IsError() && results.ItemCount() == versions;
    std::filesystem::remove_all(dir);
    return ok;
  }

 private:
  RestoreWorld() {
    I2::Utils::ConfigStore::Instance().Set(I2::Services::kWebServerUrlKey, m_server.BaseUrl());
    m_app = std::make_unique<I2::IdxLuceneUnixFSApp>(17);
    m_app->SetJobInfoObject(&m_jobInfo);
    m_request.GetMessage(databrowse::BrowseRequest::kHeader)
        .GetMessage(databrowse::BrowseHeader::kReqInfo)
        .SetInt64(databrowse::BrowseReqInfo::kJobId, 4711);
    m_request.AddToList(databrowse::BrowseRequest::kPaths)
        .SetString(databrowse::BrowsePath::kPath, "/data");
    // The wait for a download polls every 10 s of the platform clock; here
    // a poll costs 5 ms, so the figures are the work's, not the poll's.
    m_clock.SetSleepHook([](unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  }

  I2::testing::TempDataRoot m_data;
  ExportServer m_server;
  I2::Utils::ManualClock m_clock;
  I2::Utils::ScopedClock m_useClock{m_clock};
  I2::SolrBrowseJobInfo m_jobInfo{"bench-session", "grp", "db"};
  databrowse::BrowseRequest m_request;
  std::unique_ptr<I2::IdxLuceneUnixFSApp> m_app;
};

// Peak resident memory of a whole restore of `versions` versions.
void RestorePeakMemory(benchmark::State& state, uint64_t versions) {
  RestoreWorld& world = RestoreWorld::Instance();
  long before = 0;
  long peak = 0;
  for (auto _ : state) {
    malloc_trim(0);  // what earlier runs freed is not in the start
    before = StatusKb("VmRSS");
    if (!ResetPeak()) {
      state.SkipWithError("the peak resident size cannot be reset");
      return;
    }
    if (!world.Restore(versions)) {
      state.SkipWithError("the restore failed");
      return;
    }
    peak = StatusKb("VmHWM");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(versions));
  state.counters["peak_rss_mb"] = peak / 1024.0;
  state.counters["growth_mb"] = (peak - before) / 1024.0;
}
BENCHMARK_CAPTURE(RestorePeakMemory, 100k, 100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(RestorePeakMemory, 1M, 1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

constexpr uint64_t kDownloadVersions = 1000000;
// The least share of the plain download's rate that ours keeps, and the
// most file writes per MB over the plain download's (which writes through
// a buffer of a MiB): a write per piece of the stream was 60 times as many.
constexpr double kDownloadGoal = 0.8;
constexpr double kDownloadWritesGoal = 2;
// The most CPU per MB over the plain download's: 1.03-1.09 measured, quiet
// and beside busy cores; a write per piece made it 1.35-1.47.
constexpr double kDownloadCpuGoal = 1.25;

// What a download loop cost its thread: the write calls to the file per
// MB (a figure no load moves) and this process's CPU per MB (the web
// server's share included, alike on both sides); also sets the bytes.
class DownloadCost {
 public:
  DownloadCost() : m_writes(ThreadWriteCalls()), m_cpu(ProcessCpuSeconds()) {}
  void Report(benchmark::State& state, uint64_t bytesPerRun) const {
    const double mb = static_cast<double>(state.iterations() * bytesPerRun) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytesPerRun));
    if (mb <= 0) return;
    state.counters["file_writes_per_mb"] = static_cast<double>(ThreadWriteCalls() - m_writes) / mb;
    state.counters["cpu_ms_per_mb"] = (ProcessCpuSeconds() - m_cpu) * 1e3 / mb;
  }

 private:
  int64_t m_writes;
  double m_cpu;
};

// Our export download: the search posted, the stream written to the
// staging file as it arrives.
void BM_ExportDownload(benchmark::State& state) {
  RestoreWorld& world = RestoreWorld::Instance();
  world.server().SetVersions(kDownloadVersions);
  auto client = std::make_shared<IdxKwSearchReqClient>(DM2ContentIndexing::KWSearchReq(), 1);
  client->setWebServerURL(world.ExportUrl());
  client->setStagingFile(world.Dir("exportresults.csv"));
  const DownloadCost cost;
  for (auto _ : state) {
    if (client->DownloadResults().IsError()) {
      state.SkipWithError("the download failed");
      return;
    }
  }
  std::filesystem::remove(world.Dir("exportresults.csv"));
  cost.Report(state, world.server().Bytes(kDownloadVersions));
}
BENCHMARK(BM_ExportDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return fwrite(data, size, count, static_cast<FILE*>(file));
}

// The baseline's file buffer: large, so the baseline is not slowed by
// many small writes.
constexpr size_t kPlainFileBufferBytes = size_t{1} << 20;

// The baseline: the same URL and body, libcurl writing straight to a file.
void BM_PlainFileDownload(benchmark::State& state) {
  RestoreWorld& world = RestoreWorld::Instance();
  world.server().SetVersions(kDownloadVersions);
  std::string body;
  DM2ContentIndexing::KWSearchReq().Serialize(body);
  const std::string url = world.ExportUrl();
  const std::string path = world.Dir("plain.csv");
  std::vector<char> buffer(kPlainFileBufferBytes);
  const DownloadCost cost;
  for (auto _ : state) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file != nullptr) setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    const bool closed = file != nullptr && fclose(file) == 0;
    if (code != CURLE_OK || !closed) {
      state.SkipWithError("the plain download failed");
      return;
    }
  }
  std::filesystem::remove(path);
  cost.Report(state, world.server().Bytes(kDownloadVersions));
}
BENCHMARK(BM_PlainFileDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"restore peak memory (MB): 1,000,000 vs 100,000 versions", "RestorePeakMemory/1M",
        "RestorePeakMemory/100k", "peak_rss_mb", false},
       {"restore memory growth (MB): 1,000,000 vs 100,000 versions", "RestorePeakMemory/1M",
        "RestorePeakMemory/100k", "growth_mb", false, "", kFlatMemoryGoal,
        kFlatMemoryFloorKb / 1024},
       {"export download bytes/s: ours vs plain libcurl to a file", "BM_ExportDownload",
        "BM_PlainFileDownload", "bytes_per_second", true, "", kDownloadGoal},
       {"export download CPU/MB: ours vs plain libcurl to a file", "BM_ExportDownload",
        "BM_PlainFileDownload", "cpu_ms_per_mb", false, "", kDownloadCpuGoal},
       {"export download file writes/MB: ours vs plain libcurl to a file", "BM_ExportDownload",
        "BM_PlainFileDownload", "file_writes_per_mb", false, "", kDownloadWritesGoal}});
}
