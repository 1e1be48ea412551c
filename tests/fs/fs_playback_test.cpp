// Action-log playback of the file-system family, through the index gateway
// on loopback: from the playback requests the index server sends to the job
// end, and the single call's rules (hold-back, catch-up, skipped views,
// gateway failures, shutdown, unreadable logs).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_crc32.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/job_info_registry.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/service_settings.h"
#include "platform/services/zentra_call_helper.h"
#include "support/fs_job_files.h"
#include "support/loopback_gateway.h"

namespace I2 {
namespace {

using App::KWCentralIndexItemReq;
using App::KWCentralIndexOptions;
using Operations = std::vector<std::string>;

constexpr uint64_t kSubclientId = 321;

Operations GatewayOperations(const LoopbackGateway& gateway) {
  return gateway.GatewayOperations();
}

Operations OneCollect() { return LoopbackGateway::OneCollect(); }

Operations Concat(std::vector<Operations> parts) {
  Operations all;
  for (const Operations& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class FsPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    IdxSolrCollectionMgr::Instance()->Reset();
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(7);

    Utils::ConfigStore& store = Utils::ConfigStore::Instance();
    store.Set(Services::kWebServerUrlKey, m_gateway.WebServerUrl());
    store.Set(Services::kPollIntervalKey, "10");
    DbConfig config;
    config.collectionUrls["metainfo"] = m_gateway.MetainfoUrl();
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbGroup, m_job.dbName, "fscoll_1");
    Utils::SubclientIdentity identity;
    identity.subclientId = kSubclientId;
    identity.clientId = 9;
    Utils::ConfigObjectTable::Instance().AddSubclient(m_job.appGuid, identity);
  }
  void TearDown() override {
    m_app.reset();
    EvDebug::SetDebugLevel(m_savedLevel);
    Utils::ConfigStore& store = Utils::ConfigStore::Instance();
    store.Clear(Services::kWebServerUrlKey);
    store.Clear(Services::kPollIntervalKey);
    Utils::ConfigObjectTable::Instance().Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    IdxSolrCollectionMgr::Instance()->Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  IdxLuceneFSApp& App() {
    if (!m_app) m_app.reset(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(m_job.appType)));
    return *m_app;
  }
  // The job's shared playback information, as the database manager keeps it.
  SolrPlaybackJobInfo& JobInfo() {
    SolrPlaybackJobInfo* info = m_files.JobInfo();
    EXPECT_NE(info, nullptr);
    return *info;
  }
  // The job-commit file has named the stream with `logs` logs.
  void CommitReceived(const FsStreamSpec& stream, int64_t logs) {
    m_files.CommitReceived({{stream, logs}});
  }
  // PlayActionLog of log n of the stream, as the worker calls it.
  CUrError Play(const FsStreamSpec& stream, uint32_t n, unsigned int reconTaskId = 0) {
    Indexing::StreamInfo info = m_files.Stream(stream);
    unsigned int counter = 0;
    return App().PlayActionLog(m_files.LogPath(stream, n), kSerialId, counter, m_job.jobId,
                               reconTaskId, &info);
  }
  std::vector<JobEndReport> Reports() { return IdxLuceneDbManager::Instance()->GetJobEndReports(); }

  static constexpr long long kSerialId = 8123;

