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
//     too), each log played as a work item of the playback worker plays
//     it: the instructions per item of playing the small log beside a
//     bare parse of its records with pugixml (the plain posts of the same
//     bodies taken off), and with log files beside without; of our reader
//     beside that bare parse; per log of a log's set-up (a log without
//     items); per item of logs of 100 and 1,000 items beside a log of
//     16,000; the system calls per log of playing the small log beside the
//     log read bare, then the plain posts of the same bodies; and the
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "bench/support/call_counts.h"
#include "bench/support/counted_instructions.h"
#include "bench/support/failure_reason.h"
#include "bench/support/heap_count.h"
#include "bench/support/kept_connection.h"
#include "bench/support/process_cpu.h"
#include "bench/support/peak_memory.h"
#include "bench/support/recording_transport.h"
#include "bench/support/thread_times.h"
#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "core/playback_worker.h"
#include "core/temp_data_root.h"
#include "exchange/backupset_type.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/files/ur_path.h"
#include "platform/message/action_log.h"
#include "platform/net/http/http_transport.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/work_items.h"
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
constexpr size_t kManyItems = 16000;  // a log of a full backup
constexpr size_t kItemsPerMailbox = 1000;
constexpr size_t kCommandsPerList = 10;
constexpr uint32_t kExchangeApp = 137;
constexpr uint32_t kAfile = 7;
// What playing one item may take at most, near what it takes (5.38
// allocations in the counted run, a log's set-up spread over 10,000
// items), so that one more per item fails.
constexpr double kAllocationsPerItemBound = 6;
constexpr double kLocksPerItemBound = 1;
// The logs played, and our own waits for sockets or time while they play,
// over the logs alone: 1 when every wait of their requests is libcurl's.
// The count itself: one wait of ours in the 5 logs reads 1.2 and fails,
// one per log 2, one per request (ten a log) 11.
constexpr double kOwnWaitsGoal = 1;
constexpr size_t kWaitedLogs = 5;
// The most CPU per item that playing the log to the loopback responder
// (the responder's share included) may take over reading the log: 4.8-5.6
// times measured, beside busy cores and quiet, a CPU time that the load
// moves little (the rates' ratio swung from 0.18 to 0.34 with it); a log
// line or an allocation per field more fails it.
constexpr double kLoopbackCpuGoal = 7.5;
// The counted goals: each log played as a work item of the playback
// worker plays it, with log files as in production, beside work that
// shares no code with ours, all counted under callgrind with the
// responder's threads and libcurl's waits for its sockets left out, the
// sending counted on whichever thread does it; each figure holds to
// within a few in a thousand from run to run, quiet or beside a busy
// thread per core (scripts/bench_goals.sh's options), a copy's bytes
// weighed about once a byte (support/counted_instructions.h).
//   - Playing the small log, the plain posts of the same bodies over one
//     kept connection taken off (36.3k and 0.28k per item), beside
//     parsing its records bare with pugixml (5.22k): 6.90. A formatted
//     log line per document, its text made before its level is asked,
//     fails it (7.16); so does a copy of each request's body in the
//     transport's write callback (7.22).
//   - With log files beside without: 1.000.
//   - Our reader beside the same bare parse: 12.6k and 5.22k
//     (2.413-2.419). One more pass over each record's bytes fails it
//     (3.279).
//   - A log's set-up (a log without items: the job found, the database
//     opened, the header read, the decision, the flush of nothing, the
//     log's end) beside the bare parse of an item, which holds stiller
//     than that of a log of no items: 68.8k-70.3k per log (13.20-13.47
//     over runs quiet, beside a busy thread per core and with one CPU
//     shared: what the heap's history adds to the allocator's searches
//     moves it by 2%). The goal sits 3% above the highest, beyond that
//     spread. The door a work item passes (the attempt it joins: its
//     job's identifier made and the job looked up under the registry's
//     lock, some 2.7k) came after an earlier goal was set at 12.87-12.89;
//     the attempt's end is asked once a log, not again when the log's
//     job is looked up. A second read of each log's header (some 13k,
//     2.5 more) fails it.
//   - Logs of 1,000 items per item beside a log of 16,000: 1.025.
//   - Logs of 100 items per item beside a log of 16,000: 1.069.
//     What a log costs whatever its size comes to some 2.5k per item
//     over 100 items: its one request through libcurl (some 60k beyond
//     the bytes it sends), a fresh client's documents made and freed
//     (some 70k), its set-up and its lines. A log's first batch grown by
//     doubling from empty fails both lines (1.152 and 1.090).
constexpr double kPlaybackInstructionsGoal = 7.0;
constexpr double kLogFilesInstructionsGoal = 1.02;
constexpr double kReaderInstructionsGoal = 2.47;
constexpr double kLogSetUpInstructionsGoal = 13.9;
constexpr double kThousandItemLogInstructionsGoal = 1.05;
constexpr double kHundredItemLogInstructionsGoal = 1.08;
// The most system calls per log the playback with log files may make
// beside the log read bare, then the plain posts of the bodies it sent,
// both counted under callgrind (the waits, the wakes and the clock left
// out, support/counted_instructions.cpp): some 1,610-1,620 and 1,450 per
// log of ten requests (1.111-1.120, quiet and beside a busy loop per
// core), most of both libcurl's sending of the bodies in pieces, which
// hides a few calls more per log: five more per request, or one per 200
// items, fail it (a file looked at once more per log shows in the
// file-system playback's line).
constexpr double kPlaybackSystemCallsGoal = 1.14;
// The file calls of playing the small log with log files, on every thread
// but the responder's: reading the log, its job's records, the lines of
// the log files; libcurl's calls on its socket are not among them.
// 58 in every run, quiet, beside a busy thread per core and with one CPU
// shared: the count itself. A log synced once more (its open, fsync and
// close) reads 61 and fails, where the system calls' line above reads
// 1.122 and passes.
constexpr double kFileCallsPerLog = 58;
// Turns of playback and plain posts into SolrCloud per repetition.
constexpr int kSolrCloudTurns = 3;
const char kCollection[] = "exchange";
const char kOk[] =
    "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
    "<int name=\"QTime\">1</int></lst></response>";

