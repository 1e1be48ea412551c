// Exchange action-log playback: a log of 100,000 add commands (the mail of
// a hundred mailboxes) played by PlayActionLog into Solr documents, as the
// playback of one log plays it (the command loop, then the flush):
//   - into a loopback server answering as Solr (our cost alone), beside the
//     same log only read by the action-log reader, and beside the ceiling
//     of a serial client: the log read, then the bodies the playback sends
//     posted plainly over one kept connection to the same server; the goal
//     is on the CPU per item, which the machine's load moves little;
//   - the same with a log directory set, as in production, beside it
//     without, the two played in turns in one benchmark so that both meet
//     the same load: the CPU time per item of this process (a figure: on
//     a shared machine it swings by a tenth either way, as much as the
//     log files cost at most);
//   - counted (the program's second run, under callgrind, which CI runs
//     too): the instructions per item of playing the small log with log
//     files beside only reading it, and beside playing it without; the
//     instructions per log of a log's set-up (a log without items played
//     as a work item plays one) beside reading that log; and the
//     allocations and locks per item of the playing thread, against their
//     bounds: goals that the load does not move, so they sit close to the
//     figures;
//   - the peak memory of playing 100,000 items beside 10,000;
//   - into a local SolrCloud of two nodes that this program starts
//     (scripts/solr_cluster.sh), beside the documents that playback sent,
//     posted as plain bodies over one kept connection, the two in turns
//     (a figure: Solr's own pace moves the ratio by a fifth between the
//     repetitions of one run, as much as playback's whole share of the
//     time; what of ours it would show, the work per item and per log of
//     the same playback and client, and the client's own waits, is
//     counted and timed above and in the Solr client's program).
// Without Java there is no Solr: the last comparison is left out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "bench/support/call_counts.h"
#include "bench/support/counted_instructions.h"
#include "bench/support/kept_connection.h"
#include "bench/support/process_cpu.h"
#include "bench/support/peak_memory.h"
#include "bench/support/thread_times.h"
#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "core/temp_data_root.h"
#include "exchange/backupset_type.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/message/action_log.h"
#include "platform/net/http/http_transport.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_job_manager.h"
#include "support/fs_job_files.h"
#include "support/launched_solr.h"
#include "support/loopback_http_server.h"
#include "tests/exchange/exchange_items.h"

