// Playback of an Exchange stream's action logs: the play decision, the
// pending logs, the logs taken from the pool, the fault injection and the
// job commit after the last log, a live-update job's batches, the
// database's facts kept for a log, and what a batch sent in flight brings
// back to the log that sent it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/platform_info.h"
#include "platform/base/ur_crc32.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/http/http_transport.h"
#include "platform/runtime/job_end_record.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/work_items.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_job_manager.h"
#include "platform/services/archive_manager.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_http_service.h"
#include "platform/services/service_settings.h"
#include "support/case_process.h"
#include "support/fs_job_files.h"
#include "support/loopback_gateway.h"
#include "tests/core/held_db_pool_test.h"
#include "tests/core/temp_data_root.h"
#include "tests/exchange/exchange_items.h"
#include "tests/exchange/exchange_test_app.h"

namespace I2 {
namespace {

constexpr TP_SerialID kSerial = 77;
// The job's one chunk covers archive file kAfile up to offset 1000.
constexpr uint32_t kAfile = 7;

// An add command of a message of mailbox MBX inside the job's chunk.
void AddItem(Indexing::IdxCommandList& commands, const std::string& name,
             const std::string& objectGuid) {
  AddMailboxMessage(commands, name, objectGuid, kAfile);
}

void AddMessage(Indexing::IdxCommandList& commands, int n) {
  AddItem(commands, "m" + std::to_string(n), "OBJ-" + std::to_string(n));
}

// A live-update command of a message item with these pairs.
void AddLiveUpdate(Indexing::IdxCommandList& commands,
                   const std::vector<std::pair<std::string, std::string>>& pairs) {
  LxMessageBase& command = commands.AddToList(Indexing::IdxCommandList::kCommands);
  command.SetInt32(Indexing::IdxCommand::kType, Indexing::IDX_CMD_LIVE_UPDATE);
  LxMessageBase& item = command.GetMessage(Indexing::IdxCommand::kIndexItem);
  item.SetInt64(App::KWCentralIndexItem::kDataType, 2);
  for (const auto& [name, value] : pairs) {
    LxMessageBase& pair = item.GetMessage(App::KWCentralIndexItem::kValue)
                              .AddToList(App::NameValueMaps::kNameValues);
    pair.SetString(App::NameValueMap::kName, name);
    pair.SetString(App::NameValueMap::kValue, value);
  }
}

// A live-update command of a message item with content id "c<n>".
void AddLiveUpdate(Indexing::IdxCommandList& commands, int n) {
  AddLiveUpdate(commands, {{"CONTENTID", "c" + std::to_string(n)}});
}

// An add command of a message of a mailbox whose owner no one knows: the
// owner's look-up fails the command, and with it its log.
void AddBadItem(Indexing::IdxCommandList& commands) {
  TestItem item;
  item.path("\\A\\{NOBODY}\\Inbox\\bad")
      .objectGuid("OBJ-BAD")
      .parentGuid("PARENT-1")
      .objectFlags(0)
      .fsInteger(Indexing::FSItem::kAfileId, kAfile)
      .fsInteger(Indexing::FSItem::kAfileOffset, 512);
  LxMessageBase& command = commands.AddToList(Indexing::IdxCommandList::kCommands);
  command.SetInt32(Indexing::IdxCommand::kType, Indexing::IDX_CMD_ADD_ITEM);
  command.SetMessage(Indexing::IdxCommand::kItem, *item.get());
}

// Solr on the wire whose tolerant chain refuses one document of the first
// update post and takes the rest; every other request is taken whole.
class RefusesInFirstUpdate : public Http::HttpTransport {
 public:
  explicit RefusesInFirstUpdate(std::string id) : m_id(std::move(id)), m_installer(*this) {}

  Http::HttpResponse Send(const Http::HttpRequest& request) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string errors;
    if (request.body.rfind("<add>", 0) == 0 && ++m_updates == 1) {
      errors = "<arr name=\"errors\"><lst><str name=\"type\">ADD</str><str name=\"id\">" + m_id +
               "</str><str name=\"message\">immense term</str></lst></arr>";
    }
    Http::HttpResponse response;
    response.status = 200;
    response.body = "<response><lst name=\"responseHeader\">" + errors +
                    "<int name=\"status\">0</int></lst></response>";
    return response;
  }

 private:
  const std::string m_id;
  std::mutex m_mutex;
  size_t m_updates = 0;
  Http::ScopedHttpTransport m_installer;  // last: the rest is ready first
};

// Recording Solr that strikes as it takes its batches, the n-th strike
// after the n-th batch: a change made while a job is played, or a failure
// of the batch's sender.
class StrikesAtBatches : public Solr::RecordingService {
 public:
  explicit StrikesAtBatches(std::function<void()> strike) : m_strikes{std::move(strike)} {}
  explicit StrikesAtBatches(std::vector<std::function<void()>> strikes)
      : m_strikes(std::move(strikes)) {}

  bool Update(const Solr::Target& target,
              const std::vector<const Solr::DocumentRecord*>& docs) override {
    const bool taken = RecordingService::Update(target, docs);
    if (m_batches < m_strikes.size()) {
      const std::function<void()>& strike = m_strikes[m_batches];
      if (strike) strike();
    }
    ++m_batches;
    return taken;
  }