  testing::TempDataRoot m_data;
  LoopbackGateway m_gateway;
  EvDebugCapture m_log;
  FsJobSpec m_job;
  FsJobFiles m_files{m_job};
  FsStreamSpec m_stream;
  std::unique_ptr<IdxLuceneFSApp> m_app;
  int m_savedLevel = 1;
};

// ---- The whole way of a job --------------------------------------------------

TEST_F(FsPlaybackTest, AJobIsHeldBackUntilItsCommitFileThenPlayedThroughTheGatewayAndEndedOnce) {
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 2).IsError());
  std::string commitPath;
  ASSERT_FALSE(m_files.WriteCommitFile({{m_stream, 2}}, commitPath).IsError());
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();

  // Both logs arrive while the job runs: held back, nothing reaches the
  // gateway.
  std::unique_ptr<IdxLuceneApp> handler(CreateIdxLuceneApp(m_job.appType));
  ASSERT_NE(handler, nullptr);
  for (uint32_t n : {1u, 2u}) {
    ASSERT_FALSE(
        handler->HandlePlayBackReqMsg(m_files.Request(m_stream, 0, m_files.LogPath(m_stream, n)))
            .IsError());
  }
  pool->waitForAllWork();
  for (uint32_t n : {1u, 2u}) {
    EXPECT_EQ(m_log.Count("Dropping the log file[" + m_files.LogPath(m_stream, n) +
                          "] for running job as job commit is not yet received."),
              1u);
  }
  EXPECT_TRUE(GatewayOperations(m_gateway).empty());
  EXPECT_TRUE(Reports().empty());

  // The commit file queues both logs again; each is collected in turn, then
  // the job ends.
  ASSERT_FALSE(handler->HandlePlayBackReqMsg(m_files.Request(m_stream, 1, commitPath)).IsError());
  pool->waitForAllWork();
  EXPECT_EQ(GatewayOperations(m_gateway),
            Concat({OneCollect(), OneCollect(), {"InsertNewItems", "UpdateMetadata"}}));
  EXPECT_EQ(m_gateway.LogPaths("SubmitCollectRequest"),
            (std::vector<std::string>{m_files.LogPath(m_stream, 1), m_files.LogPath(m_stream, 2)}));

  // What one collect request carries.
  const TP_SerialID streamSerialId =
      SerialIdOfName(Utils::MangleStreamId(m_stream.streamId, m_stream.view, m_stream.part));
  for (const LoopbackGateway::Received& r : m_gateway.Requests()) {
    if (r.operation != "SubmitCollectRequest") continue;
    const LxMessageBase& req = *r.message;
    EXPECT_EQ(req.GetInt64(KWCentralIndexItemReq::kJobId), static_cast<int64_t>(m_job.jobId));
    EXPECT_EQ(req.GetInt64(KWCentralIndexItemReq::kCollectType), 2);
    EXPECT_EQ(req.FindMessage(KWCentralIndexItemReq::kApp)
                  ->GetInt64(KwEntities::GenericEntity::kSubclientId),
              static_cast<int64_t>(kSubclientId));
    EXPECT_EQ(req.GetString(KWCentralIndexItemReq::kRequestId)
                  .rfind(std::to_string(streamSerialId) + "_", 0),
              0u);
    const LxMessageBase* options = req.FindMessage(KWCentralIndexItemReq::kOptions);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetInt64(KWCentralIndexOptions::kFlag), 1);
    EXPECT_EQ(options->GetInt64(KWCentralIndexOptions::kRunningJob), 1);
    EXPECT_FALSE(options->Has(KWCentralIndexOptions::kOptimizedSynthFull));
    EXPECT_FALSE(options->Has(KWCentralIndexOptions::kRoutingPrefix));
  }

  // The job went into the database properties and its end was reported once.
  Indexing::DbProps props;
  ASSERT_FALSE(IdxLuceneDbManager::Instance()
                   ->ReadDbProps(db_params_t(m_job.dbGroup, m_job.dbName), props)
                   .IsError());
  ASSERT_EQ(props.ListSize(Indexing::DbProps::kJobs), 1u);
  EXPECT_EQ(props.ListAt(Indexing::DbProps::kJobs, 0).GetString(Indexing::DbJobInfo::kAppGuid),
            m_job.appGuid);
  const std::vector<JobEndReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].jobId, m_job.jobId);
  EXPECT_EQ(reports[0].dbGroup, m_job.dbGroup);
  EXPECT_FALSE(reports[0].failed);
  EXPECT_EQ(m_log.Count("Job end processing done."), 1u);
}