namespace {

using Indexing::IdxCommand;
using Indexing::IdxCommandList;

constexpr size_t kItems = 100000;
constexpr size_t kFewItems = 10000;
constexpr size_t kItemsPerMailbox = 1000;
constexpr size_t kCommandsPerList = 10;
constexpr uint32_t kExchangeApp = 137;
constexpr uint32_t kAfile = 7;
// What playing one item may take at most, near what it takes (5.48
// allocations in the counted run, a log's set-up spread over 10,000
// items), so that one more per item fails.
constexpr double kAllocationsPerItemBound = 6;
constexpr double kLocksPerItemBound = 1;
// The most CPU per item that playing the log to the loopback responder
// (the responder's share included) may take over reading the log: 4.8-5.6
// times measured, beside busy cores and quiet, a CPU time that the load
// moves little (the rates' ratio swung from 0.18 to 0.34 with it); a log
// line or an allocation per field more fails it.
constexpr double kLoopbackCpuGoal = 7.5;
// The most instructions per item playing the log (with log files, as in
// production) may take beside reading it, and with log files beside
// without, all counted under callgrind with the responder's threads left
// out: 37.35k and 12.62k (2.96), and 1.000, each to within a couple in a
// thousand from run to run and load to load. A log line per item (over a
// thousand instructions) fails both; a loop of half a microsecond or an
// allocation per field the first.
constexpr double kPlaybackInstructionsGoal = 3.05;
constexpr double kLogFilesInstructionsGoal = 1.02;
// The most instructions a log's set-up may take beside reading that log
// (open, header, end): 42.7k-43.6k and 15.7k (2.71-2.76, quiet and busy,
// with either copy routine of the C library), the least of three counts
// each. Reading the database's server record once more per log (some
// 11k, 3.39-3.44) fails it.
constexpr double kLogSetUpInstructionsGoal = 2.9;
// Turns of playback and plain posts into SolrCloud per repetition.
constexpr int kSolrCloudTurns = 3;
const char kCollection[] = "exchange";
const char kOk[] =
    "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
    "<int name=\"QTime\">1</int></lst></response>";

LaunchedSolr* g_solr = nullptr;

// The port of "http://127.0.0.1:PORT".
unsigned PortOf(const std::string& node) {
  return static_cast<unsigned>(std::stoul(node.substr(node.rfind(':') + 1)));
}

std::string Hex(size_t n, size_t width) {
  char text[40];
  std::snprintf(text, sizeof text, "%0*zX", static_cast<int>(width), n);
  return text;
}

// The mailbox of item i, and an object GUID of its own.
std::string MailboxGuid(size_t i) {
  const std::string n = Hex(i / kItemsPerMailbox, 12);
  return "5EC0A1B2-0000-4000-8000-" + n;
}
std::string ObjectGuid(size_t i) { return "0B1EC7" + Hex(i, 26); }

// Item i: the first of each mailbox is its mailbox item (naming its owner),
// the second its inbox, the rest messages in the inbox.
I2::TestItem MailItem(size_t i) {
  const size_t first = i - i % kItemsPerMailbox;
  const std::string mailbox = MailboxGuid(i);
  const std::string root = "\\MB\\{" + mailbox + "}";
  I2::TestItem item;
  item.objectGuid(ObjectGuid(i))
      .fsInteger(Indexing::FSItem::kAfileId, kAfile)
      .fsInteger(Indexing::FSItem::kAfileOffset, static_cast<int64_t>(4096 * (i + 1)))
      .fsInteger(Indexing::FSItem::kSize, static_cast<int64_t>(20 + i % 4000));
  if (i == first) {
    return item.path(root).parentGuid("00000000000000000000000000000001").objectFlags(0)
        .owner("Owner " + mailbox.substr(24), "owner" + mailbox.substr(24) + "@example.com")
        .prop(IdxMetadata::ExchangeProperties::kSubject, "Mailbox " + mailbox);
  }
  if (i == first + 1) {
    return item.path(root + "\\Inbox").parentGuid(ObjectGuid(first)).objectFlags(0x4000);
  }
  const std::string n = std::to_string(i);
  item.path(root + "\\Inbox\\Message " + n)
      .parentGuid(ObjectGuid(first + 1))
      .objectFlags(0)
      .fsInteger(Indexing::FSItem::kReceivedTime, 1700000000 + static_cast<int64_t>(i))
      .messageClass("IPM.Note")
      .prop(IdxMetadata::ExchangeProperties::kSubject,
            "Quarterly budget review " + n + " & follow-up")
      .prop(IdxMetadata::ExchangeProperties::kConversationTopic, "Quarterly budget review")
      .prop(IdxMetadata::ExchangeProperties::kEntryId, "00000000" + ObjectGuid(i))
      .propInteger(IdxMetadata::ExchangeProperties::kImportance, 1)
      .propInteger(IdxMetadata::ExchangeProperties::kModifiedTime,
                   1700000500 + static_cast<int64_t>(i));
  return item;
}

IdxCommandList AddCommands(size_t list) {
  IdxCommandList commands;
  for (size_t k = 0; k < kCommandsPerList; ++k) {
    LxMessageBase& command = commands.AddToList(IdxCommandList::kCommands);
    command.SetInt32(IdxCommand::kType, 0);
    command.SetMessage(IdxCommand::kItem, *MailItem(list * kCommandsPerList + k).get());
  }
  return commands;
}

// One Exchange database whose Solr is at host:port, and a backup job of
// it as the job manager and the configuration know it.
class Database {
 public:
  Database(const std::string& name, const std::string& host, unsigned port, bool cloud,
           uint64_t jobId, I2::JobManager::RecordingJobManager& jobs)
      : m_name(name), m_appGuid("app-" + name) {
    jobs.SetOpType(jobId, KW_OPTYPE_NONE);
    I2::Utils::SubclientIdentity identity;
    identity.subclientId = jobId;
    identity.clientId = 2;
    identity.backupSetGuid = name;
    identity.exchangeBackupSetType = App::EXCHANGE_USER_MAILBOX;
    identity.appType = kExchangeApp;
    I2::Utils::ConfigObjectTable::Instance().AddSubclient(m_appGuid, identity);
    I2::DbConfig config;
    config.solrHost = host;
    config.solrPort = port;
    config.cloudMode = cloud;
    config.serverKind = cloud ? 4 : 1;
    config.collectionName = kCollection;
    I2::IdxLuceneDbManager::Instance()->SetDbConfig(name, name, config);
    GetChunkListByJobEl_t chunk;
    chunk.afileId = kAfile;
    chunk.physicalOffset = 0;
    chunk.physicalSize = 4096 * (kItems + 1);
    I2::Utils::ArchiveManagerTable::Instance().SetChunkList(jobId, {chunk});
    m_job = std::make_unique<I2::BackupJobInfo>("job-" + name, name, name, jobId);
    Indexing::StreamInfo stream = Stream();
    m_job->SetPropertiesFromStreamInfo(stream);
  }