 private:
  const std::vector<std::function<void()>> m_strikes;
  size_t m_batches = 0;
};

// The database's deployment turns into `config` as the first batch comes.
std::function<void()> TurnInto(const FsJobSpec& job, DbConfig config) {
  return [dbGroup = job.dbGroup, dbName = job.dbName, config = std::move(config)] {
    IdxLuceneDbManager::Instance()->SetDbConfig(dbGroup, dbName, config);
  };
}

class ExchangePlaybackTest : public testing::HeldDbPoolTest {
 protected:
  void SetUp() override {
    HeldDbPoolTest::SetUp();
    Utils::ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "cs.example");
    Utils::ConfigObjectTable::Instance().Reset();
    FsJobSpec spec;
    spec.appType = 137;
    spec.jobId = FreshJobId();
    spec.dbGroup = FreshKey("bs");
    spec.dbName = spec.dbGroup;  // Exchange databases are named after their backup set
    spec.appGuid = FreshKey("app");
    m_files = std::make_unique<FsJobFiles>(spec);
    Utils::SubclientIdentity identity;
    identity.subclientId = 31;
    identity.clientId = 131;
    identity.backupSetGuid = spec.dbGroup;
    identity.exchangeBackupSetType = 1;
    identity.appType = 137;
    Utils::ConfigObjectTable::Instance().AddSubclient(spec.appGuid, identity);
    DbConfig config;
    config.solrHost = "solr1";
    config.collectionName = "coll1";
    IdxLuceneDbManager::Instance()->SetDbConfig(spec.dbGroup, spec.dbName, config);
    m_stream = m_files->Stream(m_spec);
    // Made first, so the test can read it as the family's job information.
    ASSERT_NE(nullptr, m_files->JobInfo());
  }
  void TearDown() override {
    for (KwQueuedWork& work : Take(kSerial)) delete static_cast<PlayBackMsgParam*>(work.item);
    Utils::ArchiveManagerTable::Instance().Reset();
    Utils::ConfigObjectTable::Instance().Reset();
    Utils::ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey);
    HeldDbPoolTest::TearDown();
  }

  void WriteLogs(uint32_t last, const FsStreamSpec& stream) {
    ASSERT_FALSE(m_files->WriteLogs(stream, 1, last).IsError());
  }
  std::string Log(uint32_t n, const FsStreamSpec& stream) const {
    return m_files->LogPath(stream, n);
  }
  std::string Log(uint32_t n) const { return Log(n, m_spec); }
  // Queues a playback request as the consistency step does.
  void Queue(const FsStreamSpec& stream, int32_t type, const std::string& path,
             const FsJobFiles* files = nullptr) {
    const FsJobFiles& of = files != nullptr ? *files : *m_files;
    auto* item = new PlayBackMsgParam(of.Request(stream, type, path), kSerial, "");
    ASSERT_EQ(0, m_pool->doWork(kSerial, &IdxLuceneApp::PlayLogFile, item));
  }
  CUrError Play(const std::string& path, long long serialId = kSerial, unsigned recon = 0) {
    ExchangeTestApp app;
    return app.PlayActionLog(path, serialId, m_counter, m_files->job().jobId, recon, &m_stream);
  }
  // The logs whose playback started, in order.
  std::vector<std::string> Started() const {
    std::vector<std::string> out;
    const std::string prefix = "Starting playback of log at [";
    for (const EvLogLine& line : m_log.Lines()) {
      if (line.text.rfind(prefix, 0) == 0) {
        out.push_back(line.text.substr(prefix.size(), line.text.size() - prefix.size() - 1));
      }
    }
    return out;
  }
  // Log 1 of the stream: `adds` add commands, then `liveUpdates`
  // live-update commands; the job's chunk list lets the adds pass.
  void WriteMixedLog(int adds, int liveUpdates) {
    Indexing::IdxCommandList commands;
    for (int n = 0; n < adds; ++n) AddMessage(commands, n);
    for (int n = 0; n < liveUpdates; ++n) AddLiveUpdate(commands, n);
    ASSERT_FALSE(m_files->WriteLog(m_spec, 1, {&commands}).IsError());
    GetChunkListByJobEl_t chunk;
    chunk.afileId = kAfile;
    chunk.physicalOffset = 0;
    chunk.physicalSize = 1000;
    Utils::ArchiveManagerTable::Instance().SetChunkList(m_files->job().jobId, {chunk});
  }
  std::string LinesWith(const std::string& text) const {
    std::string lines;
    for (const EvLogLine& line : m_log.Lines()) {
      if (line.text.find(text) != std::string::npos) lines += line.text + "\n";
    }
    return lines;
  }
  size_t DocumentsSent() const {
    size_t sent = 0;
    for (const auto& flush : m_solr.EventsOf(Solr::RecordingService::kFlush)) {
      sent += flush.docs.size();
    }
    return sent;
  }
  // Plays log 1 of a job of the operation type holding both kinds of
  // command: everything it took is sent, and it counts as played.
  void ExpectEveryTakenItemSent(KWOpType opType) {
    LoopbackGateway gateway;
    Utils::ConfigStore::Instance().Set(Services::kWebServerUrlKey, gateway.WebServerUrl());
    m_jobs.SetOpType(m_files->job().jobId, opType);
    ASSERT_NO_FATAL_FAILURE(WriteMixedLog(3, 4));
    m_files->CommitReceived({{m_spec, 2}});  // the job goes on after this log

    const CUrError err = Play(Log(1));
    Utils::ConfigStore::Instance().Clear(Services::kWebServerUrlKey);
    ASSERT_FALSE(err.IsError()) << err.AsString();
    EXPECT_EQ("", LinesWith("Error while playing log"));
    EXPECT_EQ(1u, LastPlayed());
    EXPECT_EQ(3u, DocumentsSent());
    size_t liveUpdates = 0;
    for (const LoopbackGateway::Received& r : gateway.Requests()) {
      ASSERT_NE(nullptr, r.message);
      liveUpdates += r.message->ListSize(App::KWCentralIndexItemReq::kItems);
    }
    EXPECT_EQ(4u, liveUpdates);
  }

  // Logs 1 and 2 of the stream, each of five messages of one mailbox; the
  // job goes on after them.
  void WriteFiveMessageLogs(uint32_t last = 2) {
    ASSERT_NO_FATAL_FAILURE(WriteMessageLogs(last));
    m_files->CommitReceived({{m_spec, last + 1}});
  }
  // Logs 1 to `last` of the stream, each of five messages of one mailbox.
  void WriteMessageLogs(uint32_t last = 2) {
    const std::string root = "\\MB\\{5EC0A1B2-0000-4000-8000-000000000001}";
    Indexing::IdxCommandList commands;
    for (int n = 0; n < 5; ++n) {
      TestItem item;
      item.objectGuid("0B1EC7" + std::to_string(n))
          .path(root + "\\Inbox\\Message " + std::to_string(n))
          .parentGuid("F0")
          .objectFlags(0)
          .fsInteger(Indexing::FSItem::kAfileId, 7)
          .fsInteger(Indexing::FSItem::kAfileOffset, 100 + n)
          .owner("Owner", "owner@example.com")
          .prop(IdxMetadata::ExchangeProperties::kSubject, "Subject " + std::to_string(n));
      LxMessageBase& command = commands.AddToList(Indexing::IdxCommandList::kCommands);
      command.SetInt32(Indexing::IdxCommand::kType, Indexing::IDX_CMD_ADD_ITEM);
      command.SetMessage(Indexing::IdxCommand::kItem, *item.get());
    }
    GetChunkListByJobEl_t chunk;
    chunk.afileId = 7;
    chunk.physicalSize = 4096;
    Utils::ArchiveManagerTable::Instance().SetChunkList(m_files->job().jobId, {chunk});
    for (uint32_t n = 1; n <= last; ++n) {
      ASSERT_FALSE(m_files->WriteLog(m_spec, n, {&commands}).IsError());
    }
  }

  uint32_t LastPlayed() const {
    stream_playback_info_t info;
    m_files->JobInfo()->getCommittedStreamInfo(m_spec.streamId, m_spec.view, m_spec.part, info);
    return info.lastPlayed;
  }

  testing::TempDataRoot m_data;
  Solr::RecordingService m_solr;
  JobManager::RecordingJobManager m_jobs;
  FsStreamSpec m_spec;
  std::unique_ptr<FsJobFiles> m_files;
  Indexing::StreamInfo m_stream;
  unsigned int m_counter = 0;
};