// The backup's own requests for a job's logs may wait in the consistency
// step's queue while the job's attempt ends: such a log was queued before
// that end and belongs to the ended attempt, however late the step hands it
// on. Here the job has no subclient, so every log fails: its commit file,
// first through, queues the three logs again, the first of them ends the
// job failed, and only then does the step hand on the waiting requests.
// None of them may make fresh information of the job, which would hold the
// ended attempt's state against a replay.
TEST_F(FsPlaybackTest, ALogHandedOnAfterItsAttemptEndedMakesNoJobInformation) {
  FsJobSpec job = m_job;
  job.appGuid = "5a4b3c2d-1e0f-4a1b-8c2d-000000000000";  // names no subclient
  const FsJobFiles files(job);
  ASSERT_FALSE(files.WriteLogs(m_stream, 1, 3).IsError());
  std::string commitPath;
  ASSERT_FALSE(files.WriteCommitFile({{m_stream, 3}}, commitPath).IsError());
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
  JobInfoRegistry& registry = IdxLuceneDbManager::Instance()->GetJobInfoRegistry();
  std::unique_ptr<IdxLuceneApp> handler(CreateIdxLuceneApp(job.appType));
  ASSERT_NE(handler, nullptr);

  pool->Hold();
  for (uint32_t n = 1; n <= 3; ++n) {
    ASSERT_FALSE(
        handler->HandlePlayBackReqMsg(files.Request(m_stream, 0, files.LogPath(m_stream, n)))
            .IsError());
  }
  std::list<KwQueuedWork> waiting;  // what the consistency step has yet to hand on
  pool->forceDiscardQueuedWorkers(SerialIdOfName(job.dbName), waiting);
  pool->Release();
  ASSERT_EQ(waiting.size(), 3u);
  ASSERT_FALSE(handler->HandlePlayBackReqMsg(files.Request(m_stream, 1, commitPath)).IsError());
  pool->waitForAllWork();
  ASSERT_EQ(Reports().size(), 1u);
  ASSERT_EQ(registry.Find(files.Identifier()), nullptr);

  for (const KwQueuedWork& work : waiting) work.body(work.item);
  pool->waitForAllWork();
  EXPECT_EQ(registry.Find(files.Identifier()), nullptr)
      << "a log of the ended attempt made fresh information of its job";
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(m_gateway.Count("SubmitCollectRequest"), 0u);
}

// ---- One call ----------------------------------------------------------------

TEST_F(FsPlaybackTest, MissingEarlierLogsArePlayedFirstInOrder) {
  // Logs 1 to 4 are played; log 7 arrives: 5, 6 and 7 are due. Only the
  // requested log is read here (the gateway reads the others).
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 7, 7).IsError());
  for (uint32_t n = 1; n <= 4; ++n) {
    ASSERT_FALSE(JobInfo()
                     .UpdateLastPlayedLog(m_stream.streamId, m_stream.view, m_stream.part,
                                          Utils::makeLogfileName(n), 0)
                     .IsError());
  }
  ASSERT_FALSE(Play(m_stream, 7, /*reconTaskId=*/3).IsError());
  EXPECT_EQ(m_gateway.LogPaths("SubmitCollectRequest"),
            (std::vector<std::string>{m_files.LogPath(m_stream, 5), m_files.LogPath(m_stream, 6),
                                      m_files.LogPath(m_stream, 7)}));
  EXPECT_EQ(m_gateway.Count("DeleteCollectResponse"), 3u);
  EXPECT_EQ(JobInfo().ShouldPlayLogFile(m_stream.streamId, m_stream.view, m_stream.part,
                                        Utils::makeLogfileName(8)),
            1);
  // No commit file yet: no job end.
  EXPECT_EQ(m_gateway.Count("InsertNewItems"), 0u);

  // The job knows its properties now: log 8 is handed on without being read.
  ASSERT_FALSE(Play(m_stream, 8, /*reconTaskId=*/3).IsError());
  EXPECT_EQ(m_gateway.LogPaths("SubmitCollectRequest").back(), m_files.LogPath(m_stream, 8));
}