LaunchedSolr* g_solr = nullptr;
const char kLoopbackDatabase[] = "bench-loopback";
constexpr uint64_t kLoopbackJob = 7001;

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
      : m_name(name), m_appGuid(AppGuidOf(name)) {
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

  static std::string AppGuidOf(const std::string& name) { return "app-" + name; }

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
// While set, the responder holds each answer until a thread of the
// program waits in libcurl's poll, so that every request takes the path of
// an answer that is not there at the client's first look (CountedWaits).
std::atomic<bool> g_answerOnlyAWaitingClient{false};

void AwaitAClientInItsPoll() {
  // A client that never polls (a path that waits some other way) is
  // answered all the same after a while: its polls, none, then say so.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (ThreadsInTransportPoll() == 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

class HeldAnswers {
 public:
  HeldAnswers() { g_answerOnlyAWaitingClient = true; }
  ~HeldAnswers() { g_answerOnlyAWaitingClient = false; }
  HeldAnswers(const HeldAnswers&) = delete;
  HeldAnswers& operator=(const HeldAnswers&) = delete;
};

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
  // The files of the loopback database's job, as the playback worker
  // finds them.
  const FsJobFiles& files() const { return m_files; }
  I2::JobManager::RecordingJobManager& jobs() { return m_jobs; }

 private:
  PlaybackWorld()
      : m_responder([](const LoopbackHttpServer::Request&) {
          if (g_answerOnlyAWaitingClient) AwaitAClientInItsPoll();
          return LoopbackHttpServer::Reply{200, "application/xml", kOk, {}};
        }),
        m_files(Spec()),
        m_loopback(kLoopbackDatabase, "127.0.0.1", static_cast<unsigned>(m_responder.Port()),
                   true, kLoopbackJob, m_jobs) {
    // Its threads' work, waits and buffers are the stand-in's, not the
    // playback's: a body it holds may or may not still be there as the
    // next batch is written, as the schedule has it.
    m_responder.CallOnWaking([] {
      LeaveThreadUncounted();
      LeaveThreadOutOfWaitCounts();
      LeaveThreadOutOfHeapCount();
    });
    m_responder.KeepConnections();
    m_responder.WaitWithoutBound();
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
    job.dbGroup = kLoopbackDatabase;
    job.dbName = job.dbGroup;
    job.appGuid = Database::AppGuidOf(kLoopbackDatabase);
    job.jobId = kLoopbackJob;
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
  const FailureReason why;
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
      why.Skip(state, "the playback failed");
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
  const FailureReason why;
  double cpuSeconds[2] = {0, 0};  // without, with
  for (auto _ : state) {
    for (const bool logging : {false, true, true, false}) {
      const ScopedLogDirectory logs(logging ? world.logDirectory() : std::string());
      const double cpuStart = ProcessCpuSeconds();
      if (!world.ready() || !world.loopback().Play(world.Log(kItems))) {
        why.Skip(state, "the playback failed");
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

// The counted run's figures. Each log is played as the playback worker
// plays a queued log (IdxLuceneApp::PlayLogFile: the job's look-up and
// set-up, the play decision, the command loop, the flush, the log's end,
// each on an application object of its own) into the loopback Solr, the
// responder's threads left out, with log files as in production unless
// said; its anchors share none of the code they measure:
//   - the instructions per item of playing the small log, beside parsing
//     its records bare with pugixml, the plain posts of the bodies the
//     playback sent taken off first (the copies of the bodies, which the
//     copy routine the C library picks for the CPU moves on both alike);
//     and with log files beside without;
//   - the instructions per item of our reader beside that bare parse;
//   - the instructions per log of a log's set-up (a log without items)
//     beside the bare parse of that log;
//   - the instructions per item of logs of 100 and 1,000 items beside a
//     log of 16,000, each played through the same way;
//   - the allocations and locks per item of the playing thread.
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

// The playback and the baselines are counted as the least of this many
// counts: what the heap's history adds to an allocator's search,
// or a log line's formatted time to its length, varies from count to
// count, and the least of five holds to within a few in a thousand.
constexpr int kCountedStretches = 5;

// The logs of a counted size, each played as a work item of the playback
// worker. A job plays each log of a stream once, in order, so every play
// takes the stream's next log: a link to its first, made before the
// counted stretch. The job's commit file has come (a running job's logs
// wait for it) and names more logs than a run plays, so no play ends the
// job.
class WorkItemLogs {
 public:
  WorkItemLogs(const FsJobFiles& files, size_t items)
      : m_files(files), m_items(items) {
    m_stream.streamId = "items" + std::to_string(items);
    m_first = m_files.LogPath(m_stream, 1);
    m_ready = !m_files.WriteLog(m_stream, 1, items / kCommandsPerList, AddCommands).IsError();
    m_files.CommitReceived({{m_stream, kLogsNamedInTheCommit}});
  }

  size_t items() const { return m_items; }
  const std::string& firstLog() const { return m_first; }

  // The paths of the stream's next `count` logs, made now; empty when one
  // could not be.
  std::vector<std::string> Next(size_t count) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < count && m_ready; ++i) {
      const uint32_t n = ++m_made;
      paths.push_back(m_files.LogPath(m_stream, n));
      if (n > 1 && link(m_first.c_str(), paths.back().c_str()) != 0) return {};
    }
    return paths;
  }

  // Plays each log as a queued work item; false unless each was played.
  bool Play(const std::vector<std::string>& paths) {
    I2::BackupJobInfo* job = m_files.JobInfo();
    for (const std::string& path : paths) {
      I2::IdxLuceneApp::PlayLogFile(new I2::PlayBackMsgParam(
          m_files.Request(m_stream, I2::kActionLogRequest, path), kWorkItemSerial, ""));
      if (job == nullptr || job->ShouldPlayLogFile(m_stream.streamId, m_stream.view,
                                                   m_stream.part,
                                                   CUrPath::GetBaseName(path)) != 0) {
        return false;
      }
    }
    return !paths.empty();
  }

  // Makes and plays the next `count` logs; false unless each was played.
  bool PlayNext(size_t count) { return Play(Next(count)); }

 private:
  static constexpr int64_t kLogsNamedInTheCommit = 1000000;
  static constexpr long long kWorkItemSerial = 0;  // no pool to take more logs from

  const FsJobFiles& m_files;
  const size_t m_items;
  FsStreamSpec m_stream;
  std::string m_first;
  uint32_t m_made = 0;
  bool m_ready = false;
};

// The counted logs, written once for the counted run.
class CountedLogs {
 public:
  static CountedLogs& Instance() {
    static CountedLogs logs;
    return logs;
  }
  WorkItemLogs& Of(size_t items) {
    for (WorkItemLogs& logs : m_logs) {
      if (logs.items() == items) return logs;
    }
    std::abort();
  }

 private:
  CountedLogs() {
    const FsJobFiles& files = PlaybackWorld::Instance().files();
    for (const size_t items : {size_t{0}, size_t{100}, size_t{1000}, kFewItems, kManyItems}) {
      m_logs.emplace_back(files, items);
    }
  }
  std::list<WorkItemLogs> m_logs;
};

// Reads the log at `path` plainly into memory and parses the payload of
// each record in place with pugixml: the least any reader of the same
// bytes does. The records parsed, or 0 when the log could not be read or
// a record did not parse. Its buffer and document are kept from call to
// call, so what it counts does not depend on what the heap holds.
size_t ParseTheLogBare(const std::string& path) {
  static std::vector<char> bytes;
  static pugi::xml_document doc;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    if (fd >= 0) close(fd);
    return 0;
  }
  const size_t size = static_cast<size_t>(status.st_size);
  if (bytes.size() < size) bytes.resize(size);
  size_t got = 0;
  ssize_t n = 0;
  while (got < size && (n = read(fd, bytes.data() + got, size - got)) > 0) {
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != size) return 0;
  constexpr size_t kMagic = 8, kRecordHeader = 8;
  size_t records = 0;
  for (size_t at = kMagic; at + kRecordHeader <= size; ++records) {
    uint32_t length;
    std::memcpy(&length, bytes.data() + at, sizeof length);
    at += kRecordHeader;
    if (length > size - at || !doc.load_buffer_inplace(bytes.data() + at, length)) return 0;
    at += length;
  }
  return records;
}

void CountPlayback(benchmark::State& state, bool logging) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  WorkItemLogs& logs = CountedLogs::Instance().Of(kFewItems);
  const FailureReason why;
  StretchCounts counted;
  CallCounts calls;
  uint64_t fileCalls = 0;
  for (auto _ : state) {
    const ScopedLogDirectory logFiles(logging ? world.logDirectory() : std::string());
    // A play before, not counted, makes what the first play of a process
    // makes once (caches, pools, the log file).
    if (!world.ready() || !logs.PlayNext(1)) {
      why.Skip(state, "the playback failed");
      return;
    }
    // Each figure the least of its own over a few plays: a post whose body
    // the transport's thread took over (it does when the socket had no
    // room for the caller's share) costs the playing thread that thread's
    // start, as the heap's history costs its searches; neither is playback.
    bool first = true;
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      const std::vector<std::string> paths = logs.Next(1);
      CountedInstructions count;
      const WaitCounts programBefore = ProgramWaitCounts();
      const CallCounts before = ThreadCallCounts();
      if (!logs.Play(paths)) {
        why.Skip(state, "the playback failed");
        return StretchCounts();
      }
      const CallCounts used = ThreadCallCounts() - before;
      const uint64_t filed = (ProgramWaitCounts() - programBefore).fileCalls;
      fileCalls = first ? filed : std::min(fileCalls, filed);
      calls.allocations = first ? used.allocations : std::min(calls.allocations, used.allocations);
      calls.locks = first ? used.locks : std::min(calls.locks, used.locks);
      first = false;
      count.Stop();
      return count.counts();
    });
  }
  SetInstructionsPerItem(state, counted.instructions);
  if (counted.instructions != 0) {
    state.counters["system_calls_per_log"] = static_cast<double>(counted.systemCalls);
  }
  if (CallCountsHooked()) {
    state.counters["allocations_per_item"] = static_cast<double>(calls.allocations) / kFewItems;
    state.counters["locks_per_item"] = static_cast<double>(calls.locks) / kFewItems;
    state.counters["file_calls_per_log"] = static_cast<double>(fileCalls);
  }
}
void CountedPlayback(benchmark::State& state) { CountPlayback(state, false); }
void CountedPlaybackWithLogFiles(benchmark::State& state) { CountPlayback(state, true); }