TEST_F(ExchangePlaybackTest, NothingIsDoneWhileTheServiceShutsDown) {
  WriteLogs(1, m_spec);
  IdxLuceneDbManager::Instance()->InitiateShutdown();
  EXPECT_FALSE(Play(Log(1)).IsError());
  EXPECT_EQ(0u, m_counter);
  EXPECT_TRUE(Started().empty());
}

TEST_F(ExchangePlaybackTest, ARunningJobsLogsAreDroppedAndCounted) {
  WriteLogs(2, m_spec);
  EXPECT_FALSE(Play(Log(1), 0).IsError());
  EXPECT_FALSE(Play(Log(2), 0).IsError());
  EXPECT_EQ(2u, m_counter);
  EXPECT_EQ(2u, m_log.Count("for running job as job commit is not yet received."));
  EXPECT_EQ(0u, LastPlayed());
  {
    SCOPED_TRACE("a reconstruction decides by the logs played");
    EXPECT_FALSE(Play(Log(2), 0, 5).IsError());
    EXPECT_TRUE(m_log.Contains("Few earlier logs were not played back. so dropping"));
  }
}

TEST_F(ExchangePlaybackTest, MissingLogsArePlayedInOrderAndTheLastCommitsTheJob) {
  WriteLogs(3, m_spec);
  m_files->CommitReceived({{m_spec, 3}});
  ASSERT_FALSE(Play(Log(3), 0).IsError());
  EXPECT_EQ((std::vector<std::string>{Log(3), Log(1), Log(2), Log(3)}), Started());
  EXPECT_EQ(4u, m_counter);
  const auto ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
  ASSERT_EQ(1u, ends.size());
  EXPECT_FALSE(ends[0].failed);
  ExchangeTestApp app;
  EXPECT_TRUE(app.isJobCommitted(m_files->job().jobId, m_files->job().dbGroup, ""));
}

TEST_F(ExchangePlaybackTest, QueuedLogsOfTheStreamAreTakenUpToFiftyFive) {
  WriteLogs(61, m_spec);
  m_files->CommitReceived({{m_spec, 100}});  // no job end among them
  for (uint32_t n = 2; n <= 61; ++n) Queue(m_spec, 0, Log(n));
  {
    SCOPED_TRACE("serial id 0 takes none");
    ASSERT_FALSE(Play(Log(1), 0).IsError());
    EXPECT_EQ(60u, m_pool->getPendingWorkCount(kSerial));
  }
  ASSERT_FALSE(Play(Log(1)).IsError());  // played already: skipped, then the pool
  EXPECT_EQ(5u, m_pool->getPendingWorkCount(kSerial));
  EXPECT_EQ(56u, LastPlayed());
  EXPECT_TRUE(m_log.Contains("Picked [10] log from the thread pool"));
  EXPECT_TRUE(m_log.Contains("Picked [1] log from the thread pool"));
}

TEST_F(ExchangePlaybackTest, OnlyActionLogsOfTheSameStreamAndJobAreTaken) {
  WriteLogs(3, m_spec);
  m_files->CommitReceived({{m_spec, 10}});
  FsJobSpec otherSpec = m_files->job();
  otherSpec.jobId = FreshJobId();
  const FsJobFiles otherJob(otherSpec);
  Queue(m_spec, 0, Log(2));
  Queue(m_spec, 1, "jobcommit.xml");
  Queue(m_spec, 0, Log(3));
  ASSERT_FALSE(Play(Log(1)).IsError());
  EXPECT_EQ((std::vector<std::string>{Log(1), Log(2)}), Started());
  EXPECT_EQ(2u, m_pool->getPendingWorkCount(kSerial));

  for (KwQueuedWork& work : Take(kSerial)) delete static_cast<PlayBackMsgParam*>(work.item);
  m_log.Clear();
  Queue(m_spec, 0, Log(3), &otherJob);
  ASSERT_FALSE(Play(Log(3)).IsError());
  EXPECT_EQ(std::vector<std::string>{Log(3)}, Started());
  EXPECT_EQ(1u, m_pool->getPendingWorkCount(kSerial));
}

// A walk takes up only queued logs of its own attempt: one queued again by
// a later attempt's commit file (a replay's, after this attempt ended), one
// its handler queued after this attempt's end began, or one its handler
// queued before an earlier attempt of the job ended (a straggler of that
// attempt), stays for its own work item, whose door answers it.
TEST_F(ExchangePlaybackTest, OnlyLogsOfTheWalksOwnAttemptAreTaken) {
  const struct {
    const char* name;
    bool queuedByCommitFile;
    bool ofALaterAttempt;
    bool endBegun;
    bool madeBeforeAnEarlierEnd;
    bool taken;
  } cases[] = {
      {"queued again by this attempt's commit file", true, false, false, false, true},
      {"queued by its handler while the attempt runs", false, false, false, false, true},
      {"queued again by a later attempt's commit file", true, true, false, false, false},
      {"queued by its handler after the attempt's end began", false, false, true, false, false},
      {"queued by its handler before an earlier attempt ended", false, false, false, true, false},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {  // a job of the case's own
      TearDown();
      SetUp();
    }
    first = false;
    m_log.Clear();
    WriteLogs(3, m_spec);
    m_files->CommitReceived({{m_spec, 10}});
    const auto madeAt = std::chrono::steady_clock::now();
    if (c.madeBeforeAnEarlierEnd) {
      // The earlier attempt's information is gone; the walk's is this one's.
      IdxLuceneDbManager::Instance()->GetJobInfoRegistry().EndAttempt(m_files->Identifier(),
                                                                      nullptr);
    }
    auto* item = new PlayBackMsgParam(m_files->Request(m_spec, 0, Log(2)), kSerial, "", madeAt);
    if (c.queuedByCommitFile) {
      item->attempt =
          c.ofALaterAttempt ? std::make_shared<JobEndRecord>() : m_files->JobInfo()->EndRecord();
    }
    ASSERT_EQ(0, m_pool->doWork(kSerial, &IdxLuceneApp::PlayLogFile, item));
    if (c.endBegun) {
      ASSERT_TRUE(m_files->JobInfo()->EndRecord()->Claim());
    }

    ASSERT_FALSE(Play(Log(1)).IsError());
    std::vector<std::string> played{Log(1)};
    if (c.taken) played.push_back(Log(2));
    EXPECT_EQ(played, Started());
    EXPECT_EQ(c.taken ? 0u : 1u, m_pool->getPendingWorkCount(kSerial));
  }
}

