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
//
// In the program's counted run under callgrind: the instructions and the
// system calls per log of playing the job of 1,000 logs from its commit
// request, every thread of ours counted and the gateway's left out, beside
// the same of the bare round trips of the very requests that playback
// sends, through the minimal client (one writev and the reads of the
// answer each), which shares none of the playback's code. The family hands
// each log whole to the gateway, which reads its items: what our side
// spends on a log does not grow with its items, so the figure per log is
// the one to hold. A system call costs the host microseconds but only a
// few instructions in user space: a file looked at once more per log shows
// in the second line alone.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/call_counts.h"
#include "bench/support/counted_instructions.h"
#include "bench/support/kept_connection.h"
#include "bench/support/minimal_http_client.h"
#include "bench/support/peak_memory.h"
#include "bench/support/recording_transport.h"
#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "core/temp_data_root.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/net/http/http_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/service_settings.h"
#include "support/fs_job_files.h"
#include "support/http_recorder.h"
#include "support/loopback_gateway.h"

namespace {

constexpr uint32_t kLogs = 1000;
constexpr uint32_t kFewLogs = 100;

// The most instructions and system calls per log the playback may take
// beside the bare round trips of its requests, both counted under
// callgrind with the job's logs on one database worker: 406k-408k
// against 9.6k instructions (42.46-42.78, quiet, beside a busy thread per
// core and with one CPU shared), 16.1 against 12.0 system calls
// (1.339-1.340). One stat() more per log (1.423) fails the second.
constexpr double kInstructionsPerLogGoal = 44;
constexpr double kSystemCallsPerLogGoal = 1.39;
// The logs and the waits of ours for sockets or time (a timed wait nobody
// ends included) while they play, over the logs: 1 when every wait is
// libcurl's or for another thread, the count itself: a single wait of ours
// fails it.
constexpr double kOwnWaitsGoal = 1;
// The file calls of our side of a job of 1,000 logs (the gateway's left
// out), the count itself: 34 in every run, quiet, beside a busy thread per
// core and with one CPU shared (the job's own files, the log lines; the
// gateway reads the logs). A file looked at once more per job fails it,
// once more per log reads 1,034.
constexpr double kFileCallsPerJob = 34;
// The allocations and locks per log of the thread that plays the logs,
// the job's commit and end spread over its logs: 94.606 and 38.070 in
// every run. One more allocation or lock per log fails its bound (95.606
// measured with a copy of each log's path); the playback's instructions
// (42.55-42.58 so, clean 42.46-42.78) do not see it.
constexpr double kAllocationsPerLogBound = 95;
constexpr double kLocksPerLogBound = 38.5;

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
    m_gateway.WaitWithoutBound();
    // Answered, not kept: every run would add its job's requests.
    m_gateway.ForgetRequests();
    // A counted run counts our side of each exchange alone.
    // Its threads' waits for their sockets are not the playback's.
    if (CountingInstructions()) {
      m_gateway.OnEveryRequest([] {
        LeaveThreadUncounted();
        LeaveThreadOutOfWaitCounts();
      });
    }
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

// The counted run's figures per log of the job of kLogs logs, each the
// least of `stretches` counts after a play not counted (the first play of
// a process makes caches and the commit file). Over a thousand logs the
// work of a job's own (its end, a connection made now and then) weighs
// little on a log's figure.
// The waits of ours for sockets or time in the stretches (the gateway's
// left out) are a figure too, and so are their file calls: the fewest over
// them; and so are the allocations and locks of the thread that plays the
// logs, as `workerCounts` reads them (what that thread has done so far).
template <typename Play, typename WorkerCounts>
void CountPerLog(benchmark::State& state, int stretches, Play play, WorkerCounts workerCounts) {
  StretchCounts counts;
  uint64_t waits = 0;
  uint64_t fileCalls = 0;
  CallCounts calls;
  for (auto _ : state) {
    if (!play()) {
      state.SkipWithError("the play failed");
      return;
    }
    bool first = true;
    counts = LeastCounts(stretches, [&] {
      CountedInstructions count;
      const WaitCounts before = ProgramWaitCounts();
      const CallCounts callsBefore = workerCounts();
      if (!play()) return StretchCounts();
      const CallCounts used = workerCounts() - callsBefore;
      const WaitCounts program = ProgramWaitCounts() - before;
      waits = first ? program.waits : std::min(waits, program.waits);
      fileCalls = first ? program.fileCalls : std::min(fileCalls, program.fileCalls);
      calls.allocations = first ? used.allocations : std::min(calls.allocations, used.allocations);
      calls.locks = first ? used.locks : std::min(calls.locks, used.locks);
      first = false;
      count.Stop();
      return count.counts();
    });
  }
  if (counts.instructions == 0) {
    state.SkipWithError("nothing counted");
    return;
  }
  const double logs = static_cast<double>(kLogs);
  state.counters["instructions_per_log"] = static_cast<double>(counts.instructions) / logs;
  state.counters["system_calls_per_log"] = static_cast<double>(counts.systemCalls) / logs;
  if (CallCountsHooked()) {
    state.counters["own_waits_and_logs"] = static_cast<double>(waits + kLogs);
    state.counters["logs"] = logs;
    state.counters["file_calls"] = static_cast<double>(fileCalls);
    state.counters["allocations_per_log"] = static_cast<double>(calls.allocations) / logs;
    state.counters["locks_per_log"] = static_cast<double>(calls.locks) / logs;
  }
}

// What the database pool's worker has allocated and locked so far, asked
// of it by a work item of its own: the counted run gives the pool one
// worker, which plays every log of the job. The item's own hand-over
// costs the same every time. Nothing when the pool is not there.
CallCounts DbWorkerCallCounts() {
  KwThreadPool* pool = I2::IdxLuceneDbManager::Instance()->GetDbPool();
  CallCounts counts;
  if (pool == nullptr) return counts;
  pool->doWork(
      TP_NO_SERIAL_ID,
      [](void* out) -> void* {
        *static_cast<CallCounts*>(out) = ThreadCallCounts();
        return nullptr;
      },
      &counts);
  pool->waitForAllWork();
  return counts;
}

void CountedFsPlayback(benchmark::State& state) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  CountPerLog(state, 2, [&] { return world.ready() && world.PlayJob(); }, DbWorkerCallCounts);
}