// The waits for sockets or time of the program's threads, the
// responder's left out, while the small log is played a few times more,
// each answer held until a thread waits for it in libcurl's poll: every
// request then takes the path of a slow answer, whatever the machine's
// load, and a wait of our own on that path (a poll or a sleep beside
// libcurl's, a timed wait nobody ends) shows as one more call, however
// long it lasts. The calls are set beside the logs played, not their
// requests: a wait once per log (its reading, its set-up) shows as
// plainly as one per request.
void CountedWaits(benchmark::State& state) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  WorkItemLogs& logs = CountedLogs::Instance().Of(kFewItems);
  const FailureReason why;
  WaitCounts used;
  for (auto _ : state) {
    const ScopedLogDirectory logFiles(world.logDirectory());
    const std::vector<std::string> paths = logs.Next(kWaitedLogs);
    const HeldAnswers held;
    const WaitCounts before = ProgramWaitCounts();
    if (!world.ready() || !logs.Play(paths)) {
      why.Skip(state, "the playback failed");
      return;
    }
    used = ProgramWaitCounts() - before;
  }
  if (CallCountsHooked()) {
    state.counters["own_waits_and_logs"] = static_cast<double>(used.waits + kWaitedLogs);
    state.counters["logs"] = static_cast<double>(kWaitedLogs);
    state.counters["requests"] = static_cast<double>(used.transfers);
  }
}