  Indexing::StreamInfo Stream() const {
    Indexing::StreamInfo stream;
    stream.SetUInt64(Indexing::StreamInfo::kJobId, m_job != nullptr ? m_job->GetJobId() : 0);
    stream.SetString(Indexing::StreamInfo::kAppGuid, m_appGuid);
    stream.SetString(Indexing::StreamInfo::kDbGroup, m_name);
    stream.SetString(Indexing::StreamInfo::kStreamId, "stream1");
    stream.GetMessage(Indexing::StreamInfo::kDatabase)
        .SetString(databrowse::DatabaseInfo::kDbName, m_name);
    return stream;
  }

  // Plays the log at `path` on a fresh application object, as a playback
  // work item does: the command loop, then the flush. False when anything
  // failed or an item was skipped.
  bool Play(const std::string& path) {
    std::unique_ptr<I2::IdxLuceneApp> app(I2::CreateIdxLuceneApp(kExchangeApp));
    app->SetJobInfoObject(m_job.get());
    if (app->OpenDb(I2::db_params_t(m_name, m_name), static_cast<I2::DBMODE>(1)).IsError()) {
      return false;
    }
    LxMessageBaseFileHandler reader(path);
    std::unique_ptr<LxMessageBase> header;
    if (reader.GetObjectFromFile(header) != 0) return false;
    Indexing::StreamInfo stream = Stream();
    unsigned long items = 0;
    unsigned long long skipped = 0;
    if (app->PlayActionLog(stream, reader, items, skipped).IsError() || skipped != 0) return false;
    return !app->FlushDocuments("End of action log file.").IsError();
  }

 private:
  std::string m_name;
  std::string m_appGuid;
  std::unique_ptr<I2::BackupJobInfo> m_job;
};

// The logs and the loopback Solr, made once for the program.
class PlaybackWorld {
 public:
  static PlaybackWorld& Instance() {
    static PlaybackWorld world;
    return world;
  }

  bool ready() const { return m_ready; }
  const std::string& Log(size_t items) const {
    return items == kItems ? m_log : items == kFewItems ? m_fewLog : m_emptyLog;
  }
  const std::string& logDirectory() const { return m_logs.path(); }
  Database& loopback() { return m_loopback; }
  I2::JobManager::RecordingJobManager& jobs() { return m_jobs; }

