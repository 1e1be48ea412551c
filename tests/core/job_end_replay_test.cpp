// A replay of a failed backup job that the job manager starts while the job
// is still ending: the real playback worker and application objects on the
// database pool's threads, against the recording doubles (the gateway, Solr,
// the job manager, and the database manager that takes the job-end report).
//
//   - at the report: the job manager queues the replay the moment it takes
//     the failed report, while the reporter still waits for its answer;
//   - after a failure the job held for its commit file, when that commit
//     file then fails on its own;
//   - after an agent's job whose every log fails before it plays (its
//     collection cannot be named): the attempt reports once;
//   - after an attempt its own item ended, while a commit file or a chunk
//     commit of it still waits: that item acts on nothing of the replay.
// Each time the replay is a new attempt of its own: it commits and plays
// every log, the first time.
//
// JOB_END_REPLAY_RUNS=N runs each row N times and prints how many of them
// the replay committed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/idx_lucene_app.h"
#include "core/job_services_fixture.h"
#include "core/temp_data_root.h"
#include "exchange/exchange_items.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_crc32.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/idx_cmd_type.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/work_items.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_job_manager.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/recording_web_server.h"
#include "support/fs_job_files.h"
#include "support/http_recorder.h"

namespace I2 {
namespace {

using testing::FreshGuid;
using testing::FreshNumber;

constexpr uint32_t kTeams = 200128;
constexpr uint32_t kDynamics365 = 200127;
constexpr uint32_t kExchange = 137;
constexpr uint32_t kReconTaskId = 7;
constexpr size_t kStreams = 3;
constexpr uint32_t kLogsPerStream = 2;
// Far beyond any job here; a pool that has not drained by then is stuck.
constexpr int kDrainLimitMs = 60000;
using Clock = std::chrono::steady_clock;
const TP_SerialID kCommitSerial = SerialIdOfName("JobCommit.xml");

// The logs whose playback ended "played", by path.
class PlayedLogs {
 public:
  PlayedLogs() : m_capture(1, [this](const EvLogLine& line) { Take(line.text); }) {}

  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_played.clear();
  }
  bool Played(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_played.count(path) != 0;
  }

 private:
  void Take(const std::string& text) {
    static const std::string kHead = "Action log [";
    static const std::string kPlayed = "] ended: played";
    if (text.rfind(kHead, 0) != 0 || text.size() < kHead.size() + kPlayed.size() ||
        text.compare(text.size() - kPlayed.size(), kPlayed.size(), kPlayed) != 0) {
      return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_played[text.substr(kHead.size(), text.size() - kHead.size() - kPlayed.size())];
  }

  mutable std::mutex m_mutex;
  std::map<std::string, int> m_played;
  EvDebugCapture m_capture;  // last: the rest is ready before lines come
};

// One backup job of an application: its files on disk, its requests.
class ReplayedJob {
 public:
  explicit ReplayedJob(uint32_t appType, bool reconstruction = false,
                       uint32_t logsPerStream = kLogsPerStream)
      : m_recon(reconstruction ? kReconTaskId : 0), m_logsPerStream(logsPerStream) {
    m_spec.appType = appType;
    m_spec.clientName = testing::TempDataRoot::kLocalClient;
    m_spec.jobId = FreshNumber();
    m_spec.dbGroup = FreshGuid("6f1d2c3b-aa00-4e11-9b22");
    m_spec.dbName = appType == kExchange ? m_spec.dbGroup : "db1";  // Exchange: its backup set
    m_spec.appGuid = FreshGuid("5a4b3c2d-1e0f-4a1b-8c2d");
    m_files = std::make_unique<FsJobFiles>(m_spec);
    for (size_t i = 0; i < kStreams; ++i) {
      FsStreamSpec stream;
      stream.streamId = "stream" + std::to_string(i + 1);
      m_streams.push_back(stream);
    }
  }

  const FsJobSpec& spec() const { return m_spec; }
  std::string Identifier() const { return m_files->Identifier(); }

