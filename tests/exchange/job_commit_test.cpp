// The Exchange job end: hard commits, the follow-up of each operation type,
// the job end of the core and the requests after it, and the committed-job
// bookkeeping.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "exchange/repair/idx_exchange_folder_guid_cache.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_job_manager.h"
#include "platform/services/recording_solr_service.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/zentra_call_helper.h"
#include "support/http_recorder.h"
#include "support/case_process.h"
#include "tests/core/temp_data_root.h"
#include "tests/exchange/exchange_items.h"
#include "tests/exchange/exchange_test_app.h"
#include "tests/exchange/repair/repair_fixture.h"

namespace I2 {
namespace {

using databrowse::DatabaseInfo;
using Indexing::StreamInfo;
using Utils::ConfigObjectTable;
using Utils::SubclientIdentity;

constexpr uint64_t kSubclientId = 31;
constexpr uint64_t kClientId = 131;
constexpr int kCoresZeroAndFive = (1 << 0) | (1 << 5);
const char kStatsOp[] = "PopulateExchangeIdxStats";
const char kCorrectionOp[] = "ProcessExchangeIdxReparation";

// One Exchange job of a fresh job id and backup set, on a standalone
// server, with its job information registered and its cores 0 and 5
// written.
class ExchangeJobCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Utils::ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "cs.example");
    db()->Reset();
    ConfigObjectTable::Instance().Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    // The management server takes the PST mailbox report.
    Utils::ZentraCallHelper::Instance()->SetReply("App::MigratePSTMbxInfo", App::GenericResp());
    m_http.SetDefault(Answer(503, "busy"));  // every Solr select fails
    m_jobId = FreshJobId();
    m_group = FreshKey("bs");
    m_appGuid = FreshKey("app");
    DbConfig config;
    config.solrHost = "solr1";
    config.collectionName = "coll1";
    db()->SetDbConfig(m_group, m_group, config);
    ASSERT_FALSE(db()->updateCoreIdBitMap(m_jobId, 0, m_group, m_group).IsError());
    ASSERT_FALSE(db()->updateCoreIdBitMap(m_jobId, 5, m_group, m_group).IsError());

