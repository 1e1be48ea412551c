// The agent application classes: what the factory makes of each type, the
// live updates they answer without work, the committed-jobs cache that five
// of them end jobs into and answer their committed check from, and the
// views the machine-level virtual-machine application plays.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "agent_job_fixture.h"
#include "agents/idx_azure_ad_app.h"
#include "agents/idx_cloud_paas_app.h"
#include "agents/idx_dynamic365_app.h"
#include "agents/idx_lucene_vsa_app.h"
#include "agents/idx_lucene_vsa_vm_app.h"
#include "agents/idx_onedrive_app.h"
#include "agents/idx_sharepoint_app.h"
#include "agents/idx_teams_app.h"
#include "platform/files/path_utils.h"
#include "platform/messages/databrowse.h"
#include "platform/net/msg_handler_param.h"
#include "support/http_recorder.h"

namespace I2 {
namespace {

using Indexing::IdxLiveUpdateReq;
using Indexing::IdxLiveUpdateResp;

// ---- The factory -----------------------------------------------------------------

struct ClassCase {
  unsigned long appType;
  std::type_index cls;
  int collectType;
  bool cleanupLogs;
  KwWebSrvrClientInitMode mode;
  bool browseBypass;
};

const ClassCase kClasses[] = {
    {139, typeid(IdxAzureADApp), 6, false, KWWEBSRVR_INIT_MODE_3, false},
    {200115, typeid(IdxCloudPaaSApp), 3, false, KWWEBSRVR_INIT_MODE_2, false},
    {106, typeid(IdxLuceneVSAApp), 2, false, KWWEBSRVR_INIT_MODE_2, false},
    {200108, typeid(IdxLuceneVSAVMApp), 2, false, KWWEBSRVR_INIT_MODE_2, false},
    {78, typeid(IdxSharePointApp), 5, true, KWWEBSRVR_INIT_MODE_2, true},
    {200118, typeid(IdxOneDriveApp), 7, true, KWWEBSRVR_INIT_MODE_2, true},
    {200127, typeid(IdxDynamic365App), 8, true, KWWEBSRVR_INIT_MODE_3, false},
    {200128, typeid(IdxTeamsApp), 9, false, KWWEBSRVR_INIT_MODE_3, false},
};

TEST(AgentClassesTest, EachTypeGivesItsClassWithItsFixedValues) {
  for (const ClassCase& c : kClasses) {
    SCOPED_TRACE(c.appType);
    std::unique_ptr<IdxLuceneApp> made(CreateIdxLuceneApp(c.appType));
    auto* app = dynamic_cast<IdxLuceneFSApp*>(made.get());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(std::type_index(typeid(*app)), c.cls);
    EXPECT_EQ(app->GetCollectType(), c.collectType);
    EXPECT_EQ(app->ShouldCleanupLogsAfterPlayback(), c.cleanupLogs);
    EXPECT_EQ(app->webClientMode(), c.mode);
    EXPECT_EQ(app->browseBypass(), c.browseBypass);
    EXPECT_TRUE(app->deferredPlayback());
  }
}

// ---- Live updates ----------------------------------------------------------------

TEST(AgentLiveUpdateTest, AzureADDynamicsAndTeamsAnswerEveryQueuedTypeWithoutWork) {
  testing::TempDataRoot root;
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  db->Reset();
  WebServer::RecordingService web;
  const std::string group = "live-group";
  Indexing::DbProps props;
  ASSERT_EQ(db->Create(db_params_t(group, group), props), 0);

  int64_t txn = 100;
  for (unsigned long appType : {139ul, 200127ul, 200128ul}) {
    for (int32_t type : {0, 3, 5}) {
      SCOPED_TRACE(::testing::Message() << appType << " type " << type);
      auto request = std::make_unique<IdxLiveUpdateReq>();
      request->SetInt32(IdxLiveUpdateReq::kType, type);
      request->SetString(IdxLiveUpdateReq::kDbGroup, group);
      request->GetMessage(IdxLiveUpdateReq::kDatabase)
          .SetString(databrowse::DatabaseInfo::kDbName, "live-db");
      request->SetInt64(IdxLiveUpdateReq::kTxnId, ++txn);
      request->SetUInt32(IdxLiveUpdateReq::kAppType, static_cast<uint32_t>(appType));
      std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
      ASSERT_FALSE(
          app->HandleLiveUpdateReq(new MsgHandlerParam(request.release(), 0, nullptr)).IsError());
      db->GetDbPool()->waitForAllWork();

      // As after any successful live update: recorded and reported.
      EXPECT_EQ(db->GetLastLiveTransaction(group, "live-db"), txn);
      const auto messages = db->GetLogManagerMessages();
      ASSERT_FALSE(messages.empty());
      const auto* response = dynamic_cast<const IdxLiveUpdateResp*>(messages.back().second.get());
      ASSERT_NE(response, nullptr);
      EXPECT_EQ(response->GetInt64(IdxLiveUpdateResp::kStatus), 1);
      EXPECT_EQ(response->GetInt64(IdxLiveUpdateResp::kTxnId), txn);
    }
  }
  EXPECT_EQ(db->GetLogManagerMessages().size(), 9u);
  EXPECT_TRUE(web.Calls().empty());
  db->Reset();
}

// ---- The committed-jobs cache ---------------------------------------------------

class CommittedCacheTest : public testing::AgentJobTest {
 protected:
  // The job end of the application for job `jobId` of the group.
  CUrError EndJobOf(IdxLuceneFSApp& app, const std::string& group, uint64_t jobId) {
    m_job.dbGroup = group;
    m_job.jobId = jobId;
    m_files = FsJobFiles(m_job);
    AttachJobInfo(app);
    return EndJob(app);
  }
};

TEST_F(CommittedCacheTest, JobsEndedIntoTheCacheAreFoundByGroupAndIdOnly) {
  // The cache lives as long as the process: a group of its own per class,
  // and per run of the test in this process (--gtest_repeat).
  static uint64_t runs = 0;
  uint64_t n = 0x0c0ffee00000ull + 0x10 * runs++;
  for (unsigned long appType : {139ul, 78ul, 200118ul, 200127ul, 200128ul}) {
    SCOPED_TRACE(appType);
    IdxLuceneDbManager::Instance()->Reset();  // job information of this class's jobs only
    char text[40];
    std::snprintf(text, sizeof(text), "6f1d2c3b-aa00-4e11-9b22-%012llx",
                  static_cast<unsigned long long>(++n));
    const std::string group = text;
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(appType);
    EXPECT_FALSE(app->isJobCommitted(71, group, m_job.dbName));
    m_log.Clear();

    ASSERT_FALSE(EndJobOf(*app, group, 71).IsError());
    ASSERT_FALSE(EndJobOf(*app, group, 72).IsError());
    ASSERT_FALSE(EndJobOf(*app, group, 71).IsError());
    EXPECT_EQ(m_log.Count("Inserted dbName[" + group + "], Jobid[71]"), 1u) << "one entry";
    EXPECT_EQ(m_log.Count("Job end processing done."), 3u) << "the base step ran each time";

    std::unique_ptr<IdxLuceneFSApp> other = MakeApp(appType);
    EXPECT_TRUE(other->isJobCommitted(71, group, m_job.dbName));
    EXPECT_TRUE(other->isJobCommitted(72, group, "any other database"));
    EXPECT_FALSE(other->isJobCommitted(73, group, m_job.dbName));
    EXPECT_FALSE(other->isJobCommitted(71, m_job.dbName, group));
  }
  EXPECT_TRUE(m_web.Calls("UpdateMetadata").empty()) << "the metainfo collection is not marked";
}

// Only a job whose report of success the database manager accepted is
// committed: an end that fails at its own step, at the report or at the job
// lock leaves no entry, and the job can be played again in this process.
TEST_F(CommittedCacheTest, AJobEndThatFailsAnywhereRecordsNothing) {
  static uint64_t runs = 0;
  uint64_t n = 0x0c0ffee10000ull + 0x100 * runs++;
  for (const char* failing : {"UpdateDbPropsJobInfo", "ReportJobEnd"}) {
    for (unsigned long appType : {139ul, 78ul, 200118ul, 200127ul, 200128ul}) {
      SCOPED_TRACE(std::string(failing) + " " + std::to_string(appType));
      IdxLuceneDbManager::Instance()->Reset();
      char text[40];
      std::snprintf(text, sizeof(text), "6f1d2c3b-aa00-4e11-9b22-%012llx",
                    static_cast<unsigned long long>(++n));
      const std::string group = text;
      std::unique_ptr<IdxLuceneFSApp> app = MakeApp(appType);
      IdxLuceneDbManager::Instance()->SetFailure(failing, 22);
      EXPECT_EQ(FXErrorUtil::GetErrNo(EndJobOf(*app, group, 5)), 22);
      EXPECT_FALSE(app->isJobCommitted(5, group, m_job.dbName));
      EXPECT_EQ(m_files.JobInfo()->GetError().IsError(), false) << "fresh information";
    }
  }
}

TEST_F(CommittedCacheTest, CloudDatabaseAndVirtualServerClassesAskTheMetainfoCollection) {
  const std::string group = "6f1d2c3b-aa00-4e11-9b22-0c0ffee00b01";
  const std::string base = "http://solr1:8983/solr/metainfo_1";
  DbConfig config;
  config.collectionUrls["metainfo"] = base;
  IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
  HttpRecorder http;
  const std::string found =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><lst name=\"responseHeader\">"
      "<int name=\"status\">0</int></lst><result name=\"response\" numFound=\"1\" start=\"0\">"
      "<doc><long name=\"JobId\">81</long></doc></result></response>";
  http.SetDefault(Http::HttpResponse{200, found, 0, ""});
  std::unique_ptr<IdxLuceneFSApp> cached = MakeApp(200118);
  ASSERT_FALSE(EndJobOf(*cached, group, 82).IsError());
  http.Clear();

  for (unsigned long appType : {200115ul, 106ul, 200108ul}) {
    SCOPED_TRACE(appType);
    http.Clear();
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(appType);
    EXPECT_TRUE(app->isJobCommitted(81, group, m_job.dbName)) << "the collection's answer";
    EXPECT_EQ(http.Requests().size(), 1u);
    EXPECT_EQ(http.Last().url.rfind(base + "/select?", 0), 0u) << http.Last().url;
  }
}

// ---- The views of the machine-level virtual-machine application -----------------

// ---- An exception in the job end ------------------------------------------

class JobEndExceptionTest : public testing::AgentJobTest {
 protected:
  void SetUp() override {
    AgentJobTest::SetUp();
    KnowDatabase();
  }
};

// The gateway's notice that the job is over throws in the job end of the
// file-system family: the job fails as on an error. The log keeps its one
// line, the attempt ends unreported (its worker reports it) and lets go of
// its information, and a replay of the job commits.
TEST_F(JobEndExceptionTest, ALogKeepsItsOneLineAndTheReplayCommits) {
  for (unsigned long appType : {17ul, 200128ul}) {
    SCOPED_TRACE(appType);
    IdxLuceneDbManager::Instance()->Reset();
    ResetWeb();
    m_log.Clear();
    ++m_job.jobId;
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(appType);
    ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
    CommitReceived(1);
    m_web.Handle("InsertNewItems", [](const LxMessageBase&, LxMessageBase*) -> CUrError {
      throw std::runtime_error("notice threw");
    });

    EXPECT_EQ(FXErrorUtil::GetErrNo(Play(*app, 1)), 1001);
    const std::string line = "Action log [" + m_files.LogPath(m_stream, 1) + "] ended: ";
    EXPECT_EQ(m_log.Count(line), 1u);
    EXPECT_EQ(m_log.Count(line + "played"), 1u);
    EXPECT_FALSE(app->JobEndAnswersForFailure(false)) << "its worker reports it";
    EXPECT_TRUE(IdxLuceneDbManager::Instance()->GetJobEndReports().empty());
    EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(m_files.Identifier()),
              nullptr);

    ResetWeb();
    std::unique_ptr<IdxLuceneFSApp> replay = MakeApp(appType);
    CommitReceived(1);
    EXPECT_FALSE(Play(*replay, 1).IsError());
    const auto reports = IdxLuceneDbManager::Instance()->GetJobEndReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].failed);
  }
}

using VirtualMachineViewTest = testing::AgentJobTest;

TEST_F(VirtualMachineViewTest, LogsAreCollectedOnlyForTheFileViews) {
  const struct {
    const char* view;
    bool collected;
  } cases[] = {
      {"default", true}, {"VSAFILEVIEW", true}, {"Default", false},
      {"", false},       {"x", false},          {"vsafileview", false},
  };
  IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbGroup, m_job.dbName, "vmcoll");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.view + "]");
    ResetWeb();
    ++m_job.jobId;
    m_stream.view = c.view;
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(200108);
    ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
    CommitReceived(2);  // no job end after the log

    ASSERT_FALSE(Play(*app, 1).IsError());
    EXPECT_EQ(m_web.Calls(KwWebSrvrClient::kSubmitCollect).size(), c.collected ? 1u : 0u);
    EXPECT_EQ(JobInfo().ShouldPlayLogFile(m_stream.streamId, m_stream.view, m_stream.part,
                                          Utils::makeLogfileName(1)),
              0)
        << "recorded as played";
  }
}

}  // namespace
}  // namespace I2