 private:
  PlaybackWorld()
      : m_responder([](const LoopbackHttpServer::Request&) {
          LeaveThreadUncounted();
          return LoopbackHttpServer::Reply{200, "application/xml", kOk, {}};
        }),
        m_files(Spec()),
        m_loopback("bench-loopback", "127.0.0.1", static_cast<unsigned>(m_responder.Port()),
                   true, 7001, m_jobs) {
    m_responder.KeepConnections();
    m_responder.ForgetRequests();
    I2::Utils::ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "cs.example");
    FsStreamSpec many, few, empty;
    few.streamId = "few";
    empty.streamId = "empty";
    m_log = m_files.LogPath(many, 1);
    m_fewLog = m_files.LogPath(few, 1);
    m_emptyLog = m_files.LogPath(empty, 1);
    m_ready = !m_files.WriteLog(many, 1, kItems / kCommandsPerList, AddCommands).IsError() &&
              !m_files.WriteLog(few, 1, kFewItems / kCommandsPerList, AddCommands).IsError() &&
              !m_files.WriteLogs(empty, 1, 1).IsError();
  }
  static FsJobSpec Spec() {
    FsJobSpec job;
    job.appType = kExchangeApp;
    job.dbName = job.dbGroup;
    return job;
  }

  I2::testing::TempDataRoot m_data;
  BenchDir m_logs;
  I2::JobManager::RecordingJobManager m_jobs;
  LoopbackHttpServer m_responder;
  FsJobFiles m_files;
  Database m_loopback;
  std::string m_log;
  std::string m_fewLog;
  std::string m_emptyLog;  // a header and the end: a log's set-up alone
  bool m_ready = false;
};

// While it lives, log files are written to `directory` ("" none).
class ScopedLogDirectory {
 public:
  explicit ScopedLogDirectory(const std::string& directory)
      : m_previous(EvDebug::LogDirectory()) {
    EvDebug::SetLogDirectory(directory);
  }
  ~ScopedLogDirectory() { EvDebug::SetLogDirectory(m_previous); }
  ScopedLogDirectory(const ScopedLogDirectory&) = delete;
  ScopedLogDirectory& operator=(const ScopedLogDirectory&) = delete;

 private:
  std::string m_previous;
};

// Plays the big log into the loopback Solr and reports per item this
// process's CPU time (the responder's included) and the allocations and
// locks of the playing thread.
void BM_PlaybackToLoopbackSolr(benchmark::State& state) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  double cpuSeconds = 0;
  double activeSeconds = 0;
  CallCounts counted;
  for (auto _ : state) {
    const double cpuStart = ProcessCpuSeconds();
    const ThreadTimes timesStart = ThreadTimes::Now();
    const CallCounts before = ThreadCallCounts();
    const bool played = world.ready() && world.loopback().Play(world.Log(kItems));
    const CallCounts used = ThreadCallCounts() - before;
    activeSeconds += ThreadTimes::Active(timesStart, ThreadTimes::Now());
    cpuSeconds += ProcessCpuSeconds() - cpuStart;
    counted.allocations += used.allocations;
    counted.locks += used.locks;
    if (!played) {
      state.SkipWithError("the playback failed");
      return;
    }
  }
  const double items = static_cast<double>(state.iterations() * kItems);
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["cpu_us_per_item"] = cpuSeconds * 1e6 / items;
  state.counters["active_us_per_item"] = activeSeconds * 1e6 / items;
  if (CallCountsHooked()) {
    state.counters["allocations_per_item"] = static_cast<double>(counted.allocations) / items;
    state.counters["locks_per_item"] = static_cast<double>(counted.locks) / items;
  }
}
BENCHMARK(BM_PlaybackToLoopbackSolr)->Unit(benchmark::kMillisecond)->UseRealTime();