// The requests the playback of the small log sends, caught once as the
// loopback Solr answers them.
std::vector<I2::Http::HttpRequest> RecordThePlaybacksRequests() {
  const ScopedLogDirectory logFiles(PlaybackWorld::Instance().logDirectory());
  RecordingTransport recorder;
  I2::Http::ScopedHttpTransport use(recorder);
  if (!CountedLogs::Instance().Of(kFewItems).PlayNext(1)) return {};
  return recorder.Requests();
}

void CountedPlainPosts(benchmark::State& state) {
  const FailureReason why;
  const std::vector<I2::Http::HttpRequest> requests = RecordThePlaybacksRequests();
  StretchCounts counted;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      KeptConnection connection;
      CountedInstructions count;
      if (requests.empty() || !connection.RoundTrip(requests.front())) {
        if (requests.empty()) {
          why.Skip(state, "no requests recorded");
          return StretchCounts();
        }
        state.SkipWithError(("a plain post failed: " + connection.failure()).c_str());
        return StretchCounts();
      }
      count.Restart();
      if (!connection.RoundTrips(requests)) {
        state.SkipWithError(("a plain post failed: " + connection.failure()).c_str());
        return StretchCounts();
      }
      count.Stop();
      return count.counts();
    });
  }
  SetInstructionsPerItem(state, counted.instructions);
  state.counters["requests_per_log"] = static_cast<double>(requests.size());
  if (counted.instructions != 0) {
    state.counters["system_calls_per_log"] = static_cast<double>(counted.systemCalls);
  }
}