    m_stream.SetUInt64(StreamInfo::kJobId, m_jobId);
    m_stream.SetUInt32(StreamInfo::kJobType, 4);
    m_stream.SetString(StreamInfo::kDbGroup, m_group);
    m_stream.GetMessage(StreamInfo::kDatabase).SetString(DatabaseInfo::kDbName, m_group);
    m_stream.SetString(StreamInfo::kClientName, "client1");
    m_stream.SetString(StreamInfo::kAppGuid, m_appGuid);
    m_stream.SetString(StreamInfo::kStreamId, "s1");
  }
  void TearDown() override {
    db()->Reset();
    ConfigObjectTable::Instance().Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    Utils::ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey);
  }

  static IdxLuceneDbManager* db() { return IdxLuceneDbManager::Instance(); }
  std::string Identifier() const {
    return IndexingJobInfo::JobIdentifier(kJobTypeBackup, m_group, m_jobId, 4);
  }
  // The job's information as the database manager shares it.
  BackupJobInfo* Job() {
    bool created = false;
    auto* job = dynamic_cast<BackupJobInfo*>(db()->GetJobInfoObject(
        kJobTypeSolrBackup, Identifier(), m_group, m_group, created, m_jobId, false, 0));
    if (created) job->SetPropertiesFromStreamInfo(m_stream);
    return job;
  }
  void Resolvable(uint64_t backupSetType = 1) {
    SubclientIdentity identity;
    identity.subclientId = kSubclientId;
    identity.clientId = kClientId;
    identity.backupSetGuid = m_group;
    identity.exchangeBackupSetType = static_cast<int32_t>(backupSetType);
    identity.appType = 137;
    ConfigObjectTable::Instance().AddSubclient(m_appGuid, identity);
  }
  // An object that played the job: identity and job attached.
  void Played(ExchangeTestApp& app, KWOpType opType) {
    if (opType != KW_OPTYPE_NONE) m_jobs.SetOpType(m_jobId, opType);
    app.identity().backupSetType = 1;
    app.identity().backupSet.guid = m_group;
    app.SetJobInfoObject(Job());
  }
  void FilePSTMailbox() {
    DocumentInfo doc("mbx1", "\\a\\b", "obj1", "parent1",
                     IdxMetadata::MigratedWithEntryIdBasedObjectGUID);
    doc.mailboxInfo.isSet = true;
    doc.mailboxInfo.mailboxGUID = "owner-record";
    doc.mailboxInfo.displayName = "Owner One";
    doc.mailboxInfo.smtpAddress = "owner@example.com";
    doc.mailboxInfo.mailboxType = 8;
    ASSERT_FALSE(IdxGUIDReparationWrapper::Instance()->addToCache(m_jobId, doc).IsError());
  }
  // A correction the run must ask Solr about; the select fails.
  void FileFailingRepair() {
    DocumentInfo doc("mbx1", "\\M\\R\\F", "obj1", "parent1", IdxMetadata::ObjectGUIDCorrection);
    ASSERT_FALSE(IdxGUIDReparationWrapper::Instance()->addToCache(m_jobId, doc).IsError());
  }
  std::vector<std::string> Commits() const {
    std::vector<std::string> out;
    for (const auto& e : m_solr.EventsOf(Solr::RecordingService::kCommit)) {
      out.push_back(e.extension);
    }
    return out;
  }
  std::vector<JobEndReport> JobEnds() const { return db()->GetJobEndReports(); }
  // A folder the online correction recorded for the job, and whether the
  // job's record still holds it.
  static void RecordFolder(uint64_t jobId) {
    AutoCorrectDoc folder("MBX", "F1", "P1", "\\A\\{mbx}\\F1",
                          static_cast<databrowse::ObjectType>(4), jobId, "s1");
    ASSERT_FALSE(IdxExchangeFolderGUIDCache::Instance()->addToCache(folder).IsError());
  }
  static bool FolderRecorded(uint64_t jobId) {
    std::string lnks;
    return !IdxExchangeFolderGUIDCache::Instance()
                ->getParentLnks(jobId, "s1", "MBX", "F1", lnks)
                .IsError();
  }
  size_t PSTReports() const {
    size_t n = 0;
    for (const auto& r : Utils::ZentraCallHelper::Instance()->SubmittedRequests()) {
      n += std::string(r->GetClassName()) == "App::MigratePSTMbxInfo";
    }
    return n;
  }

  Solr::RecordingService m_solr;
  WebServer::RecordingService m_web;
  JobManager::RecordingJobManager m_jobs;
  HttpRecorder m_http;
  testing::TempDataRoot m_data;
  EvDebugCapture m_log;
  uint64_t m_jobId = 0;
  std::string m_group;
  std::string m_appGuid;
  StreamInfo m_stream;
};