TEST_F(FsPlaybackTest, WhoIsHeldBackWhileTheJobRuns) {
  struct Case {
    const char* name;
    bool laptop;
    uint32_t backupType;
    unsigned int reconTaskId;
    bool heldBack;
  };
  const Case cases[] = {
      {"ordinary job", false, 0, 0, true},
      {"reconstruction", false, 0, 9, false},
      {"laptop job", true, 0, 0, false},
      {"laptop synthetic full", true, 0x8, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig([this] {
      DbConfig config;
      config.collectionUrls["metainfo"] = m_gateway.MetainfoUrl();
      return config;
    }());
    m_gateway.Clear();
    m_app.reset();
    Utils::ZentraCallHelper::Instance()->SetCloudLaptop(m_job.dbGroup, c.laptop);
    m_job.backupType = c.backupType;
    m_files = FsJobFiles(m_job);
    ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());

    ASSERT_FALSE(Play(m_stream, 1, c.reconTaskId).IsError());
    EXPECT_EQ(m_gateway.Count("SubmitCollectRequest"), c.heldBack ? 0u : 1u);
    EXPECT_EQ(JobInfo().ShouldPlayLogFile(m_stream.streamId, m_stream.view, m_stream.part,
                                          Utils::makeLogfileName(1)),
              c.heldBack ? 1 : 0);
    EXPECT_TRUE(JobInfo().GetIsInitialized());
  }
}

TEST_F(FsPlaybackTest, ALogOfASkippedViewIsRecordedWithoutTheGatewayAndEndsNoJob) {
  // The Unix application indexes only the view "default" of a server's
  // backup set.
  FsStreamSpec other;
  other.view = "view2";
  ASSERT_FALSE(m_files.WriteLogs(other, 1, 1).IsError());
  CommitReceived(other, 1);

  ASSERT_FALSE(Play(other, 1).IsError());
  EXPECT_TRUE(GatewayOperations(m_gateway).empty());
  EXPECT_EQ(
      m_log.Count("Skipping playback log [" + m_files.LogPath(other, 1) + "] for view [view2]"),
      1u);
  EXPECT_EQ(JobInfo().ShouldPlayLogFile(other.streamId, other.view, other.part,
                                        Utils::makeLogfileName(1)),
            0);
  EXPECT_TRUE(JobInfo().IsAllLogsPlayed());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(FsPlaybackTest, AnAlreadyPlayedLogOnlyEndsAJobWhoseLogsAreAllPlayed) {
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
  ASSERT_FALSE(Play(m_stream, 1, /*reconTaskId=*/0).IsError());  // held back, initialises
  ASSERT_FALSE(JobInfo()
                   .UpdateLastPlayedLog(m_stream.streamId, m_stream.view, m_stream.part,
                                        Utils::makeLogfileName(1), 0)
                   .IsError());
  CommitReceived(m_stream, 2);
  ASSERT_FALSE(Play(m_stream, 1).IsError());
  EXPECT_EQ(m_log.Count("Log file already played back/Invalid Stream [" +
                        m_files.LogPath(m_stream, 1) + "] so skipping it."),
            1u);
  EXPECT_TRUE(GatewayOperations(m_gateway).empty());

  CommitReceived(m_stream, 1);
  ASSERT_FALSE(Play(m_stream, 1).IsError());
  EXPECT_EQ(GatewayOperations(m_gateway), (Operations{"InsertNewItems", "UpdateMetadata"}));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_FALSE(Reports()[0].failed);
}

TEST_F(FsPlaybackTest, ALaptopLogIsRoutedByItsApplicationAndRefreshesStatisticsOfPartsOnly) {
  // The statistics of a laptop are refreshed after a log of the view
  // "default" with a part other than "default". Here the refresh cannot
  // read the database properties: the failure is logged and the log still
  // counts as played.
  struct Case {
    const char* view;
    const char* part;
    bool refreshed;
  };
  const Case cases[] = {
      {"default", "1", true}, {"default", "default", false}, {"view2", "1", false}};
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(m_job.dbGroup, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.view << "/" << c.part);
    IdxLuceneDbManager::Instance()->Reset();
    IdxLuceneDbManager::Instance()->SetFailure("ReadDbPropsFromSolr", 22);
    m_gateway.Clear();
    m_log.Clear();
    FsStreamSpec laptop;
    laptop.view = c.view;
    laptop.part = c.part;
    ASSERT_FALSE(m_files.WriteLogs(laptop, 1, 1).IsError());

    ASSERT_FALSE(Play(laptop, 1).IsError());
    EXPECT_EQ(m_log.Count("Unable to update cloud laptop stat for appguid [" + m_job.appGuid + "]"),
              c.refreshed ? 1u : 0u);
    EXPECT_EQ(GatewayOperations(m_gateway), OneCollect());
    const auto requests = m_gateway.Requests();
    for (const LoopbackGateway::Received& r : requests) {
      if (r.operation != "SubmitCollectRequest") continue;
      const LxMessageBase* options = r.message->FindMessage(KWCentralIndexItemReq::kOptions);
      ASSERT_NE(options, nullptr);
      EXPECT_EQ(options->GetString(KWCentralIndexOptions::kRoutingPrefix), "321!");
      EXPECT_FALSE(options->Has(KWCentralIndexOptions::kRunningJob));
    }
  }
}