void CountedBareRoundTrips(benchmark::State& state) {
  const std::vector<I2::Http::HttpRequest>& requests = PlaybackWorld::Instance().JobRequests();
  MinimalHttpClient client;
  CountPerLog(
      state, 3,
      [&] {
        for (const I2::Http::HttpRequest& request : requests) {
          if (!client.RoundTrip(request)) return false;
        }
        return !requests.empty();
      },
      ThreadCallCounts);
}

}  // namespace

int main(int argc, char** argv) {
  if (CountingInstructions()) {
    // One database worker: the job's logs run one at a time anyway (one
    // stream), and each on the same thread, so what the allocator's
    // per-thread caches and arenas hold at each log, which decides how
    // long its searches take, is the same from run to run.
    I2::Utils::ConfigStore::Instance().Set(CONFIGID_LUCENEDBMANAGER_DBTHREADPOOL_SIZE, "1");
    for (auto* counted :
         {benchmark::RegisterBenchmark("CountedFsPlayback", CountedFsPlayback),
          benchmark::RegisterBenchmark("CountedBareRoundTrips", CountedBareRoundTrips)}) {
      counted->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return RunCountedAndCompare(
        argc, argv,
        {{"file-system instructions/log: playback vs bare round trips of its requests",
          "CountedFsPlayback", "CountedBareRoundTrips", "instructions_per_log", false, "",
          kInstructionsPerLogGoal},
         {"file-system system calls/log: playback vs bare round trips of its requests",
          "CountedFsPlayback", "CountedBareRoundTrips", "system_calls_per_log", false, "",
          kSystemCallsPerLogGoal},
         {"file-system logs and our own waits vs logs", "CountedFsPlayback",
          "CountedFsPlayback", "own_waits_and_logs", false, "logs", kOwnWaitsGoal}},
        {{"file-system file calls of a job of 1,000 logs vs bound", "CountedFsPlayback",
          "file_calls", kFileCallsPerJob},
         {"file-system allocations per log vs bound", "CountedFsPlayback", "allocations_per_log",
          kAllocationsPerLogBound},
         {"file-system locks per log vs bound", "CountedFsPlayback", "locks_per_log",
          kLocksPerLogBound}});
  }
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"file-system logs/s: playback vs bare HTTP", "BM_FsPlaybackOfAJob",
        "BM_BareHttpRoundTripsOfTheSameRequests", "items_per_second", true},
       {"file-system logs/s: transport vs bare HTTP", "BM_TransportRoundTripsOfTheSameRequests",
        "BM_BareHttpRoundTripsOfTheSameRequests", "items_per_second", true},
       {"peak memory: playing 1,000 vs 100 logs", "BM_PeakMemory1000Logs",
        "BM_PeakMemory100Logs", "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