// A walk that fails on a file that is no action log: who answers for the
// job's end. A job nobody knows leaves it to the worker (the error comes
// back); a running job's log waits for the commit file like every other;
// once the commit file came the job ends failed here, reported once; a
// reconstruction before its commit file leaves the error, and the report,
// to the commit file's processing.
TEST_F(ExchangePlaybackTest, AWalkThatFailsLeavesOneReportOfItsJobEnd) {
  const struct Case {
    const char* name;
    bool jobKnown;
    bool commitReceived;
    unsigned recon;
    // expected
    int returned;
    bool workerReports;
    size_t reports;
    bool jobHoldsError;
    bool released;
  } cases[] = {
      // Its first log makes the job, which waits for its commit file.
      {"job unknown", false, false, 0, 0, false, 0, false, true},
      {"running job", true, false, 0, 0, false, 0, false, false},
      {"commit file came", true, true, 0, 22, false, 1, true, true},
      {"reconstruction before its commit file", true, false, 7, 22, false, 0, true, false},
  };
  const std::string path = (m_data.root() / "notalog").string();
  { std::ofstream(path) << "plain text"; }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = IdxLuceneDbManager::Instance()->GetJobEndReports().size();
    IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Release(m_files->Identifier());
    m_counter = 0;
    m_log.Clear();
    BackupJobInfo* job = nullptr;
    if (c.jobKnown) {
      job = m_files->JobInfo();
      if (c.commitReceived) m_files->CommitReceived({{m_spec, 2}});
    }
    ExchangeTestApp app;
    const CUrError err =
        app.PlayActionLog(path, kSerial, m_counter, m_files->job().jobId, c.recon, &m_stream);
    EXPECT_EQ(c.returned, FXErrorUtil::GetErrNo(err));
    EXPECT_EQ(c.workerReports, err.IsError() && !app.JobEndAnswersForFailure(false));
    if (!c.jobKnown) {
      EXPECT_TRUE(m_log.Contains("Dropping the log file for running job"));
      EXPECT_NE(IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(m_files->Identifier()),
                nullptr);
    }
    const auto ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
    ASSERT_EQ(before + c.reports, ends.size());
    if (c.reports != 0) {
      EXPECT_TRUE(ends.back().failed);
    }
    if (job != nullptr) {
      EXPECT_EQ(c.jobHoldsError, job->GetError().IsError());
      EXPECT_EQ(c.released, IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(
                                m_files->Identifier()) != job);
    }
    EXPECT_EQ(0u, m_counter);
  }
}

TEST_F(ExchangePlaybackTest, ALogWithoutJobIdentifierIsAnError) {
  WriteLogs(1, m_spec);
  m_stream.GetMessage(Indexing::StreamInfo::kDatabase)
      .SetString(databrowse::DatabaseInfo::kDbName, "");
  const CUrError err = Play(Log(1));
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ("Cannot determine job identifier for log at [" + Log(1) + "]",
            FXErrorUtil::GetMessage(err));
  EXPECT_EQ(0u, m_counter);
}