  // What the job's services answer; without its subclient, or (an agent's
  // job) without a collection named for its database, every log of the job
  // fails.
  void Configure(bool withSubclient, bool collectionNamed = true) const {
    Utils::ConfigObjectTable::Instance().Reset();
    Utils::SubclientIdentity identity;
    if (m_spec.appType == kExchange) {
      identity.subclientId = 31;
      identity.clientId = 131;
      identity.backupSetGuid = m_spec.dbGroup;
      identity.exchangeBackupSetType = 1;
      identity.appType = kExchange;
      DbConfig config;
      config.solrHost = "solr1";
      config.collectionName = "coll1";
      IdxLuceneDbManager::Instance()->SetDbConfig(m_spec.dbGroup, m_spec.dbName, config);
    } else {
      identity.subclientId = 2147483648ull;
      identity.clientId = 77;
      IdxSolrCollectionMgr::Instance()->SetCollection(m_spec.dbGroup, m_spec.dbName, "coll_1");
      if (collectionNamed) {
        IdxSolrCollectionMgr::Instance()->SetCollection(m_spec.dbName, m_spec.dbName, "coll_1");
      }
      Utils::IdxDbInfoCache::Instance()->SetCloudDetails(m_spec.dbGroup, m_spec.dbName,
                                                         Utils::IdxDbInfoCache::CloudDetails{});
    }
    if (withSubclient) Utils::ConfigObjectTable::Instance().AddSubclient(m_spec.appGuid, identity);
  }

  // Every log and the commit file, sound.
  void WriteFiles() {
    for (const FsStreamSpec& stream : m_streams) {
      ASSERT_FALSE(m_files->WriteLogs(stream, 1, m_logsPerStream).IsError());
    }
    std::vector<std::pair<FsStreamSpec, int64_t>> counts;
    for (const FsStreamSpec& stream : m_streams) counts.emplace_back(stream, m_logsPerStream);
    ASSERT_FALSE(m_files->WriteCommitFile(counts, m_commitPath).IsError());
  }
  // The first log of the first stream, one message of a mailbox nobody
  // owns: the owner's look-up fails the message, and with it the log.
  void WriteFailingFirstLog() const {
    TestItem item;
    item.path("\\A\\{NOBODY}\\Inbox\\lost")
        .objectGuid("OBJ-LOST")
        .parentGuid("PARENT-1")
        .objectFlags(0);
    Indexing::IdxCommandList commands;
    LxMessageBase& command = commands.AddToList(Indexing::IdxCommandList::kCommands);
    command.SetInt32(Indexing::IdxCommand::kType, Indexing::IDX_CMD_ADD_ITEM);
    command.SetMessage(Indexing::IdxCommand::kItem, *item.get());
    ASSERT_FALSE(m_files->WriteLog(m_streams[0], 1, {&commands}).IsError());
  }
  // The commit file, missing or not a job commit.
  void BreakCommitFile(bool missing) const {
    if (missing) {
      std::filesystem::remove(m_commitPath);
    } else {
      std::ofstream(m_commitPath, std::ios::trunc) << "<Indexing.LogHeader/>";
    }
  }

  std::string LogPath(size_t stream, uint32_t n) const {
    return m_files->LogPath(m_streams[stream], n);
  }