// The big log played without log files and with, in turns (without, with,
// with, without: a play that comes first or last in its turn, as a warm
// or cold start may, falls on both alike): this process's CPU time per
// item of each.
void BM_PlaybackWithAndWithoutLogFiles(benchmark::State& state) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  double cpuSeconds[2] = {0, 0};  // without, with
  for (auto _ : state) {
    for (const bool logging : {false, true, true, false}) {
      const ScopedLogDirectory logs(logging ? world.logDirectory() : std::string());
      const double cpuStart = ProcessCpuSeconds();
      if (!world.ready() || !world.loopback().Play(world.Log(kItems))) {
        state.SkipWithError("the playback failed");
        return;
      }
      cpuSeconds[logging ? 1 : 0] += ProcessCpuSeconds() - cpuStart;
    }
  }
  const double items = static_cast<double>(2 * state.iterations() * kItems);  // of each
  state.SetItemsProcessed(static_cast<int64_t>(2 * items));
  state.counters["cpu_us_per_item"] = cpuSeconds[0] * 1e6 / items;
  state.counters["cpu_us_per_item_with_log_files"] = cpuSeconds[1] * 1e6 / items;
}
BENCHMARK(BM_PlaybackWithAndWithoutLogFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the log of `items` items (0: the empty log) through; whether all
// of it read back.
bool ReadTheLog(size_t items = kItems) {
  LxMessageBaseFileHandler reader(PlaybackWorld::Instance().Log(items));
  std::unique_ptr<LxMessageBase> message;
  size_t lists = 0;
  while (reader.GetObjectFromFile(message) == 0) ++lists;
  // The header and the end-of-log message carry no command.
  return lists == items / kCommandsPerList + 2;
}

void BM_ReadTheLog(benchmark::State& state) {
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!ReadTheLog()) {
      state.SkipWithError("the log did not read back");
      return;
    }
  }
  const double items = static_cast<double>(state.iterations() * kItems);
  state.SetItemsProcessed(static_cast<int64_t>(items));
  state.counters["cpu_us_per_item"] = (ProcessCpuSeconds() - cpuStart) * 1e6 / items;
}
BENCHMARK(BM_ReadTheLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The counted run's figures: the instructions per item of playing the
// small log into the loopback Solr (the responder's threads left out),
// without log files and with, and of only reading it; the allocations
// and locks per item of the playing thread; and the instructions per log
// of a log's set-up, beside reading that log. A play is counted whole,
// the application object's opening and the flush included, as a work
// item plays a log.
void SetInstructionsPer(benchmark::State& state, uint64_t instructions, const char* counter,
                        double items) {
  if (instructions == 0) {
    state.SkipWithError("nothing counted");
    return;
  }
  state.counters[counter] = static_cast<double>(instructions) / items;
}

void SetInstructionsPerItem(benchmark::State& state, uint64_t instructions) {
  SetInstructionsPer(state, instructions, "instructions_per_item", kFewItems);
}

// The baselines and the set-up are counted as the least of this many
// counts.
constexpr int kCountedStretches = 3;

void CountPlayback(benchmark::State& state, bool logging) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  uint64_t instructions = 0;
  CallCounts calls;
  for (auto _ : state) {
    const ScopedLogDirectory logs(logging ? world.logDirectory() : std::string());
    // A play before, not counted, makes what the first play of a process
    // makes once (caches, pools, the log file).
    if (!world.ready() || !world.loopback().Play(world.Log(kFewItems))) {
      state.SkipWithError("the playback failed");
      return;
    }
    CountedInstructions count;
    const CallCounts before = ThreadCallCounts();
    if (!world.loopback().Play(world.Log(kFewItems))) {
      state.SkipWithError("the playback failed");
      return;
    }
    calls = ThreadCallCounts() - before;
    instructions = count.Stop();
  }
  SetInstructionsPerItem(state, instructions);
  if (CallCountsHooked()) {
    state.counters["allocations_per_item"] = static_cast<double>(calls.allocations) / kFewItems;
    state.counters["locks_per_item"] = static_cast<double>(calls.locks) / kFewItems;
  }
}
void CountedPlayback(benchmark::State& state) { CountPlayback(state, false); }
void CountedPlaybackWithLogFiles(benchmark::State& state) { CountPlayback(state, true); }

void CountedReadTheLog(benchmark::State& state) {
  uint64_t instructions = 0;
  for (auto _ : state) {
    instructions = LeastCount(kCountedStretches, [&]() -> uint64_t {
      CountedInstructions count;
      if (!ReadTheLog(kFewItems)) {
        state.SkipWithError("the log did not read back");
        return 0;
      }
      return count.Stop();
    });
  }
  SetInstructionsPerItem(state, instructions);
}

// Logs of a counted set-up stretch: each played, with log files as in
// production, on an application object of its own, as a work item plays
// one (the database opened, the server record read, the header read, the
// flush of nothing).
constexpr int kSetUpLogs = 20;