TEST_F(FsPlaybackTest, GatewayFailuresEndTheCallAndAreStoredInTheJob) {
  struct Case {
    const char* name;
    std::string submitError;
    int finalStatus;
    int errorCode;
    int errNo;
    const char* text;
    Operations operations;
  };
  const Case cases[] = {
      {"status 4", "", 4, 0, 1001, "received status 4",
       {"SubmitCollectRequest", "GetCollectStatus", "GetCollectStatus"}},
      {"running with an error code", "", 2, 5, 22, "Collect status answered error [5]",
       {"SubmitCollectRequest", "GetCollectStatus", "GetCollectStatus"}},
      {"processed with an error code", "", 3, 5, 22, "Collect status answered error [5]",
       {"SubmitCollectRequest", "GetCollectStatus", "GetCollectStatus"}},
      {"error reply", "disk full", 3, 0, 1001, "Received error [disk full]",
       {"SubmitCollectRequest", "DeleteCollectResponse"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(DbConfig());
    m_gateway.Clear();
    m_gateway.SetSubmitError(c.submitError);
    m_gateway.SetFinalStatus(c.finalStatus, c.errorCode);
    ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());

    // Before its commit file (a reconstruction plays at once), the job
    // holds the failure for the commit file's end.
    const CUrError err = Play(m_stream, 1, /*reconTaskId=*/3);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    EXPECT_NE(FXErrorUtil::GetMessage(err).find(c.text), std::string::npos)
        << FXErrorUtil::GetMessage(err);
    // The response stays at the gateway unless it reported an error itself.
    EXPECT_EQ(GatewayOperations(m_gateway), c.operations);
    EXPECT_EQ(FXErrorUtil::GetErrNo(JobInfo().GetError()), c.errNo);
    EXPECT_EQ(JobInfo().ShouldPlayLogFile(m_stream.streamId, m_stream.view, m_stream.part,
                                          Utils::makeLogfileName(1)),
              1);
    EXPECT_TRUE(Reports().empty());
  }
}

// One attempt, one report: a log that fails before the job's commit file
// leaves the report to the commit file, which ends the job failed; after
// the commit file, nothing else would end the job, so the playback ends it
// failed at once and lets its information go. Either way the job's end
// answers for the failure, and the playback worker reports nothing.
TEST_F(FsPlaybackTest, AFailedLogLeavesOneReportOfItsJobsEnd) {
  for (const bool commitFirst : {false, true}) {
    SCOPED_TRACE(commitFirst ? "commit file first" : "log first");
    IdxLuceneDbManager::Instance()->Reset();
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(DbConfig());
    m_app.reset();
    m_gateway.Clear();
    m_gateway.SetFinalStatus(4, 0);
    ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
    if (commitFirst) CommitReceived(m_stream, 1);

    const CUrError err = Play(m_stream, 1, /*reconTaskId=*/3);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
    EXPECT_TRUE(App().JobEndAnswersForFailure(false));
    const std::vector<JobEndReport> reports = Reports();
    ASSERT_EQ(reports.size(), commitFirst ? 1u : 0u);
    for (const JobEndReport& report : reports) EXPECT_TRUE(report.failed);
    EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(m_files.Identifier()) ==
                  nullptr,
              commitFirst);
  }
}