// The least kernel work of a log's playback: the log read bare (open,
// look, read, close), then the bodies the playback sent posted plainly
// over one kept connection. Its system calls per log are the anchor of
// the playback's.
void CountedParseThenPlainPosts(benchmark::State& state) {
  const FailureReason why;
  const std::vector<I2::Http::HttpRequest> requests = RecordThePlaybacksRequests();
  const std::string& path = CountedLogs::Instance().Of(kFewItems).firstLog();
  StretchCounts counted;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      KeptConnection connection;
      if (requests.empty()) {
        why.Skip(state, "no requests recorded");
        return StretchCounts();
      }
      CountedInstructions count;
      if (ParseTheLogBare(path) == 0 || !connection.RoundTrips(requests)) {
        state.SkipWithError(("the bare read or a plain post failed: " + connection.failure())
                                .c_str());
        return StretchCounts();
      }
      count.Stop();
      return count.counts();
    });
  }
  if (counted.instructions == 0) return;
  state.counters["system_calls_per_log"] = static_cast<double>(counted.systemCalls);
}

// The records of a log of `items` items: the header, the command lists
// and the end-of-log message.
size_t RecordsOf(size_t items) { return items / kCommandsPerList + 2; }

// Counts reading the small log through with `read`, which returns the
// records read (0 when it failed); the least of kCountedStretches.
template <typename Read>
uint64_t CountReads(benchmark::State& state, Read read) {
  const std::string& path = CountedLogs::Instance().Of(kFewItems).firstLog();
  return LeastCount(kCountedStretches, [&]() -> uint64_t {
    CountedInstructions count;
    if (read(path) != RecordsOf(kFewItems)) {
      state.SkipWithError("the log did not read back");
      return 0;
    }
    return count.Stop();
  });
}