// The injection setting is read once per process: its case runs in a
// process of its own.
TEST_F(ExchangePlaybackTest, AnInjectedErrorFailsALogOnceEnoughStreamsSucceeded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([&] {
                Utils::ConfigStore::Instance().Set(
                    CONFIGID_INDEXSERVER_LUCENE_INDUCE_PLAYBACK_ERR_STREAMS, "2");
                FsStreamSpec a, b, unplayed;
                a.streamId = "A";
                b.streamId = "B";
                unplayed.streamId = "D";  // keeps the job from ending
                m_files->CommitReceived({{a, 1}, {b, 1}, {m_spec, 2}, {unplayed, 1}});
                for (const FsStreamSpec* s : {&a, &b}) {
                  m_files->JobInfo()->UpdateLastPlayedLog(s->streamId, s->view, s->part,
                                                          Utils::makeLogfileName(1), 0);
                }
                WriteLogs(2, m_spec);
                Queue(m_spec, 0, Log(2));
                std::ostringstream diff;
                if (Play(Log(1)).IsError()) diff << " walk failed";
                if (m_log.Count("Error induced after playing back [2] streams.") != 1) {
                  diff << " not induced once";
                }
                // The walk goes on; the failed stream's next log is skipped.
                if (!m_log.Contains("Stream error found before processing the job so skipping log [" +
                                    Log(2) + "]")) {
                  diff << " next log not reached";
                }
                if (!m_files->JobInfo()->IsStreamErrorFound(m_spec.streamId, m_spec.view,
                                                            m_spec.part)) {
                  diff << " not recorded as failed";
                }
                return diff.str();
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(ExchangePlaybackTest, ABackupJobSendsItsLiveUpdateItemsAsWellAsItsDocuments) {
  ExpectEveryTakenItemSent(KW_OPTYPE_NONE);
}

TEST_F(ExchangePlaybackTest, ALiveUpdateJobSendsItsDocumentsAsWellAsItsLiveUpdateItems) {
  ExpectEveryTakenItemSent(KW_OPTYPE_LIVE_UPDATE);
}

// The documents of a log whose last batch Solr refuses are lost with it: the
// log fails, and the job ends failed instead of committing without them.
TEST_F(ExchangePlaybackTest, AFailedFlushAtTheEndOfTheLogFailsItAndTheJob) {
  ASSERT_NO_FATAL_FAILURE(WriteMixedLog(3, 0));
  m_files->CommitReceived({{m_spec, 1}});
  m_solr.FailNext(Solr::RecordingService::kFlush);

  // A failed log does not stop the walk; the job it ends failed answers
  // with its error, reported by the job end alone.
  ExchangeTestApp walker;
  EXPECT_TRUE(walker.PlayActionLog(Log(1), kSerial, m_counter, m_files->job().jobId, 0, &m_stream)
                  .IsError());
  EXPECT_TRUE(walker.JobEndAnswersForFailure(false));
  EXPECT_TRUE(m_log.Contains("Error while playing log [" + Log(1) + "]"));
  EXPECT_EQ(1u, m_solr.Count(Solr::RecordingService::kFlush));
  const auto ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
  ASSERT_EQ(1u, ends.size());
  EXPECT_TRUE(ends[0].failed);
  ExchangeTestApp app;
  EXPECT_FALSE(app.isJobCommitted(m_files->job().jobId, m_files->job().dbGroup, ""));
}

// A failure of a walk, wherever it strikes, is its attempt's: the attempt
// ends failed, reported once (by the job's end or, when none answers for
// it, by the worker), and lets go of its information. Each case plays a
// job of two logs and its commit file through the playback worker, the
// commit file first or last, then what the commit file queued again.
TEST_F(ExchangePlaybackTest, AWalksFailureEndsItsAttemptOnceReportedFailed) {
  constexpr unsigned kRecon = 7;
  const struct Case {
    const char* name;
    unsigned recon;
    uint32_t failedLog;
    // What goes wrong: armed before the attempt, on the Solr double, and
    // when the first batch (log 1's) has been taken.
    std::function<void(Solr::RecordingService&)> arm;
    std::function<void()> atFirstBatch;
  } cases[] = {
      {"log 1's batch throws", 0, 1, nullptr,
       [] { throw std::runtime_error("the batch's sender threw"); }},
      {"log 2 finds the server record unreadable", 0, 2, nullptr,
       [] { IdxLuceneDbManager::Instance()->SetFailure("GetCloudInfo", 5, 1); }},
      {"a reconstructed live-update job's hard commit fails as the job is set up", kRecon, 1,
       [this](Solr::RecordingService&) {
         m_jobs.SetOpType(m_files->job().jobId, KW_OPTYPE_LIVE_UPDATE);
         IdxLuceneDbManager::Instance()->SetFailure("resetCoreIdBitMap", 5, 1);
       },
       nullptr},
      {"a reconstruction's log cannot send its documents", kRecon, 1,
       [](Solr::RecordingService& solr) { solr.FailNext(Solr::RecordingService::kFlush); },
       nullptr},
  };
  bool first = true;
  for (const Case& c : cases) {
    for (const bool commitFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (commitFirst ? ", commit file first" : ", logs first"));
      if (!first) {  // a job and database manager of the run's own
        TearDown();
        SetUp();
      }
      first = false;
      m_log.Clear();
      ASSERT_NO_FATAL_FAILURE(WriteMessageLogs());
      std::string commitPath;
      ASSERT_FALSE(m_files->WriteCommitFile({{m_spec, 2}}, commitPath).IsError());
      StrikesAtBatches solr(c.atFirstBatch);
      if (c.arm) c.arm(solr);
      const TP_SerialID serial =
          SerialIdOfName(Utils::MangleStreamId(m_spec.streamId, m_spec.view, m_spec.part));
      // All three were queued before any of them ran.
      std::vector<std::unique_ptr<PlayBackMsgParam>> items;
      for (const auto& [type, path] : {std::make_pair(0, Log(1)), std::make_pair(0, Log(2)),
                                       std::make_pair(1, commitPath)}) {
        items.push_back(std::make_unique<PlayBackMsgParam>(
            m_files->Request(m_spec, type, path, c.recon), serial, ""));
      }
      if (commitFirst) std::rotate(items.begin(), items.end() - 1, items.end());
      for (auto& item : items) IdxLuceneApp::PlayLogFile(item.release());
      m_pool->Release();
      m_pool->waitForAllWork();

      std::vector<JobEndReport> reports;
      for (const JobEndReport& r : IdxLuceneDbManager::Instance()->GetJobEndReports()) {
        if (r.jobId == m_files->job().jobId) reports.push_back(r);
      }
      ASSERT_EQ(1u, reports.size()) << LinesWith("Action log [");
      EXPECT_TRUE(reports[0].failed);
      EXPECT_EQ(nullptr,
                IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(m_files->Identifier()));
      EXPECT_TRUE(m_log.Contains("Action log [" + Log(c.failedLog) + "] ended: failed"))
          << LinesWith("Action log [");
    }
  }
}

// A live-update job's commands reach the web server in batches of 50,
// the last one at the end of the log.
TEST_F(ExchangePlaybackTest, ALiveUpdateLogGoesToTheGatewayInBatchesOfFifty) {
  LoopbackGateway gateway;
  Utils::ConfigStore::Instance().Set(Services::kWebServerUrlKey, gateway.WebServerUrl());
  m_jobs.SetOpType(m_files->job().jobId, KW_OPTYPE_LIVE_UPDATE);
  // A live-update job writes no chunk.
  Utils::ArchiveManagerTable::Instance().SetChunkList(m_files->job().jobId, {});
  Indexing::IdxCommandList commands;
  for (int n = 0; n < 120; ++n) AddLiveUpdate(commands, n);
  ASSERT_FALSE(m_files->WriteLog(m_spec, 1, {&commands}).IsError());
  m_files->CommitReceived({{m_spec, 2}});  // the job goes on after this log

  const CUrError err = Play(Log(1));
  Utils::ConfigStore::Instance().Clear(Services::kWebServerUrlKey);
  ASSERT_FALSE(err.IsError()) << err.AsString();
  EXPECT_EQ(1u, LastPlayed());
  std::vector<size_t> batches;
  for (const LoopbackGateway::Received& r : gateway.Requests()) {
    ASSERT_EQ("InsertNewItems", r.operation);
    ASSERT_NE(nullptr, r.message);
    batches.push_back(r.message->ListSize(App::KWCentralIndexItemReq::kItems));
    EXPECT_EQ(9, r.message->GetInt64(App::KWCentralIndexItemReq::kRequestType));
    EXPECT_EQ(m_spec.streamId, r.message->FindMessage(App::KWCentralIndexItemReq::kApp)
                                   ->GetString(KwEntities::GenericEntity::kGuid));
  }
  EXPECT_EQ((std::vector<size_t>{50, 50, 20}), batches);
}

// Items of one log share what cannot change within the job: the database
// manager is asked for the deployment kind and the recovery point once per
// log, not per item.
TEST_F(ExchangePlaybackTest, ALogAsksTheDatabasesFactsOnceForAllItsItems) {
  ASSERT_NO_FATAL_FAILURE(WriteFiveMessageLogs());
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  db->CountCalls();

  // Calls per log: the Solr client's set-up asks the recovery point too.
  const std::map<std::string, unsigned> perLog = {
      {"IsCloudModeOrMultiNode", 1}, {"getRecoveryPointId", 2}, {"getEntityList", 1}};
  std::map<std::string, unsigned> before;
  for (const auto& asked : perLog) before[asked.first] = db->CallCount(asked.first);
  ASSERT_FALSE(Play(Log(1)).IsError());
  ASSERT_EQ(1u, LastPlayed());
  EXPECT_EQ(5u, m_solr.FlushedDocuments().size());
  for (const auto& asked : perLog) {
    EXPECT_EQ(before[asked.first] + asked.second, db->CallCount(asked.first)) << asked.first;
  }
  // The next log asks again.
  ASSERT_FALSE(Play(Log(2)).IsError());
  ASSERT_EQ(2u, LastPlayed());
  for (const auto& asked : perLog) {
    EXPECT_EQ(before[asked.first] + 2 * asked.second, db->CallCount(asked.first))
        << asked.first;
  }
}

// The job takes its type and times from the request where the request
// gives them, and from the log's header only where it leaves them unset (a
// log re-queued by the job commit).
TEST_F(ExchangePlaybackTest, TheRequestsTimesWinOverTheLogHeadersAndTheHeaderFillsTheGaps) {
  const FsJobSpec& job = m_files->job();
  const struct {
    const char* name;
    uint32_t backupType, startTime, endTime;  // in the request; 0: unset
    uint32_t wantType, wantStart, wantEnd;
  } cases[] = {
      {"the request gives them", 2, 1600000000, 1600000600, 2, 1600000000, 1600000600},
      {"the request leaves them unset", 0, 0, 0, job.backupType, job.startTime, job.endTime},
      {"the request gives the start only", 0, 1600000000, 0, job.backupType, 1600000000,
       job.endTime},
  };
  WriteLogs(1, m_spec);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_files->CommitReceived({{m_spec, 2}});  // the job goes on after the log
    m_stream = m_files->Stream(m_spec);
    m_stream.SetUInt32(Indexing::StreamInfo::kBackupType, c.backupType);
    m_stream.SetUInt32(Indexing::StreamInfo::kStartTime, c.startTime);
    m_stream.SetUInt32(Indexing::StreamInfo::kEndTime, c.endTime);
    ASSERT_FALSE(Play(Log(1)).IsError());
    SolrPlaybackJobInfo* info = m_files->JobInfo();
    EXPECT_EQ(c.wantType, info->GetBkpType());
    EXPECT_EQ(c.wantStart, info->GetStartTime());
    EXPECT_EQ(c.wantEnd, info->GetEndTime());
    // The next case starts with fresh job information.
    IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Release(m_files->Identifier());
  }
}

// The facts are kept for one log, not for the walk: when the deployment
// turns into a SolrCloud between two logs of one walk, the second log's
// documents go to the collection, under their routed ids.
TEST_F(ExchangePlaybackTest, ADeploymentKindChangedBetweenTwoLogsOfAWalkRoutesTheSecondAnew) {
  ASSERT_NO_FATAL_FAILURE(WriteFiveMessageLogs());
  Queue(m_spec, 0, Log(2));
  const FsJobSpec& job = m_files->job();
  DbConfig cloud;
  cloud.solrHost = "solr1";
  cloud.collectionName = "coll1";
  cloud.cloudMode = true;
  // The end of log 1 sends its batch: the deployment changes then.
  StrikesAtBatches service(TurnInto(job, cloud));
  ASSERT_FALSE(Play(Log(1)).IsError());
  ASSERT_EQ((std::vector<std::string>{Log(1), Log(2)}), Started());
  ASSERT_EQ(2u, LastPlayed());
  const auto flushes = service.EventsOf(Solr::RecordingService::kFlush);
  ASSERT_EQ(2u, flushes.size());
  // "{5EC0A1B2-...}" is on core 4.
  EXPECT_EQ("solr/usermbx4/update", flushes[0].extension);
  EXPECT_EQ("solr/coll1/update", flushes[1].extension);
  ASSERT_EQ(5u, flushes[0].docs.size());
  ASSERT_EQ(5u, flushes[1].docs.size());
  EXPECT_EQ("0B1EC70", flushes[0].docs[0].id);
  EXPECT_EQ("5ec0a1b2-0000-4000-8000-000000000001!0b1ec70", flushes[1].docs[0].id);
}

// The database moves to another Solr server between two logs of one walk,
// either way between a standalone server and a SolrCloud: the next log's
// documents go to the new server alone, to its core or collection, and
// the old server gets nothing of them. Every log after a move looks again,
// so a database that moves back gets its next log back where it was.
class ServerMoveTest : public ExchangePlaybackTest {
 protected:
  static DbConfig Standalone() {
    DbConfig config;
    config.solrHost = "solr1";
    config.solrPort = 8984;
    config.collectionName = "coll1";
    return config;
  }
  static DbConfig Cloud() {
    DbConfig config;
    config.solrHost = "solr2";
    config.solrPort = 8985;
    config.collectionName = "coll2";
    config.cloudMode = true;
    config.serverKind = 4;
    return config;
  }
  // "{5EC0A1B2-...}" is on core 4.
  static constexpr const char* kCore = "http://solr1:8984/solr/usermbx4/update";
  static constexpr const char* kCollection = "http://solr2:8985/solr/coll2/update";

  // The database is at `route[0]` when the walk begins and moves to the
  // next place of the route as each log's batch is taken; log n's batch
  // goes to `urls[n - 1]`.
  void ExpectEachLogWhereItIs(const std::vector<DbConfig>& route,
                              const std::vector<std::string>& urls) {
    const FsJobSpec& job = m_files->job();
    const auto logs = static_cast<uint32_t>(route.size());
    IdxLuceneDbManager::Instance()->SetDbConfig(job.dbGroup, job.dbName, route[0]);
    ASSERT_NO_FATAL_FAILURE(WriteFiveMessageLogs(logs));
    std::vector<std::function<void()>> moves;
    for (uint32_t n = 2; n <= logs; ++n) {
      ASSERT_NO_FATAL_FAILURE(Queue(m_spec, 0, Log(n)));
      moves.push_back(TurnInto(job, route[n - 1]));
    }
    StrikesAtBatches service(std::move(moves));
    ASSERT_FALSE(Play(Log(1)).IsError());
    ASSERT_EQ(logs, LastPlayed());
    const auto flushes = service.EventsOf(Solr::RecordingService::kFlush);
    std::vector<std::string> sentTo;
    for (const auto& flush : flushes) {
      sentTo.push_back(flush.url);
      EXPECT_EQ(5u, flush.docs.size()) << flush.url;
    }
    EXPECT_EQ(urls, sentTo);
  }
};

TEST_F(ServerMoveTest, AStandaloneDatabaseMovedToACloudGetsTheSecondLogThere) {
  ExpectEachLogWhereItIs({Standalone(), Cloud()}, {kCore, kCollection});
}

TEST_F(ServerMoveTest, ACloudDatabaseMovedToAStandaloneServerGetsTheSecondLogThere) {
  ExpectEachLogWhereItIs({Cloud(), Standalone()}, {kCollection, kCore});
}

TEST_F(ServerMoveTest, ADatabaseMovedAwayAndBackGetsTheThirdLogBackWhereItWas) {
  ExpectEachLogWhereItIs({Standalone(), Cloud(), Standalone()}, {kCore, kCollection, kCore});
}

// One item of each log of two that the library refuses for its own
// content, or Solr refuses, in each case: every other item of both logs is
// indexed, each log names its refused item, the job counts both and ends
// failed with its logs kept, and a replay does the same.
TEST_F(ExchangePlaybackTest, ItemsRefusedForTheirOwnContentHoldBackNoOtherItemLogOrReplay) {
  constexpr int kPerLog = 25;
  const std::string mailbox = "{5EC0A1B2-0000-4000-8000-000000000001}";
  const auto legitimate = [&](int log, int i) {
    TestItem item;
    item.objectGuid("L" + std::to_string(log) + "-" + std::to_string(i))
        .path("\\MB\\" + mailbox + "\\Inbox\\m" + std::to_string(i))
        .parentGuid("F0")
        .objectFlags(0)
        .fsInteger(Indexing::FSItem::kAfileId, kAfile)
        .fsInteger(Indexing::FSItem::kAfileOffset, 100 + i)
        .owner("Owner", "owner@example.com");
    return item;
  };
  const auto refusedId = [](int log) { return "R" + std::to_string(log); };
  const struct Case {
    const char* name;
    std::function<void(TestItem&, int)> spoil;  // makes the refused item of a log
    std::function<std::string(int)> named;
    bool bySolr;
  } cases[] = {
      {"a document id longer than 2047 characters",
       [](TestItem& item, int log) { item.objectGuid(std::string(3000, 'a' + log)); },
       [](int log) { return std::string(100, 'a' + log) + "... (3000 characters)"; }, false},
      {"no object GUID", [](TestItem& item, int) { item.objectGuid(""); },
       [&](int) { return "\\MB\\" + mailbox + "\\Inbox\\m0"; }, false},
      {"a path without a mailbox GUID",
       [](TestItem& item, int) { item.path("\\MB\\{}\\Inbox\\bad"); }, refusedId, false},
      {"a skipped mailbox item whose path names no mailbox",
       [](TestItem& item, int) {
         item.path("\\MB\\{}")
             .parentGuid("00000000000000000000000000000001")
             .fsInteger(Indexing::FSItem::kAfileOffset, 1 << 20);  // outside the job's chunk
       },
       refusedId, false},
      {"Solr refuses it", [](TestItem&, int) {}, refusedId, true},
      // A live-update command in place of the add command.
      {"a live-update message without its PARENT_GUID", nullptr, refusedId, false},
  };
  LoopbackGateway gateway;
  Utils::ConfigStore::Instance().Set(Services::kWebServerUrlKey, gateway.WebServerUrl());
  GetChunkListByJobEl_t chunk;
  chunk.afileId = kAfile;
  chunk.physicalSize = 1000;
  std::vector<std::string> indexable;
  for (int log = 1; log <= 2; ++log) {
    for (int i = 0; i < kPerLog - 1; ++i) {
      indexable.push_back("L" + std::to_string(log) + "-" + std::to_string(i));
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int log = 1; log <= 2; ++log) {
      Indexing::IdxCommandList commands;
      // Early in log 1, late in log 2.
      const int at = log == 1 ? 3 : kPerLog - 2;
      for (int i = 0, n = 0; i < kPerLog; ++i) {
        if (i == at && c.spoil == nullptr) {
          AddLiveUpdate(commands, {{"CONTENTID", refusedId(log)}, {"PARENT_GUID", ""}});
          continue;
        }
        TestItem item = legitimate(log, i == at ? 0 : n++);
        if (i == at) {
          item.objectGuid(refusedId(log));
          c.spoil(item, log);
          if (c.bySolr) m_solr.RefuseDocument(refusedId(log), "immense term");
        }
        LxMessageBase& command = commands.AddToList(Indexing::IdxCommandList::kCommands);
        command.SetInt32(Indexing::IdxCommand::kType, Indexing::IDX_CMD_ADD_ITEM);
        command.SetMessage(Indexing::IdxCommand::kItem, *item.get());
      }
      ASSERT_FALSE(m_files->WriteLog(m_spec, log, {&commands}).IsError());
    }
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round == 1 ? "played" : "replayed");
      Utils::ArchiveManagerTable::Instance().SetChunkList(m_files->job().jobId, {chunk});
      m_files->CommitReceived({{m_spec, 2}});
      Queue(m_spec, 0, Log(2));
      m_log.Clear();
      const size_t endsBefore = IdxLuceneDbManager::Instance()->GetJobEndReports().size();
      const size_t sentBefore = m_solr.FlushedDocuments().size();

      // Every log plays; the job end the last one runs answers that the
      // job ended failed, for its refused items alone.
      const CUrError err = Play(Log(1));
      EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err)) << err.AsString();
      EXPECT_EQ((std::vector<std::string>{Log(1), Log(2)}), Started());
      EXPECT_EQ("", LinesWith("Error while playing log"));
      std::vector<std::string> indexed;
      const auto sent = m_solr.FlushedDocuments();
      for (size_t i = sentBefore; i < sent.size(); ++i) {
        if (!c.bySolr || sent[i].id[0] != 'R') indexed.push_back(sent[i].id);
      }
      EXPECT_EQ(indexable, indexed);
      for (int log = 1; log <= 2; ++log) {
        EXPECT_EQ("Refused [1] documents of log [" + Log(log) + "]: [" + c.named(log) + "]\n",
                  LinesWith("Refused [1] documents of log [" + Log(log) + "]"));
      }
      EXPECT_EQ(1u, m_log.Count("ends failed: [2] of its documents were refused: [" + c.named(1) +
                                "], [" + c.named(2) + "]"));
      const auto ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
      ASSERT_EQ(endsBefore + 1, ends.size());
      EXPECT_TRUE(ends.back().failed);
      for (int log = 1; log <= 2; ++log) EXPECT_TRUE(std::filesystem::exists(Log(log))) << log;
    }
    m_solr.Clear();
  }
  Utils::ConfigStore::Instance().Clear(Services::kWebServerUrlKey);
}