// A log that fails among a call's due logs ends the call there: the logs
// after it are not reached (one played after it would answer for the call
// with its success), the job keeps the failed log's error and ends failed,
// and the failed log stays unplayed, so the replay plays it.
TEST_F(FsPlaybackTest, AFailedDueLogEndsTheCallAndIsPlayedByTheReplay) {
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 3).IsError());
  CommitReceived(m_stream, 3);
  const SolrPlaybackJobInfo* job = &JobInfo();
  // Log 1's collect fails at its second poll; the later ones are processed.
  m_gateway.SetFinalStatus(4, 0);
  auto polls = std::make_shared<std::atomic<int>>(0);
  m_gateway.OnStatusPoll([this, polls] {
    if (++*polls == 3) m_gateway.SetFinalStatus(3, 0);
  });

  const CUrError err = Play(m_stream, 3);  // logs 1 and 2 are due before it
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetErrNo(job->GetError()), 1001);
  EXPECT_EQ(m_gateway.LogPaths("SubmitCollectRequest"),
            std::vector<std::string>{m_files.LogPath(m_stream, 1)});
  for (uint32_t n = 2; n <= 3; ++n) {
    EXPECT_EQ(m_log.Count("Action log [" + m_files.LogPath(m_stream, n) + "] ended: not reached"),
              1u);
  }
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Reports()[0].failed);

  m_app.reset();  // the replay's work item
  CommitReceived(m_stream, 3);
  EXPECT_FALSE(Play(m_stream, 3).IsError());
  EXPECT_EQ(m_gateway.LogPaths("SubmitCollectRequest"),
            (std::vector<std::string>{m_files.LogPath(m_stream, 1), m_files.LogPath(m_stream, 1),
                                      m_files.LogPath(m_stream, 2),
                                      m_files.LogPath(m_stream, 3)}));
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_FALSE(Reports()[1].failed);
}

TEST_F(FsPlaybackTest, AShutdownDuringThePollEndsIt) {
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
  m_gateway.SetPendingPolls(1000000);
  m_gateway.OnStatusPoll([] { IdxLuceneDbManager::Instance()->InitiateShutdown(); });

  const CUrError err = Play(m_stream, 1, /*reconTaskId=*/3);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1003);
  EXPECT_EQ(GatewayOperations(m_gateway), (Operations{"SubmitCollectRequest", "GetCollectStatus"}));
  EXPECT_EQ(FXErrorUtil::GetErrNo(JobInfo().GetError()), 1003);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(FsPlaybackTest, AFirstLogWhoseFirstMessageCannotBeReadIsError22) {
  // An action log that starts with something else, and a file that is no
  // action log at all.
  FsStreamSpec plain;
  plain.streamId = "stream2";
  ASSERT_FALSE(m_files.WriteLogWithoutHeader(m_stream, 1).IsError());
  ASSERT_FALSE(m_files.WriteLogs(plain, 1, 1).IsError());
  {
    CUrFile file;
    ASSERT_FALSE(file.Open(m_files.LogPath(plain, 1), "w").IsError());
    ASSERT_FALSE(file.Write("<LogHeader/>", 12).IsError());
  }
  for (const FsStreamSpec& stream : {m_stream, plain}) {
    SCOPED_TRACE(stream.streamId);
    const CUrError err = Play(stream, 1, /*reconTaskId=*/4);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    EXPECT_EQ(FXErrorUtil::GetMessage(err),
              "XML file read error for path [" + m_files.LogPath(stream, 1) + "]");
    EXPECT_FALSE(JobInfo().GetIsInitialized());
    EXPECT_EQ(FXErrorUtil::GetErrNo(JobInfo().GetError()), 22);
    EXPECT_TRUE(GatewayOperations(m_gateway).empty());
  }
}