size_t ReadOurs(const std::string& path) {
  LxMessageBaseFileHandler reader(path);
  std::unique_ptr<LxMessageBase> message;
  size_t records = 0;
  int rc;
  while ((rc = reader.GetObjectFromFile(message)) == 0) ++records;
  return rc == 1 ? records : 0;
}

void CountedReadTheLog(benchmark::State& state) {
  uint64_t instructions = 0;
  for (auto _ : state) instructions = CountReads(state, ReadOurs);
  SetInstructionsPerItem(state, instructions);
}

void CountedParseTheLogBare(benchmark::State& state) {
  uint64_t instructions = 0;
  for (auto _ : state) instructions = CountReads(state, ParseTheLogBare);
  SetInstructionsPerItem(state, instructions);
}

// Logs of a counted set-up stretch: each a log without items, played as a
// work item plays one (the job found, the database opened, the server
// record read, the header read, the decision, the flush of nothing, the
// log's end). The figure is the least of kSetUpStretches counts: a
// stretch's count moves by some tenths of a percent with what the heap's
// history adds to the allocator's searches, with the times its lines give
// and now and then by more, and the least of seven of forty logs each,
// counted before any other play (main), holds to within a few in ten
// thousand.
constexpr int kSetUpLogs = 40;
constexpr int kSetUpStretches = 7;

// Plays `logs` logs of `items` items in each of `stretches` counted
// stretches, after one not counted, with log files: the least count, 0
// when a play failed.
uint64_t LeastCountOfLogs(benchmark::State& state, size_t items, size_t logs, int stretches) {
  PlaybackWorld& world = PlaybackWorld::Instance();
  WorkItemLogs& played = CountedLogs::Instance().Of(items);
  const ScopedLogDirectory logFiles(world.logDirectory());
  const FailureReason why;
  if (!world.ready() || !played.PlayNext(1)) {
    why.Skip(state, "the playback failed");
    return 0;
  }
  return LeastCount(stretches, [&]() -> uint64_t {
    const std::vector<std::string> paths = played.Next(logs);
    CountedInstructions count;
    if (!played.Play(paths)) {
      why.Skip(state, "the playback failed");
      return 0;
    }
    return count.Stop();
  });
}

void CountedLogSetUp(benchmark::State& state) {
  uint64_t instructions = 0;
  for (auto _ : state) instructions = LeastCountOfLogs(state, 0, kSetUpLogs, kSetUpStretches);
  SetInstructionsPer(state, instructions, "instructions_per_log", kSetUpLogs);
}

// The instructions per item of logs of `items` items, `logs` of them in
// each counted stretch, the least of kSizedLogStretches stretches (a
// stretch moves as the set-up's does).
constexpr int kSizedLogStretches = 3;

void CountLogsOf(benchmark::State& state, size_t items, size_t logs) {
  uint64_t instructions = 0;
  for (auto _ : state) instructions = LeastCountOfLogs(state, items, logs, kSizedLogStretches);
  SetInstructionsPer(state, instructions, "instructions_per_item",
                     static_cast<double>(items * logs));
}
void CountedLogsOf100Items(benchmark::State& state) { CountLogsOf(state, 100, 20); }
void CountedLogsOf1000Items(benchmark::State& state) { CountLogsOf(state, 1000, 2); }
void CountedLogOf16000Items(benchmark::State& state) { CountLogsOf(state, kManyItems, 1); }