// What a batch in flight brings back belongs to the log that sent it,
// whatever ends that log: a document Solr refused in it is named with its
// log and counted for the job even when a bad item fails the log later.
TEST_F(ExchangePlaybackTest, ADocumentRefusedInFlightIsNamedWithItsLogWhenABadItemFailsIt) {
  Utils::ConfigStore::Instance().Set(SolrEngine::kMaxPendingDocsKey, "2");
  Indexing::IdxCommandList commands;
  AddMessage(commands, 0);
  AddMessage(commands, 1);  // a full batch: in flight while the log goes on
  AddBadItem(commands);
  ASSERT_FALSE(m_files->WriteLog(m_spec, 1, {&commands}).IsError());
  GetChunkListByJobEl_t chunk;
  chunk.afileId = kAfile;
  chunk.physicalSize = 1000;
  Utils::ArchiveManagerTable::Instance().SetChunkList(m_files->job().jobId, {chunk});
  FsStreamSpec unplayed;
  unplayed.streamId = "D";  // keeps the job, and what it knows, after the log
  m_files->CommitReceived({{m_spec, 2}, {unplayed, 1}});

  CUrError err;
  {
    RefusesInFirstUpdate http("OBJ-1");
    Solr::HttpService wire;
    Solr::ScopedService onTheWire(wire);
    err = Play(Log(1));
  }
  Utils::ConfigStore::Instance().Clear(SolrEngine::kMaxPendingDocsKey);
  ASSERT_FALSE(err.IsError()) << err.AsString();
  // The error names the mailbox the bad item lacks; the line also names
  // the log, whose path holds the test folder's random name.
  const std::string failed = LinesWith("Error while playing log [" + Log(1) + "] with error [");
  EXPECT_NE(std::string::npos, failed.find("Mailbox GUID[NOBODY]")) << failed;
  EXPECT_EQ("Refused [1] documents of log [" + Log(1) + "]: [OBJ-1]\n",
            LinesWith("Refused ["));
  EXPECT_EQ(1u, m_files->JobInfo()->GetRefusedItemCount());
  EXPECT_EQ("[OBJ-1]", m_files->JobInfo()->DescribeRefusedItems());
}