  // Queues a log of the stream under the stream's serial id, as the
  // consistency step hands it on; madeAt: when its handler queued it.
  void QueueLog(KwThreadPool& pool, size_t stream, uint32_t n, Clock::time_point madeAt = Clock::now()) const {
    Queue(pool, SerialOf(stream), m_files->Request(m_streams[stream], 0, LogPath(stream, n), m_recon),
          madeAt);
  }
  // Queues the commit file under a stream's serial id, or one of its own
  // (stream < 0).
  void QueueCommitFile(KwThreadPool& pool, int stream = -1,
                       Clock::time_point madeAt = Clock::now()) const {
    const TP_SerialID serial =
        stream < 0 ? kCommitSerial : SerialOf(static_cast<size_t>(stream));
    Queue(pool, serial,
          m_files->Request(m_streams[stream < 0 ? 0 : static_cast<size_t>(stream)], 1,
                           m_commitPath, m_recon),
          madeAt);
  }
  // Queues a chunk commit of the job's database under the commit file's
  // own serial id, a core of the database written since its last commit:
  // its hard commit reaches Solr.
  void QueueChunkCommit(KwThreadPool& pool, Clock::time_point madeAt = Clock::now()) const {
    ASSERT_FALSE(IdxLuceneDbManager::Instance()
                     ->updateCoreIdBitMap(m_spec.jobId, 0, m_spec.dbGroup, m_spec.dbName)
                     .IsError());
    Queue(pool, kCommitSerial, m_files->Request(m_streams[0], 4, "", m_recon), madeAt);
  }
  void QueueLogs(KwThreadPool& pool) const {
    for (uint32_t n = 1; n <= m_logsPerStream; ++n) {
      for (size_t i = 0; i < kStreams; ++i) QueueLog(pool, i, n);
    }
  }
  // The job as the job manager sends it again.
  void QueueReplay(KwThreadPool& pool, bool commitFileFirst) const {
    if (commitFileFirst) QueueCommitFile(pool);
    QueueLogs(pool);
    if (!commitFileFirst) QueueCommitFile(pool);
  }

  // The job's reports, in order: true for a failed one.
  std::vector<bool> Reports() const {
    std::vector<bool> failed;
    for (const JobEndReport& r : IdxLuceneDbManager::Instance()->GetJobEndReports()) {
      if (r.jobId == m_spec.jobId) failed.push_back(r.failed);
    }
    return failed;
  }
  bool EveryLogPlayed(const PlayedLogs& played) const {
    for (size_t i = 0; i < kStreams; ++i) {
      for (uint32_t n = 1; n <= m_logsPerStream; ++n) {
        if (!played.Played(LogPath(i, n))) return false;
      }
    }
    return true;
  }
  bool InformationHeld() const {
    return IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(Identifier()) != nullptr;
  }

 private:
  TP_SerialID SerialOf(size_t stream) const {
    const FsStreamSpec& s = m_streams[stream];
    return SerialIdOfName(Utils::MangleStreamId(s.streamId, s.view, s.part));
  }
  static void Queue(KwThreadPool& pool, TP_SerialID serial, MsgHandlerParam* request,
                    Clock::time_point madeAt) {
    auto* work = new PlayBackMsgParam(request, serial, "", madeAt);
    if (pool.doWork(serial, &IdxLuceneApp::PlayLogFile, work) != 0) delete work;
  }

  const uint32_t m_recon;
  const uint32_t m_logsPerStream;
  FsJobSpec m_spec;
  std::unique_ptr<FsJobFiles> m_files;
  std::vector<FsStreamSpec> m_streams;
  std::string m_commitPath;
};

class JobReplayTest : public testing::JobServicesTest {
 protected:
  // A fresh job of the application.
  std::unique_ptr<ReplayedJob> NewJob(uint32_t appType, bool reconstruction = false,
                                      uint32_t logsPerStream = kLogsPerStream) {
    ResetServices();
    m_web.Clear();
    m_solr.Clear();
    m_played.Clear();
    App::GenericAsyncResp processed;
    processed.SetInt64(App::GenericAsyncResp::kStatus, 3);
    m_web.Reply(KwWebSrvrClient::kCollectStatus, processed);
    return std::make_unique<ReplayedJob>(appType, reconstruction, logsPerStream);
  }

  static KwThreadPool& Pool() { return *IdxLuceneDbManager::Instance()->GetDbPool(); }
  static bool Drain() { return Pool().waitForAllThreads(false, false, false, kDrainLimitMs); }

  // The job's logs, queued at once and run to the end.
  static void RunLogs(const ReplayedJob& job) {
    Pool().Hold();
    job.QueueLogs(Pool());
    Pool().Release();
    ASSERT_TRUE(Drain()) << "the pool did not drain";
  }
  // The job sent again, whole, after one failed report: the replay is
  // reported once, committed, plays every log and lets go of its
  // information.
  void ExpectTheReplayCommits(const ReplayedJob& job, bool commitFileFirst) {
    m_played.Clear();
    Pool().Hold();
    job.QueueReplay(Pool(), commitFileFirst);
    Pool().Release();
    ASSERT_TRUE(Drain()) << "the pool did not drain";
    EXPECT_EQ(job.Reports(), (std::vector<bool>{true, false})) << "failed, then committed";
    EXPECT_TRUE(job.EveryLogPlayed(m_played)) << "the replay plays every log";
    EXPECT_FALSE(job.InformationHeld());
  }