TEST_F(ExchangeJobCommitTest, TheJobEndByOperationTypeAndOutcome) {
  App::GenericResp refused;
  refused.SetInt64(App::GenericResp::kErrorCode, 1);
  const std::vector<std::string> twoCores = {"solr/usermbx0/update", "solr/usermbx5/update"};
  const std::vector<std::string> none;
  const struct Case {
    const char* name;
    KWOpType opType;
    unsigned recon;
    bool failed;
    bool resolvable;
    bool pstMailbox;
    bool failCommit;
    bool failRepair;
    bool refuseCorrection;
    bool failStats;
    // expected
    int errNo;  // the error the job end failed with, kept in the job's information
    std::vector<std::string> commits;
    int jobEnd;  // the failed flag reported: every job end is reported
    size_t stats;
    size_t corrections;
    size_t pstReports;
    const char* logged;
  } cases[] = {
      {"backup job", KW_OPTYPE_NONE, 0, false, true, false, false, false, false, false,
       0, twoCores, 0, 1, 0, 0, nullptr},
      {"failed job", KW_OPTYPE_NONE, 0, true, true, false, false, false, false, false,
       0, twoCores, 1, 0, 0, 0, nullptr},
      {"failed job, commit fails", KW_OPTYPE_NONE, 0, true, true, false, true, false, false, false,
       0, twoCores, 1, 0, 0, 0, "Hard commit of failed job"},
      {"backup job, commit fails", KW_OPTYPE_NONE, 0, false, true, false, true, false, false, false,
       1001, twoCores, 1, 0, 0, 0, nullptr},
      {"reconstruction", KW_OPTYPE_NONE, 7, false, true, false, false, false, false, false,
       0, none, 0, 0, 0, 0, nullptr},
      {"PST-ingestion reconstruction, commit fails", KW_OPTYPE_PST_INGESTION, 7, false, true, false,
       true, false, false, false, 1001, twoCores, 1, 0, 0, 0, nullptr},
      {"import reconstruction, commit fails", KW_OPTYPE_EXCHANGE_IMPORT, 7, false, true, true, true,
       false, false, false, 1001, twoCores, 1, 0, 0, 0, nullptr},
      {"import reconstruction", KW_OPTYPE_EXCHANGE_IMPORT, 7, false, true, true, false, false,
       false, false, 0, twoCores, 0, 0, 0, 1, nullptr},
      {"import without PST mailboxes", KW_OPTYPE_EXCHANGE_IMPORT, 0, false, true, false, false,
       false, false, false, 0, twoCores, 0, 1, 0, 0, nullptr},
      {"import with PST mailboxes", KW_OPTYPE_EXCHANGE_IMPORT, 0, false, true, true, false, false,
       false, false, 0, twoCores, 0, 1, 0, 1, nullptr},
      {"import, reparation fails", KW_OPTYPE_EXCHANGE_IMPORT, 0, false, true, false, false, true,
       false, false, 22, twoCores, 1, 0, 0, 0, "Import job correction failed."},
      {"import, application unknown", KW_OPTYPE_EXCHANGE_IMPORT, 0, false, false, true, false,
       false, false, false, 1001, twoCores, 1, 0, 0, 0, nullptr},
      {"PST ingestion", KW_OPTYPE_PST_INGESTION, 0, false, true, false, false, false, false, false,
       0, twoCores, 0, 1, 1, 0, nullptr},
      {"PST ingestion, correction refused", KW_OPTYPE_PST_INGESTION, 0, false, true, false, false,
       false, true, false, 22, twoCores, 1, 0, 1, 0, "PST Ingestion job correction failed."},
      {"PST ingestion, application unknown", KW_OPTYPE_PST_INGESTION, 0, false, false, false, false,
       false, false, false, 1001, twoCores, 1, 0, 0, 0, "PST Ingestion job correction failed."},
      {"backup job, application unknown", KW_OPTYPE_NONE, 0, false, false, false, false, false,
       false, false, 0, twoCores, 0, 0, 0, 0, "PopulateExchangeIdxStats request of job"},
      {"statistics fail", KW_OPTYPE_NONE, 0, false, true, false, false, false, false, true,
       0, twoCores, 0, 1, 0, 0, "PopulateExchangeIdxStats request failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    m_solr.Clear();
    m_web.Clear();
    if (c.resolvable) Resolvable();
    if (c.pstMailbox) FilePSTMailbox();
    if (c.failRepair) FileFailingRepair();
    if (c.failCommit) m_solr.FailNext(Solr::RecordingService::kCommit);
    if (c.refuseCorrection) m_web.Reply(kCorrectionOp, refused);
    if (c.failStats) m_web.Fail(kStatsOp, FXERR(22, "no answer"));
    ExchangeTestApp app;
    Played(app, c.opType);
    BackupJobInfo* job = Job();

    // However the job end fails, the job ends failed, reported once, and
    // its answer says so.
    const CUrError err = app.CommitJob(Identifier(), &m_stream, c.recon, c.failed);
    EXPECT_EQ(c.jobEnd == 1, err.IsError()) << err.AsString();
    EXPECT_TRUE(app.JobEndAnswersForFailure(false));
    EXPECT_EQ(c.errNo, FXErrorUtil::GetErrNo(job->GetError()));
    EXPECT_EQ(c.commits, Commits());
    const auto ends = JobEnds();
    ASSERT_EQ(1u, ends.size());
    EXPECT_EQ(c.jobEnd == 1, ends[0].failed);
    EXPECT_EQ(m_jobId, ends[0].jobId);
    // However it ended, the job's information is released: a replay in the
    // same process starts afresh.
    EXPECT_NE(job, Job());
    EXPECT_FALSE(Job()->GetError().IsError());
    const auto stats = m_web.Calls(kStatsOp);
    ASSERT_EQ(c.stats, stats.size());
    if (!stats.empty()) {
      EXPECT_EQ(kClientId, stats[0].client.clientId);
      const LxMessageBase& req = *stats[0].request;
      EXPECT_EQ(int64_t{kClientId}, req.GetInt64(Indexing::ExchangeIdxStatsReq::kClientId));
      EXPECT_EQ(int64_t{kSubclientId},
                req.ListAt(Indexing::ExchangeIdxStatsReq::kSubclients, 0)
                    .GetInt64(App::ExchSubclientInfo::kAppId));
    }
    const auto corrections = m_web.Calls(kCorrectionOp);
    ASSERT_EQ(c.corrections, corrections.size());
    if (!corrections.empty()) {
      const LxMessageBase& req = *corrections[0].request;
      EXPECT_EQ(1, req.GetInt64(App::ExchangeIdxReparationReq::kOperation));
      EXPECT_EQ(static_cast<int64_t>(m_jobId), req.GetInt64(App::ExchangeIdxReparationReq::kJobId));
      EXPECT_EQ(int64_t{kSubclientId},
                req.ListAt(App::ExchangeIdxReparationReq::kSubclients, 0)
                    .GetInt64(App::ExchSubclientInfo::kAppId));
      EXPECT_EQ(kClientId, corrections[0].client.clientId);
    }
    EXPECT_EQ(c.pstReports, PSTReports());
    if (c.logged != nullptr) {
      EXPECT_TRUE(m_log.Contains(c.logged)) << c.logged;
    }
    // The job's cores are reset only by a commit that went through.
    const bool committed = !c.commits.empty() && !c.failCommit;
    EXPECT_EQ(committed ? 0 : kCoresZeroAndFive, db()->getCoreIdBitMap(m_jobId, m_group, m_group));
    // The reparation takes the job's state with it; a job stopped before
    // it keeps its mailboxes.
    std::list<MailboxInfo> left;
    IdxGUIDReparationWrapper::Instance()->getPSTMbxInfo(m_jobId, left);
    EXPECT_EQ(c.pstMailbox && c.errNo != 0 ? 1u : 0u, left.size());
  }
}

// Two ends of one Exchange job at once (two streams' last logs): the first
// is held in its report while the second comes. The second runs nothing of
// its own, no hard commit, no report, and sends nothing that follows the
// success; it answers with the first one's outcome. The statistics request
// goes once, after the one accepted report.
TEST_F(ExchangeJobCommitTest, ASecondEndWhileTheFirstReportsSendsNothingAgain) {
  Resolvable();
  ExchangeTestApp first;
  Played(first, KW_OPTYPE_NONE);
  ExchangeTestApp second;
  Played(second, KW_OPTYPE_NONE);
  std::promise<void> reporting;
  std::promise<void> letGo;
  std::shared_future<void> goOn = letGo.get_future().share();
  std::atomic<bool> held(false);
  db()->SetJobEndReportHook([&reporting, &held, goOn](const JobEndReport&) {
    if (held.exchange(true)) return;  // only the first report is held
    reporting.set_value();
    goOn.wait();
  });
  std::future<CUrError> firstEnd = std::async(std::launch::async, [&] {
    return first.CommitJob(Identifier(), &m_stream, 0, false);
  });
  reporting.get_future().wait();
  std::future<CUrError> secondEnd = std::async(std::launch::async, [&] {
    return second.CommitJob(Identifier(), &m_stream, 0, false);
  });
  const size_t commitsSoFar = Commits().size();
  letGo.set_value();
  const CUrError firstResult = firstEnd.get();
  const CUrError secondResult = secondEnd.get();
  db()->SetJobEndReportHook(nullptr);

  EXPECT_FALSE(firstResult.IsError()) << firstResult.AsString();
  EXPECT_FALSE(secondResult.IsError()) << "the first end's outcome";
  const std::vector<JobEndReport> reports = JobEnds();
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_TRUE(!reports.empty() && !reports[0].failed);
  EXPECT_EQ(Commits().size(), commitsSoFar) << "no hard commit of the second end's own";
  EXPECT_EQ(m_web.Calls(kStatsOp).size(), 1u) << "the statistics request, once";
  EXPECT_TRUE(second.JobEndAnswersForFailure(false));
}

// The correction switch is read once per process: these cases run in a
// process of their own.
TEST_F(ExchangeJobCommitTest, TheOnlineCorrectionIsToldOfEveryJobEndThatDidNotFail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    unsigned recon;
    bool failed;
    bool recordKept;
  } cases[] = {
      {"backup job", 0, false, false},
      {"reconstruction", 7, false, false},
      {"failed job", 0, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(ExitWithCaseResult([&] {
                  Utils::ConfigStore::Instance().Set(
                      CONFIGID_INDEXSERVER_LUCENE_CORRECT_INCORRECT_LNKS, "1");
                  Resolvable();
                  ExchangeTestApp app;
                  Played(app, KW_OPTYPE_NONE);
                  const uint64_t otherJob = FreshJobId();
                  RecordFolder(m_jobId);
                  RecordFolder(otherJob);
                  std::ostringstream diff;
                  if (app.CommitJob(Identifier(), &m_stream, c.recon, c.failed).IsError() !=
                      c.failed) {
                    diff << " answer";
                  }
                  if (FolderRecorded(m_jobId) != c.recordKept) diff << " job's record";
                  if (!FolderRecorded(otherJob)) diff << " other job's record dropped";
                  return diff.str();
                }),
                ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// The core's own step of the job end (the database properties) fails:
// the job ends failed, reported once, its answer says so, and nothing that
// follows only a successful job is sent: no statistics request, and the
// online correction keeps its record of the job. The correction switch is
// read once per process: each case runs in a process of its own.
TEST_F(ExchangeJobCommitTest, AFailedCoreStepSendsNothingThatFollowsASuccessfulJob) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    KWOpType opType;
    unsigned recon;
  } cases[] = {
      {"backup job", KW_OPTYPE_NONE, 0},
      {"import job", KW_OPTYPE_EXCHANGE_IMPORT, 0},
      {"PST-ingestion job", KW_OPTYPE_PST_INGESTION, 0},
      {"reconstruction", KW_OPTYPE_NONE, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(ExitWithCaseResult([&] {
                  Utils::ConfigStore::Instance().Set(
                      CONFIGID_INDEXSERVER_LUCENE_CORRECT_INCORRECT_LNKS, "1");
                  Resolvable();
                  db()->SetFailure("UpdateDbPropsJobInfo", 7);
                  ExchangeTestApp app;
                  Played(app, c.opType);
                  RecordFolder(m_jobId);
                  std::ostringstream diff;
                  const CUrError err = app.CommitJob(Identifier(), &m_stream, c.recon, false);
                  if (FXErrorUtil::GetErrNo(err) != 7) diff << " answer " << err.AsString();
                  if (!app.JobEndAnswersForFailure(false)) diff << " unanswered";
                  const auto ends = JobEnds();
                  if (ends.size() != 1 || !ends[0].failed) diff << " reports " << ends.size();
                  if (!m_web.Calls(kStatsOp).empty()) diff << " statistics sent";
                  if (!FolderRecorded(m_jobId)) diff << " correction told the job is done";
                  if (Job()->GetError().IsError()) diff << " information kept";
                  return diff.str();
                }),
                ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// An object made for the commit alone whose identity cannot be found at
// the job end: nothing can be committed, so the job ends failed, its cores
// kept for the next attempt, its end reported failed once.
TEST_F(ExchangeJobCommitTest, AnIdentityNotFoundAtTheJobEndEndsItFailedWithoutACommit) {
  ExchangeTestApp app;
  app.SetJobInfoObject(Job());
  const CUrError err = app.CommitJob(Identifier(), &m_stream, 0, false);
  EXPECT_TRUE(err.IsError());
  EXPECT_TRUE(Commits().empty());
  EXPECT_EQ(kCoresZeroAndFive, db()->getCoreIdBitMap(m_jobId, m_group, m_group));
  const auto ends = JobEnds();
  ASSERT_EQ(1u, ends.size());
  EXPECT_TRUE(ends[0].failed);
  EXPECT_TRUE(m_web.Calls(kStatsOp).empty());
  EXPECT_FALSE(app.isJobCommitted(m_jobId, m_group, m_group));
}

// A replay may make fresh information under the job's identifier while the
// old job's end is still running. However the old job ends, nothing of its
// end lets go of the replay's information: each end releases only what it
// holds, and once.
TEST_F(ExchangeJobCommitTest, AJobEndLeavesAReplaysInformationAlone) {
  const struct {
    const char* name;
    KWOpType opType;
    bool failed;
    bool failCommit;
    bool failRepair;
  } cases[] = {
      {"backup job", KW_OPTYPE_NONE, false, false, false},
      {"failed job", KW_OPTYPE_NONE, true, false, false},
      {"commit fails", KW_OPTYPE_NONE, false, true, false},
      {"import, reparation fails", KW_OPTYPE_EXCHANGE_IMPORT, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Resolvable();
    if (c.failRepair) FileFailingRepair();
    if (c.failCommit) m_solr.FailNext(Solr::RecordingService::kCommit);
    ExchangeTestApp app;
    Played(app, c.opType);
    db()->GetJobInfoRegistry().Release(Identifier());
    BackupJobInfo* replay = Job();
    ASSERT_NE(replay, app.GetJobInfoObject());

    app.CommitJob(Identifier(), &m_stream, 0, c.failed);
    EXPECT_EQ(db()->GetJobInfoRegistry().Find(Identifier()), replay);
    EXPECT_FALSE(replay->GetError().IsError());
    ASSERT_EQ(1u, JobEnds().size());
  }
}

TEST_F(ExchangeJobCommitTest, ThePSTReportNamesTheSubclientTheJobAndEachMailbox) {
  Resolvable();
  FilePSTMailbox();
  ExchangeTestApp app;
  Played(app, KW_OPTYPE_EXCHANGE_IMPORT);
  ASSERT_FALSE(app.populatePSTMbxInfo().IsError());
  const auto sent = Utils::ZentraCallHelper::Instance()->SubmittedRequests();
  ASSERT_EQ(1u, sent.size());
  const LxMessageBase& report = *sent[0];
  EXPECT_EQ(int64_t{kSubclientId}, report.GetInt64(App::MigratePSTMbxInfo::kAppId));
  EXPECT_EQ(static_cast<int64_t>(m_jobId), report.GetInt64(App::MigratePSTMbxInfo::kJobId));
  EXPECT_EQ(1, report.GetInt64(App::MigratePSTMbxInfo::kFlag));
  ASSERT_EQ(1u, report.ListSize(App::MigratePSTMbxInfo::kMailboxes));
  const LxMessageBase& mailbox = report.ListAt(App::MigratePSTMbxInfo::kMailboxes, 0);
  EXPECT_EQ("mbx1", mailbox.GetString(App::PSTMbxInfo::kOwnerText));
  EXPECT_EQ("Owner One", mailbox.GetString(App::PSTMbxInfo::kDisplayName));
  EXPECT_EQ("owner@example.com", mailbox.GetString(App::PSTMbxInfo::kSmtpAddress));
}

// A PST mailbox report the management server does not answer fails the
// import job: its end is reported failed, with the error in its information.
TEST_F(ExchangeJobCommitTest, AnUnansweredPSTReportFailsTheImportJob) {
  Utils::ZentraCallHelper::Instance()->Reset();
  Resolvable();
  FilePSTMailbox();
  ExchangeTestApp app;
  Played(app, KW_OPTYPE_EXCHANGE_IMPORT);
  BackupJobInfo* job = Job();

  const CUrError err = app.CommitJob(Identifier(), &m_stream, 0, false);
  EXPECT_EQ(Utils::ZentraCallHelper::kUnreachable, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ(1u, PSTReports());
  ASSERT_EQ(1u, JobEnds().size());
  EXPECT_TRUE(JobEnds()[0].failed);
  EXPECT_EQ(Utils::ZentraCallHelper::kUnreachable, FXErrorUtil::GetErrNo(job->GetError()));
  EXPECT_TRUE(m_web.Calls(kStatsOp).empty());
  std::list<MailboxInfo> left;
  IdxGUIDReparationWrapper::Instance()->getPSTMbxInfo(m_jobId, left);
  EXPECT_EQ(1u, left.size());
}

TEST_F(ExchangeJobCommitTest, AnObjectMadeForTheCommitFillsItsIdentityFirst) {
  Resolvable(1);
  {
    SCOPED_TRACE("job end through the job-commit handling");
    Indexing::JobCommit commit;  // names no stream: every log is played
    const std::string path = (m_data.root() / "jobcommit.xml").string();
    { std::ofstream(path) << commit.ToXml(); }
    Job();
    ExchangeTestApp app;
    ASSERT_FALSE(app.ProcessJobCommit(&m_stream, path, 0).IsError());
    ASSERT_EQ(1u, JobEnds().size());
    EXPECT_EQ((std::vector<std::string>{"solr/usermbx0/update", "solr/usermbx5/update"}),
              Commits());
    EXPECT_EQ(0, db()->getCoreIdBitMap(m_jobId, m_group, m_group));
  }
  m_solr.Clear();
  ASSERT_FALSE(db()->updateCoreIdBitMap(m_jobId, 3, m_group, m_group).IsError());
  {
    SCOPED_TRACE("commit of a job already committed");
    ExchangeTestApp app;
    ASSERT_FALSE(app.SubmitCommitChunk(m_group, Job()).IsError());
    EXPECT_EQ(std::vector<std::string>{"solr/usermbx3/update"}, Commits());
  }
}

TEST_F(ExchangeJobCommitTest, AChunkCommitReportsTheRecoveryPointOnlyOnceItWentThrough) {
  Resolvable();
  DbConfig config = db()->GetDbConfig(m_group, m_group);
  config.recoveryPointId = 12;
  db()->SetDbConfig(m_group, m_group, config);
  Indexing::PlayBackReq request;
  request.GetMessage(Indexing::PlayBackReq::kStreamInfo) = m_stream;
  {
    SCOPED_TRACE("failed commit");
    m_solr.FailNext(Solr::RecordingService::kCommit);
    ExchangeTestApp app;
    EXPECT_EQ(1001, FXErrorUtil::GetErrNo(app.SubmitCommitChunk(&request)));
    EXPECT_FALSE(db()->IsRecoveryPointDone(m_group, m_group));
  }
  {
    SCOPED_TRACE("commit");
    ExchangeTestApp app;
    EXPECT_FALSE(app.SubmitCommitChunk(&request).IsError());
    EXPECT_TRUE(db()->IsRecoveryPointDone(m_group, m_group));
  }
}

TEST_F(ExchangeJobCommitTest, NullArgumentsAreRefused) {
  ExchangeTestApp app;
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(app.SubmitCommitChunk(static_cast<Indexing::PlayBackReq*>(nullptr))));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(app.SubmitCommitChunk(static_cast<IndexingJobInfo*>(nullptr))));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(app.SubmitCommitChunk(m_group, nullptr)));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(app.CleanupLogs(nullptr)));
  EXPECT_TRUE(Commits().empty());
}

TEST_F(ExchangeJobCommitTest, CleanupRecordsTheJobAsCommittedEvenWhenTheLogsStay) {
  ExchangeTestApp app;
  EXPECT_FALSE(app.isJobCommitted(m_jobId, m_group, "any"));
  // Without a local client name the job's log directory cannot be named:
  // the deletion fails.
  Utils::ConfigStore::Instance().Clear(KWPI_Focus::kClientNameKey);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(app.CleanupLogs(&m_stream)));
  EXPECT_TRUE(app.isJobCommitted(m_jobId, m_group, "any"));
  EXPECT_TRUE(app.isJobCommitted(m_jobId, m_group, "other"));
  EXPECT_FALSE(app.isJobCommitted(m_jobId, "other-group", "any"));
}

TEST_F(ExchangeJobCommitTest, TheCoreOfAnItemIsTheCoreRoutingUses) {
  ExchangeTestApp app;
  const std::string guid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  TestItem item;
  item.path("\\x\\{" + guid + "}\\Inbox\\m1");
  int coreId = -1;
  ASSERT_FALSE(app.getCoreId(item.get(), coreId).IsError());
  int expected = -1;
  SolrEngineInfo::getCoreId(guid, expected);
  EXPECT_EQ(expected, coreId);
  TestItem noPath;
  coreId = -1;
  EXPECT_TRUE(app.getCoreId(noPath.get(), coreId).IsError());
  EXPECT_EQ(-1, coreId);
}

}  // namespace
}  // namespace I2