void CountedLogSetUp(benchmark::State& state) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  uint64_t instructions = 0;
  for (auto _ : state) {
    const ScopedLogDirectory logs(world.logDirectory());
    if (!world.ready() || !world.loopback().Play(world.Log(0))) {
      state.SkipWithError("the playback failed");
      return;
    }
    instructions = LeastCount(kCountedStretches, [&]() -> uint64_t {
      CountedInstructions count;
      for (int i = 0; i < kSetUpLogs; ++i) {
        if (!world.loopback().Play(world.Log(0))) {
          state.SkipWithError("the playback failed");
          return 0;
        }
      }
      return count.Stop();
    });
  }
  SetInstructionsPer(state, instructions, "instructions_per_log", kSetUpLogs);
}

void CountedReadTheEmptyLog(benchmark::State& state) {
  uint64_t instructions = 0;
  for (auto _ : state) {
    instructions = LeastCount(kCountedStretches, [&]() -> uint64_t {
      CountedInstructions count;
      for (int i = 0; i < kSetUpLogs; ++i) {
        if (!ReadTheLog(0)) {
          state.SkipWithError("the log did not read back");
          return 0;
        }
      }
      return count.Stop();
    });
  }
  SetInstructionsPer(state, instructions, "instructions_per_log", kSetUpLogs);
}

// The peak resident size while playing a log of `items` items, counted
// from the live memory before (what earlier benchmarks freed is handed
// back to the system first).
void PeakMemory(benchmark::State& state, size_t items) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  MeasurePeakMemory(state,
                    [&] { return world.ready() && world.loopback().Play(world.Log(items)); });
}
void BM_PeakMemory100k(benchmark::State& state) { PeakMemory(state, kItems); }
void BM_PeakMemory10k(benchmark::State& state) { PeakMemory(state, kFewItems); }
BENCHMARK(BM_PeakMemory100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemory10k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Catches the requests of the process without sending them, each answered
// as Solr answers a good update; their bodies go to files as they come, so
// the documents of 100,000 items are never held in memory.
class BodiesToFiles : public I2::Http::HttpTransport {
 public:
  explicit BodiesToFiles(const BenchDir& bodies) : m_bodies(bodies), m_use(*this) {}

  I2::Http::HttpResponse Send(const I2::Http::HttpRequest& request) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::ofstream(m_bodies.File(std::to_string(m_heads.size())), std::ios::binary)
        << request.body;
    I2::Http::HttpRequest head;
    head.method = request.method;
    head.url = request.url;
    head.headers = request.headers;
    m_heads.push_back(head);
    I2::Http::HttpResponse ok;
    ok.status = 200;
    ok.body = kOk;
    return ok;
  }
  // The requests without their bodies, in order: body i is in file "i".
  std::vector<I2::Http::HttpRequest> Heads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heads;
  }

 private:
  const BenchDir& m_bodies;
  std::mutex m_mutex;
  std::vector<I2::Http::HttpRequest> m_heads;
  I2::Http::ScopedHttpTransport m_use;  // last: installed once the rest is made
};

// The requests the playback of the big log into a database sends, caught
// once without sending them.
class CaughtPosts {
 public:
  explicit CaughtPosts(Database& database) {
    PlaybackWorld& world = PlaybackWorld::Instance();
    BodiesToFiles capture(m_bodies);
    m_ready = world.ready() && database.Play(world.Log(kItems));
    m_heads = capture.Heads();
    m_ready = m_ready && !m_heads.empty();
  }

  bool ready() const { return m_ready; }
  size_t size() const { return m_heads.size(); }