TEST_F(FsPlaybackTest, PlaybackAndJobCommitShareTheJobOfARecoveryPointDatabase) {
  // The database manager names the job by another database name; the
  // commit file recorded under that name lets the log play at once.
  DbConfig config;
  config.collectionUrls["metainfo"] = m_gateway.MetainfoUrl();
  config.dbNameForJobIdentifier = "db1-point";
  IdxLuceneDbManager::Instance()->SetDbConfig(m_job.dbGroup, m_job.dbName, config);
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
  bool created = false;
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(IdxLuceneDbManager::Instance()->GetJobInfoObject(
      kJobTypeSolrBackup,
      IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db1-point", m_job.jobId, m_job.jobType),
      m_job.dbGroup, m_job.dbName, created, m_job.jobId, false, 0));
  ASSERT_NE(jobInfo, nullptr);
  Indexing::JobCommit commit;
  LxMessageBase& count = commit.AddToList(Indexing::JobCommit::kStreamFilesCounts);
  count.SetString(Indexing::StreamFilesCount::kStreamId, m_stream.streamId);
  count.SetString(Indexing::StreamFilesCount::kView, m_stream.view);
  count.SetString(Indexing::StreamFilesCount::kPart, m_stream.part);
  count.SetInt64(Indexing::StreamFilesCount::kNumLogFiles, 2);
  jobInfo->UpdateJobCommitInfo(commit);

  ASSERT_FALSE(Play(m_stream, 1).IsError());
  EXPECT_EQ(GatewayOperations(m_gateway), OneCollect());
  EXPECT_TRUE(jobInfo->GetIsInitialized());
}

TEST_F(FsPlaybackTest, AGroupThatIsNotAPlainNameQueuesNoLogs) {
  // The family keeps its logs in a folder named by the database group.
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 2).IsError());
  std::string commitPath;
  ASSERT_FALSE(m_files.WriteCommitFile({{m_stream, 2}}, commitPath).IsError());
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
  const TP_SerialID streamSerialId =
      SerialIdOfName(Utils::MangleStreamId(m_stream.streamId, m_stream.view, m_stream.part));
  pool->Hold();
  for (const char* group : {"../../../../tmp/evil", "a/b", ".."}) {
    SCOPED_TRACE(group);
    Indexing::StreamInfo stream = m_files.Stream(m_stream);
    stream.SetString(Indexing::StreamInfo::kDbGroup, group);
    const CUrError err = App().ProcessJobCommit(&stream, commitPath, 0);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    EXPECT_EQ(pool->getPendingWorkCount(streamSerialId), 0u);
  }
  pool->Release();
  pool->waitForAllWork();
  EXPECT_TRUE(GatewayOperations(m_gateway).empty());
}

TEST_F(FsPlaybackTest, WithoutStreamInformationNothingIsTouched) {
  unsigned int counter = 0;
  const CUrError err = App().PlayActionLog(m_files.LogPath(m_stream, 1), kSerialId, counter,
                                           m_job.jobId, 0, nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Size(), 0u);
}

}  // namespace
}  // namespace I2