// Every log a walk takes up ends with one line that says how, whatever
// else was logged about it: the line is what a reader of the job's log
// counts outcomes from. Each case: what happens, and the lines in order.
TEST_F(ExchangePlaybackTest, EveryWayALogEndsWritesOneLineWithItsOutcome) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::pair<uint32_t, const char*>> ends;  // log number, outcome
  };
  const auto commitAfter = [this](uint32_t logs) {
    WriteLogs(logs, m_spec);
    m_files->CommitReceived({{m_spec, logs}});
  };
  const Case cases[] = {
      {"played",
       [&] {
         commitAfter(2);
         EXPECT_FALSE(Play(Log(1)).IsError());
       },
       {{1, "played"}}},
      {"failed: its documents could not be sent",
       [&] {
         ASSERT_NO_FATAL_FAILURE(WriteMixedLog(3, 0));
         m_files->CommitReceived({{m_spec, 1}});
         m_solr.FailNext(Solr::RecordingService::kFlush);
         Play(Log(1));
       },
       {{1, "failed"}}},
      {"failed: zeroed after its magic",
       [&] {
         commitAfter(1);
         const std::string path = Log(1);
         const auto size = std::filesystem::file_size(path);
         std::filesystem::resize_file(path, 8);  // the magic alone
         std::filesystem::resize_file(path, size);  // then zeros

         EXPECT_TRUE(Play(Log(1)).IsError());
       },
       {{1, "failed"}}},
      {"failed: no action log",
       [&] {
         WriteLogs(1, m_spec);
         std::ofstream(Log(1), std::ios::trunc) << "plain text";
         // Its job runs on: the log waits for the commit file, which
         // queues it again, and nothing fails yet.
         EXPECT_FALSE(Play(Log(1)).IsError());
       },
       {{1, "failed"}}},
      {"failed: missing",
       [&] { EXPECT_FALSE(Play(Log(1)).IsError()); },  // likewise
       {{1, "failed"}}},
      {"failed: its job cannot be named",
       [&] {
         WriteLogs(1, m_spec);
         m_stream.GetMessage(Indexing::StreamInfo::kDatabase)
             .SetString(databrowse::DatabaseInfo::kDbName, "");
         EXPECT_TRUE(Play(Log(1)).IsError());
       },
       {{1, "failed"}}},
      {"dropped: its job's commit file has not come",
       [&] {
         WriteLogs(1, m_spec);
         EXPECT_FALSE(Play(Log(1), 0).IsError());
       },
       {{1, "dropped"}}},
      {"skipped: played before",
       [&] {
         commitAfter(3);
         EXPECT_FALSE(Play(Log(1), 0).IsError());
         EXPECT_FALSE(Play(Log(1), 0).IsError());
       },
       {{1, "played"}, {1, "skipped"}}},
      {"deferred, then played after the logs missing before it",
       [&] {
         commitAfter(3);
         EXPECT_FALSE(Play(Log(3), 0).IsError());
       },
       {{3, "deferred"}, {1, "played"}, {2, "played"}, {3, "played"}}},
      {"not reached: the walk ends at a log before them",
       [&] {
         commitAfter(3);
         std::ofstream(Log(1), std::ios::trunc) << "plain text";
         // Log 3 waits for the logs before it; the first of them is no
         // action log and ends the walk.
         Play(Log(3), 0);
       },
       {{3, "deferred"}, {1, "failed"}, {2, "not reached"}, {3, "not reached"}}},
      {"not reached: the service shuts down",
       [&] {
         WriteLogs(1, m_spec);
         IdxLuceneDbManager::Instance()->InitiateShutdown();
         EXPECT_FALSE(Play(Log(1)).IsError());
       },
       {{1, "not reached"}}},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {  // a job and database manager of the case's own
      TearDown();
      SetUp();
    }
    first = false;
    m_log.Clear();
    c.run();
    std::string expected;
    for (const auto& end : c.ends) {
      expected += "Action log [" + Log(end.first) + "] ended: " + end.second + "\n";
    }
    EXPECT_EQ(expected, LinesWith("Action log ["));
  }
}

}  // namespace
}  // namespace I2