  // Posts them in order, plainly over `connection`; reading each body back
  // from its file is not timed. False at the first that fails.
  // With `seconds`, the time of the round trips is added to it.
  // With `active`, the time of the round trips the thread did not spend
  // waiting for a core is added to it.
  bool PostPlainly(benchmark::State& state, KeptConnection& connection,
                   double* seconds = nullptr, double* active = nullptr) const {
    for (size_t i = 0; i < m_heads.size(); ++i) {
      state.PauseTiming();
      I2::Http::HttpRequest request = m_heads[i];
      std::ifstream in(m_bodies.File(std::to_string(i)), std::ios::binary);
      request.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      state.ResumeTiming();
      const ThreadTimes times = ThreadTimes::Now();
      const auto start = std::chrono::steady_clock::now();
      const bool ok = connection.RoundTrip(request);
      if (seconds != nullptr) {
        *seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      if (active != nullptr) *active += ThreadTimes::Active(times, ThreadTimes::Now());
      if (!ok) return false;
    }
    return true;
  }

 private:
  BenchDir m_bodies;
  std::vector<I2::Http::HttpRequest> m_heads;
  bool m_ready = false;
};

// The ceiling of a serial client of the loopback Solr: the log read, then
// the bodies the playback sends there posted plainly over one kept
// connection, one after the other.
void BM_ReadTheLogThenPlainPosts(benchmark::State& state) {
  static const CaughtPosts posts(PlaybackWorld::Instance().loopback());
  KeptConnection connection;
  double activeSeconds = 0;
  for (auto _ : state) {
    const ThreadTimes times = ThreadTimes::Now();
    const bool read = ReadTheLog();
    activeSeconds += ThreadTimes::Active(times, ThreadTimes::Now());
    if (!posts.ready() || !read ||
        !posts.PostPlainly(state, connection, nullptr, &activeSeconds)) {
      state.SkipWithError("reading the log or a plain post failed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kItems));
  state.counters["active_us_per_item"] =
      activeSeconds * 1e6 / static_cast<double>(state.iterations() * kItems);
  state.counters["posts"] = static_cast<double>(posts.size());
}
BENCHMARK(BM_ReadTheLogThenPlainPosts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The local SolrCloud's collection, a database on it, and the requests the
// playback of the log sends there.
class SolrCloudSide {
 public:
  static SolrCloudSide& Instance() {
    static SolrCloudSide side;
    return side;
  }

  bool ready() const { return m_ready; }
  Database& database() { return m_database; }
  const CaughtPosts& posts() const { return m_posts; }

 private:
  SolrCloudSide()
      : m_database("bench-cloud", "127.0.0.1", PortOf(g_solr->node()), true, 7002,
                   PlaybackWorld::Instance().jobs()),
        m_posts(m_database) {
    m_ready = m_posts.ready();
    // A fresh Solr answers its first requests slowly; both sides are
    // measured on a warm one.
    PlaybackWorld& world = PlaybackWorld::Instance();
    for (int i = 0; i < 3 && m_ready; ++i) m_ready = m_database.Play(world.Log(kFewItems));
  }

  Database m_database;
  CaughtPosts m_posts;
  bool m_ready = false;
};

// Playback into SolrCloud and the plain posts of its documents, in turns
// (playback, posts, posts, playback: whichever comes first or last in a
// turn, as a merge or a cache's warm-up may, falls on both alike), each
// turn on the same cluster under the same load. Solr's own pace varies
// from one log to the next far more than a single run of each could show:
// the rates are of all the turns of a repetition together.
void BM_PlaybackAndPlainPostsIntoSolrCloud(benchmark::State& state) {
  SolrCloudSide& side = SolrCloudSide::Instance();
  KeptConnection connection;
  double seconds[2] = {0, 0};  // playback, plain posts
  for (auto _ : state) {
    for (const bool playback : {true, false, false, true}) {
      const auto start = std::chrono::steady_clock::now();
      const bool ok = side.ready() &&
                      (playback ? side.database().Play(PlaybackWorld::Instance().Log(kItems))
                                : side.posts().PostPlainly(state, connection, &seconds[1]));
      if (!ok) {
        state.SkipWithError(playback ? "the playback into Solr failed" : "a plain post failed");
        return;
      }
      if (playback) {
        seconds[0] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
  }
  const double items = static_cast<double>(2 * state.iterations() * kItems);  // of each
  state.SetItemsProcessed(static_cast<int64_t>(2 * items));
  state.counters["playback_items_per_second"] = items / seconds[0];
  state.counters["plain_items_per_second"] = items / seconds[1];
  // This repetition's own ratio, playback's time over the plain posts':
  // the two rates' medians, each taken alone, may come from repetitions
  // under different loads.
  state.counters["playback_time_per_plain_time"] = seconds[0] / seconds[1];
  state.counters["posts"] = static_cast<double>(side.posts().size());
}

}  // namespace

int main(int argc, char** argv) {
  if (CountingInstructions()) {
    for (auto* counted :
         {benchmark::RegisterBenchmark("CountedPlayback", CountedPlayback),
          benchmark::RegisterBenchmark("CountedPlaybackWithLogFiles", CountedPlaybackWithLogFiles),
          benchmark::RegisterBenchmark("CountedReadTheLog", CountedReadTheLog),
          benchmark::RegisterBenchmark("CountedLogSetUp", CountedLogSetUp),
          benchmark::RegisterBenchmark("CountedReadTheEmptyLog", CountedReadTheEmptyLog)}) {
      counted->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return RunCountedAndCompare(
        argc, argv,
        {{"Exchange instructions/item: playback with log files vs reading the log",
          "CountedPlaybackWithLogFiles", "CountedReadTheLog", "instructions_per_item", false, "",
          kPlaybackInstructionsGoal},
         {"Exchange instructions/item: with log files vs without", "CountedPlaybackWithLogFiles",
          "CountedPlayback", "instructions_per_item", false, "", kLogFilesInstructionsGoal},
         {"Exchange instructions/log: a log's set-up vs reading the log", "CountedLogSetUp",
          "CountedReadTheEmptyLog", "instructions_per_log", false, "", kLogSetUpInstructionsGoal}},
        {{"Exchange allocations per item vs bound", "CountedPlayback", "allocations_per_item",
          kAllocationsPerItemBound},
         {"Exchange locks per item vs bound", "CountedPlayback", "locks_per_item",
          kLocksPerItemBound}});
  }
  LaunchedSolr solr(IDX_SOLR_SCRIPT, std::string("--collection ") + kCollection + ":exchange:2");
  if (solr.ready()) {
    g_solr = &solr;
    benchmark::RegisterBenchmark("BM_PlaybackAndPlainPostsIntoSolrCloud",
                                 BM_PlaybackAndPlainPostsIntoSolrCloud)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kSolrCloudTurns);
  } else {
    std::printf("no local Solr, the SolrCloud comparison is left out: %s\n", solr.line().c_str());
  }
  return RunInterleavedAndCompare(
      argc, argv,
      {{"Exchange items/s: playback to loopback Solr vs reading the log",
        "BM_PlaybackToLoopbackSolr", "BM_ReadTheLog", "items_per_second", true},
       {"Exchange CPU/item: playback to loopback Solr vs reading the log",
        "BM_PlaybackToLoopbackSolr", "BM_ReadTheLog", "cpu_us_per_item", false, "",
        kLoopbackCpuGoal},
       {"Exchange time/item, waits for a core left out: playback vs serial ceiling",
        "BM_PlaybackToLoopbackSolr", "BM_ReadTheLogThenPlainPosts", "active_us_per_item", false},
       {"Exchange items/s: serial ceiling (the log read, then plain posts) vs reading the log",
        "BM_ReadTheLogThenPlainPosts", "BM_ReadTheLog", "items_per_second", true},
       {"Exchange items/s: playback to loopback Solr vs the serial ceiling",
        "BM_PlaybackToLoopbackSolr", "BM_ReadTheLogThenPlainPosts", "items_per_second", true},
       {"Exchange CPU/item: with log files vs without", "BM_PlaybackWithAndWithoutLogFiles",
        "BM_PlaybackWithAndWithoutLogFiles", "cpu_us_per_item_with_log_files", false,
        "cpu_us_per_item"},
       {"peak memory: playing 100,000 vs 10,000 items", "BM_PeakMemory100k", "BM_PeakMemory10k",
        "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb},
       {"Exchange items/s: playback into SolrCloud vs plain posts",
        "BM_PlaybackAndPlainPostsIntoSolrCloud", "BM_PlaybackAndPlainPostsIntoSolrCloud",
        "playback_items_per_second", true, "plain_items_per_second"}});
}