// The most bytes held at once while playing a log of `items` items, over
// those held before (support/peak_memory.h), the responder's left out:
// some 5.44 MiB at either size, whatever ran before and whatever the load
// (the resident size's growth read 4.5 to 7.8 MiB with the allocator's
// history and the schedule).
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
  const FailureReason why;
  KeptConnection connection;
  double seconds[2] = {0, 0};  // playback, plain posts
  for (auto _ : state) {
    for (const bool playback : {true, false, false, true}) {
      const auto start = std::chrono::steady_clock::now();
      const bool ok = side.ready() &&
                      (playback ? side.database().Play(PlaybackWorld::Instance().Log(kItems))
                                : side.posts().PostPlainly(state, connection, &seconds[1]));
      if (!ok) {
        why.Skip(state, playback ? "the playback into Solr failed" : "a plain post failed");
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
    // The set-up first: the heap it starts from is then the same in every
    // run, before any of the big plays, whose threads free into it in the
    // order the schedule gives, has shaped it.
    for (auto* counted :
         {benchmark::RegisterBenchmark("CountedLogSetUp", CountedLogSetUp),
          benchmark::RegisterBenchmark("CountedPlayback", CountedPlayback),
          benchmark::RegisterBenchmark("CountedPlaybackWithLogFiles", CountedPlaybackWithLogFiles),
          benchmark::RegisterBenchmark("CountedPlainPosts", CountedPlainPosts),
          benchmark::RegisterBenchmark("CountedReadTheLog", CountedReadTheLog),
          benchmark::RegisterBenchmark("CountedParseTheLogBare", CountedParseTheLogBare),
          benchmark::RegisterBenchmark("CountedLogsOf100Items", CountedLogsOf100Items),
          benchmark::RegisterBenchmark("CountedLogsOf1000Items", CountedLogsOf1000Items),
          benchmark::RegisterBenchmark("CountedLogOf16000Items", CountedLogOf16000Items),
          benchmark::RegisterBenchmark("CountedWaits", CountedWaits),
          benchmark::RegisterBenchmark("CountedParseThenPlainPosts", CountedParseThenPlainPosts)}) {
      counted->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return RunCountedAndCompare(
        argc, argv,
        {{"Exchange instructions/item: playback with log files, plain posts off, vs bare parse",
          "CountedPlaybackWithLogFiles", "CountedParseTheLogBare", "instructions_per_item", false,
          "", kPlaybackInstructionsGoal, 0, "CountedPlainPosts"},
         {"Exchange instructions/item: with log files vs without", "CountedPlaybackWithLogFiles",
          "CountedPlayback", "instructions_per_item", false, "", kLogFilesInstructionsGoal},
         {"action-log instructions/item: our reader vs bare parse", "CountedReadTheLog",
          "CountedParseTheLogBare", "instructions_per_item", false, "", kReaderInstructionsGoal},
         {"Exchange instructions: a log's set-up vs bare parse of an item", "CountedLogSetUp",
          "CountedParseTheLogBare", "instructions_per_log", false, "instructions_per_item",
          kLogSetUpInstructionsGoal},
         {"Exchange instructions/item: 100-item logs vs a 16,000-item log",
          "CountedLogsOf100Items", "CountedLogOf16000Items", "instructions_per_item", false, "",
          kHundredItemLogInstructionsGoal},
         {"Exchange instructions/item: 1,000-item logs vs a 16,000-item log",
          "CountedLogsOf1000Items", "CountedLogOf16000Items", "instructions_per_item", false, "",
          kThousandItemLogInstructionsGoal},
         {"Exchange system calls/log: playback with log files vs the log read bare, then plain "
          "posts",
          "CountedPlaybackWithLogFiles", "CountedParseThenPlainPosts", "system_calls_per_log",
          false, "", kPlaybackSystemCallsGoal},
         {"Exchange logs and our own waits vs logs", "CountedWaits", "CountedWaits",
          "own_waits_and_logs", false, "logs", kOwnWaitsGoal}},
        {{"Exchange file calls per log, with log files, vs bound", "CountedPlaybackWithLogFiles",
          "file_calls_per_log", kFileCallsPerLog},
         {"Exchange allocations per item vs bound", "CountedPlayback", "allocations_per_item",
          kAllocationsPerItemBound},
         {"Exchange locks per item vs bound", "CountedPlayback", "locks_per_item",
          kLocksPerItemBound}});
  }
  // The peak-memory goals play to the loopback responder alone.
  std::optional<LaunchedSolr> solr;
  if (!RunningPeakMemoryGoals()) {
    solr.emplace(IDX_SOLR_SCRIPT, std::string("--collection ") + kCollection + ":exchange:2");
  }
  if (solr && solr->ready()) {
    g_solr = &*solr;
    benchmark::RegisterBenchmark("BM_PlaybackAndPlainPostsIntoSolrCloud",
                                 BM_PlaybackAndPlainPostsIntoSolrCloud)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kSolrCloudTurns);
  } else if (solr) {
    std::printf("no local Solr, the SolrCloud comparison is left out: %s\n", solr->line().c_str());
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