  static uint64_t Runs() {
    const char* text = std::getenv("JOB_END_REPLAY_RUNS");
    const uint64_t runs = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
    return runs == 0 ? 1 : runs;
  }

  testing::TempDataRoot m_data;
  HttpRecorder m_http;  // no request of a job here reaches the network
  WebServer::RecordingService m_web;
  JobManager::RecordingJobManager m_jobs;
  Solr::RecordingService m_solr;
  PlayedLogs m_played;
};

const char* AppName(uint32_t appType) {
  switch (appType) {
    case kExchange:
      return "Exchange";
    case kDynamics365:
      return "Dynamics 365";
    default:
      return "Teams";
  }
}

// The job fails (its application resolves to no subclient); the job
// manager queues the replay the moment it takes the failed report, and
// answers the report after `answerMs`. The replay, a new attempt, commits
// and plays every log: nothing of the ended attempt may take it for its own.
TEST_F(JobReplayTest, AReplayQueuedAsTheFailedReportIsTakenCommitsAndPlaysEveryLog) {
  const uint64_t runs = Runs();
  for (const uint32_t appType : {kTeams, kExchange}) {
    for (const bool commitFileFirst : {true, false}) {
      for (const int answerMs : {0, 50, 300}) {
        const std::string row = std::string(AppName(appType)) +
                                (commitFileFirst ? ", commit file first" : ", logs first") +
                                ", answer " + std::to_string(answerMs) + " ms";
        SCOPED_TRACE(row);
        uint64_t committed = 0;
        for (uint64_t run = 0; run < runs; ++run) {
          std::unique_ptr<ReplayedJob> job = NewJob(appType);
          job->Configure(false);
          job->WriteFiles();
          ASSERT_FALSE(HasFatalFailure());
          std::atomic<bool> replayed(false);
          IdxLuceneDbManager::Instance()->SetJobEndReportHook(
              [&](const JobEndReport& report) {
                if (report.jobId != job->spec().jobId || !report.failed || replayed.exchange(true)) {
                  return;
                }
                job->Configure(true);
                m_played.Clear();
                job->QueueReplay(Pool(), commitFileFirst);
                std::this_thread::sleep_for(std::chrono::milliseconds(answerMs));
              });
          Pool().Hold();
          job->QueueLogs(Pool());
          job->QueueCommitFile(Pool());
          Pool().Release();
          ASSERT_TRUE(Drain()) << "the pool did not drain";

          const std::vector<bool> reports = job->Reports();
          const bool replayCommitted = replayed && reports == std::vector<bool>{true, false} &&
                                       job->EveryLogPlayed(m_played) && !job->InformationHeld();
          committed += replayCommitted ? 1 : 0;
          if (runs == 1) {
            EXPECT_TRUE(replayed) << "no failed report";
            EXPECT_EQ(reports, (std::vector<bool>{true, false})) << "failed, then committed";
            EXPECT_TRUE(job->EveryLogPlayed(m_played)) << "the replay plays every log";
            EXPECT_FALSE(job->InformationHeld());
          }
        }
        if (runs > 1) {
          std::printf("[ replay at the report ] %s: the replay commits in %llu of %llu runs\n",
                      row.c_str(), static_cast<unsigned long long>(committed),
                      static_cast<unsigned long long>(runs));
          EXPECT_EQ(committed, runs);
        }
      }
    }
  }
}

// A reconstruction's log fails before its commit file, so the job holds the
// failure for it (on the log's stream); the commit file then fails on its own, missing or not a
// job commit. That failure ends the attempt, reported once, and the replay
// that follows, logs first or commit file first, commits and plays every
// log the first time.
TEST_F(JobReplayTest, AfterACommitFileThatFailedOnItsOwnTheFirstReplayCommits) {
  for (const bool missing : {true, false}) {
    for (const bool commitFileFirst : {false, true}) {
      const std::string row = std::string(missing ? "commit file missing" : "not a job commit") +
                              (commitFileFirst ? ", replay commit file first"
                                               : ", replay logs first");
      SCOPED_TRACE(row);
      std::unique_ptr<ReplayedJob> job = NewJob(kExchange, /*reconstruction=*/true);
      job->Configure(true);
      job->WriteFiles();
      job->WriteFailingFirstLog();
      job->BreakCommitFile(missing);
      ASSERT_FALSE(HasFatalFailure());
      // The commit file follows the first stream's logs on their serial id:
      // the damaged log has failed by the time it comes.
      Pool().Hold();
      job->QueueLogs(Pool());
      job->QueueCommitFile(Pool(), 0);
      Pool().Release();
      ASSERT_TRUE(Drain()) << "the pool did not drain";
      EXPECT_EQ(job->Reports(), std::vector<bool>{true}) << "the attempt, reported failed once";
      EXPECT_FALSE(job->InformationHeld()) << "the attempt ended";

      job->WriteFiles();
      ASSERT_FALSE(HasFatalFailure());
      m_played.Clear();
      Pool().Hold();
      job->QueueReplay(Pool(), commitFileFirst);
      Pool().Release();
      ASSERT_TRUE(Drain()) << "the pool did not drain";
      const bool committed = job->Reports() == std::vector<bool>{true, false};
      EXPECT_TRUE(committed) << "the first replay commits";
      EXPECT_TRUE(job->EveryLogPlayed(m_played)) << "the replay plays every log";
      EXPECT_FALSE(job->InformationHeld());
      if (Runs() > 1) {
        std::printf("[ held failure ] %s: the first replay %s\n", row.c_str(),
                    committed ? "commits" : "does not commit");
      }
    }
  }
}

// An agent's job whose database has no collection the collection manager
// can name: every log fails before it plays anything. Those failures are
// the attempt's like any log's: held for the commit file, or the job ended
// failed once the commit file came, so the attempt reports once and lets go
// of its information, whatever order its files come in. The replay, with
// the collection named, commits and plays every log.
TEST_F(JobReplayTest, LogsWhoseCollectionCannotBeNamedFailTheirAttemptOnce) {
  for (const uint32_t appType : {kTeams, kDynamics365}) {
    for (const bool commitFileFirst : {true, false}) {
      const std::string row = std::string(AppName(appType)) +
                              (commitFileFirst ? ", commit file first" : ", commit file last");
      SCOPED_TRACE(row);
      std::unique_ptr<ReplayedJob> job = NewJob(appType, false, /*logsPerStream=*/1);
      job->Configure(true, /*collectionNamed=*/false);
      job->WriteFiles();
      ASSERT_FALSE(HasFatalFailure());
      Pool().Hold();
      job->QueueReplay(Pool(), commitFileFirst);
      Pool().Release();
      ASSERT_TRUE(Drain()) << "the pool did not drain";
      EXPECT_EQ(job->Reports(), std::vector<bool>{true}) << "the attempt, reported failed once";
      EXPECT_FALSE(job->InformationHeld()) << "the attempt ended";

      job->Configure(true);
      ExpectTheReplayCommits(*job, commitFileFirst);
    }
  }
}

// An Exchange reconstruction whose logs played ends failed through an item
// of its own: a chunk commit whose hard commit Solr fails, or its commit
// file, missing. A commit file of that attempt, queued while it ran, comes
// after the end (the attempt's own after the chunk commit, its second after
// the missing one). It belongs to the ended attempt: it makes no
// information and reports nothing, so the replay, logs first or commit file
// first, is reported once, committed, with every log played.
TEST_F(JobReplayTest, ACommitFileOfAnAttemptItsOwnItemEndedActsOnNothingOfTheReplay) {
  for (const bool chunkCommitEnds : {true, false}) {
    for (const bool commitFileFirst : {false, true}) {
      const std::string row = std::string(chunkCommitEnds ? "chunk commit failed"
                                                          : "commit file missing") +
                              (commitFileFirst ? ", replay commit file first"
                                               : ", replay logs first");
      SCOPED_TRACE(row);
      std::unique_ptr<ReplayedJob> job = NewJob(kExchange, /*reconstruction=*/true);
      job->Configure(true);
      job->WriteFiles();
      ASSERT_FALSE(HasFatalFailure());
      RunLogs(*job);
      ASSERT_FALSE(HasFatalFailure());
      const Clock::time_point queuedWhileItRan = Clock::now();
      if (chunkCommitEnds) {
        m_solr.FailNext(Solr::RecordingService::kCommit);
        job->QueueChunkCommit(Pool());
      } else {
        job->BreakCommitFile(/*missing=*/true);
        job->QueueCommitFile(Pool());
      }
      ASSERT_TRUE(Drain()) << "the pool did not drain";
      job->WriteFiles();  // the straggler reads a sound commit file
      ASSERT_FALSE(HasFatalFailure());
      job->QueueCommitFile(Pool(), -1, queuedWhileItRan);
      ASSERT_TRUE(Drain()) << "the pool did not drain";
      EXPECT_EQ(job->Reports(), std::vector<bool>{true}) << "the attempt, reported failed once";
      EXPECT_FALSE(job->InformationHeld()) << "the straggler made no information";
      ExpectTheReplayCommits(*job, commitFileFirst);
    }
  }
}

// A chunk commit of an Exchange reconstruction reaches the worker after the
// replay's first log made the replay's information. Made before the first
// attempt ended (a straggler: the end takes back only logs), it belongs to
// that attempt: its hard commit failing or not, it leaves the replay alone,
// which commits. Made during the replay, it is the replay's, and its
// failure fails the replay, whose later items then act on nothing.
TEST_F(JobReplayTest, AChunkCommitIsAnsweredByItsOwnAttempt) {
  const struct {
    const char* name;
    bool madeBeforeTheEnd;
    bool commitFails;
    std::vector<bool> reports;
  } cases[] = {
      {"straggler, its hard commit fails", true, true, {true, false}},
      {"straggler, its hard commit succeeds", true, false, {true, false}},
      {"made during the replay, its hard commit fails", false, true, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ReplayedJob> job = NewJob(kExchange, /*reconstruction=*/true);
    job->Configure(true);
    job->WriteFiles();
    ASSERT_FALSE(HasFatalFailure());
    // The first attempt: its logs play, its own chunk commit fails it.
    RunLogs(*job);
    ASSERT_FALSE(HasFatalFailure());
    const Clock::time_point beforeTheEnd = Clock::now();
    m_solr.FailNext(Solr::RecordingService::kCommit);
    job->QueueChunkCommit(Pool());
    ASSERT_TRUE(Drain()) << "the pool did not drain";
    ASSERT_EQ(job->Reports(), std::vector<bool>{true});

    // The replay, sent whole; its first log runs first.
    m_played.Clear();
    const Clock::time_point replaySent = Clock::now();
    job->QueueLog(Pool(), 0, 1, replaySent);
    ASSERT_TRUE(Drain()) << "the pool did not drain";
    ASSERT_TRUE(job->InformationHeld()) << "the replay's first log made its information";
    if (c.commitFails) m_solr.FailNext(Solr::RecordingService::kCommit);
    job->QueueChunkCommit(Pool(), c.madeBeforeTheEnd ? beforeTheEnd : Clock::now());
    ASSERT_TRUE(Drain()) << "the pool did not drain";
    Pool().Hold();
    for (uint32_t n = 1; n <= kLogsPerStream; ++n) {
      for (size_t i = 0; i < kStreams; ++i) {
        if (i != 0 || n != 1) job->QueueLog(Pool(), i, n, replaySent);
      }
    }
    job->QueueCommitFile(Pool(), -1, replaySent);
    Pool().Release();
    ASSERT_TRUE(Drain()) << "the pool did not drain";
    EXPECT_EQ(job->Reports(), c.reports);
    if (!c.reports.back()) {
      EXPECT_TRUE(job->EveryLogPlayed(m_played)) << "the replay plays every log";
    }
    EXPECT_FALSE(job->InformationHeld());
  }
}

}  // namespace
}  // namespace I2
