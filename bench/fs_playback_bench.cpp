// File-system action logs per second: a job of 1,000 logs played from its
// job-commit request (handler, consistency step, database pool, playback
// worker, the family's playback, the web-server client) against an index
// gateway on loopback, beside the bare HTTP round trips of the very requests
// that playback sends (same URLs, bodies and order, one after another, over
// one kept connection). The ratio is what the playback's own work and its
// transport cost over the least any client could do.
//
// Also the peak memory of playing the job of 1,000 logs beside a job of
// the first 100 of them. The logs are written once for the program, and
// the requests the round trips send are recorded once as it starts: held
// from then on, they weigh alike on both sizes, whatever order the runs
// take (recorded later, they would leave the heap they were freed from
// larger, and only the peaks measured after that would carry it).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/peak_memory.h"
#include "bench/support/kept_connection.h"
#include "bench/support/recording_transport.h"
#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "core/temp_data_root.h"
#include "platform/base/config_loader.h"
#include "platform/net/http/http_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/service_settings.h"
#include "support/fs_job_files.h"
#include "support/http_recorder.h"
#include "support/loopback_gateway.h"

namespace {

constexpr uint32_t kLogs = 1000;
constexpr uint32_t kFewLogs = 100;

// One file-system job on disk, the gateway and everything the playback
// asks about the job, set up once for the program.
class PlaybackWorld {
 public:
  static PlaybackWorld& Instance() {
    static PlaybackWorld world;
    return world;
  }

  bool ready() const { return m_ready; }

  // Plays a job of the first `logs` logs from its commit request; false
  // when it did not end.
  bool PlayJob(uint32_t logs = kLogs) {
    if (logs != m_committedLogs) {
      if (m_files.WriteCommitFile({{m_stream, logs}}, m_commitPath).IsError()) return false;
      m_committedLogs = logs;
    }
    const size_t endsBefore = I2::IdxLuceneDbManager::Instance()->GetJobEndReports().size();
    if (m_handler->HandlePlayBackReqMsg(m_files.Request(m_stream, 1, m_commitPath)).IsError()) {
      return false;
    }
    I2::IdxLuceneDbManager::Instance()->GetDbPool()->waitForAllWork();
    const auto ends = I2::IdxLuceneDbManager::Instance()->GetJobEndReports();
    return ends.size() == endsBefore + 1 && !ends.back().failed;
  }

  // The HTTP requests one job's playback sends, in order; empty when the
  // recording play did not end.
  const std::vector<I2::Http::HttpRequest>& JobRequests() const { return m_jobRequests; }

 private:
  PlaybackWorld() : m_files(FsJobSpec()) {
    I2::Utils::ConfigStore& store = I2::Utils::ConfigStore::Instance();
    store.Set(I2::Services::kWebServerUrlKey, m_gateway.WebServerUrl());
    // Every collect is processed at its first status poll: no poll sleeps.
    m_gateway.SetPendingPolls(0);
    m_gateway.KeepConnections();
    // Answered, not kept: every run would add its job's requests.
    m_gateway.ForgetRequests();
    const FsJobSpec& job = m_files.job();
    I2::DbConfig config;
    config.collectionUrls["metainfo"] = m_gateway.MetainfoUrl();
    I2::IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    I2::IdxSolrCollectionMgr::Instance()->SetCollection(job.dbGroup, job.dbName, "fscoll_1");
    I2::Utils::SubclientIdentity identity;
    identity.subclientId = 321;
    identity.clientId = 9;
    I2::Utils::ConfigObjectTable::Instance().AddSubclient(job.appGuid, identity);
    m_handler.reset(I2::CreateIdxLuceneApp(job.appType));
    m_ready = m_handler != nullptr && !m_files.WriteLogs(m_stream, 1, kLogs).IsError() &&
              !m_files.WriteCommitFile({{m_stream, kLogs}}, m_commitPath).IsError();
    m_committedLogs = kLogs;
    if (m_ready) RecordJobRequests();
  }

  void RecordJobRequests() {
    HttpRecorder recorder;
    recorder.PassOn();
    if (PlayJob()) m_jobRequests = recorder.Requests();
  }

  I2::testing::TempDataRoot m_data;
  LoopbackGateway m_gateway;
  FsJobFiles m_files;
  FsStreamSpec m_stream;
  std::string m_commitPath;
  std::unique_ptr<I2::IdxLuceneApp> m_handler;
  std::vector<I2::Http::HttpRequest> m_jobRequests;
  uint32_t m_committedLogs = 0;  // the logs the commit file names
  bool m_ready = false;
};

void BM_FsPlaybackOfAJob(benchmark::State& state) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  if (!world.ready()) {
    state.SkipWithError("cannot set up the job");
    return;
  }
  for (auto _ : state) {
    if (!world.PlayJob()) {
      state.SkipWithError("the job did not end");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLogs);
}
BENCHMARK(BM_FsPlaybackOfAJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void PeakMemory(benchmark::State& state, uint32_t logs) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  MeasurePeakMemory(state, [&] { return world.ready() && world.PlayJob(logs); });
}
void BM_PeakMemory1000Logs(benchmark::State& state) { PeakMemory(state, kLogs); }
void BM_PeakMemory100Logs(benchmark::State& state) { PeakMemory(state, kFewLogs); }
BENCHMARK(BM_PeakMemory1000Logs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemory100Logs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareHttpRoundTripsOfTheSameRequests(benchmark::State& state) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  MeasureBareRoundTrips(
      state, world.ready() ? world.JobRequests() : std::vector<I2::Http::HttpRequest>(), kLogs);
}
BENCHMARK(BM_BareHttpRoundTripsOfTheSameRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same requests through the library's transport (time-outs, stop flag
// and all), to tell its cost from the playback's own.
void BM_TransportRoundTripsOfTheSameRequests(benchmark::State& state) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  const std::vector<I2::Http::HttpRequest> none;
  const std::vector<I2::Http::HttpRequest>& requests = world.ready() ? world.JobRequests() : none;
  if (requests.empty()) {
    state.SkipWithError("no requests recorded");
    return;
  }
  for (auto _ : state) {
    for (const I2::Http::HttpRequest& request : requests) {
      if (!I2::Http::SendHttpRequest(request).Succeeded()) {
        state.SkipWithError("round trip failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kLogs);
}
BENCHMARK(BM_TransportRoundTripsOfTheSameRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"file-system logs/s: playback vs bare HTTP", "BM_FsPlaybackOfAJob",
        "BM_BareHttpRoundTripsOfTheSameRequests", "items_per_second", true},
       {"file-system logs/s: transport vs bare HTTP", "BM_TransportRoundTripsOfTheSameRequests",
        "BM_BareHttpRoundTripsOfTheSameRequests", "items_per_second", true},
       {"peak memory: playing 1,000 vs 100 logs", "BM_PeakMemory1000Logs",
        "BM_PeakMemory100Logs", "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
