// The job end of the file-system family as the index gateway and the
// database manager see it: "InsertNewItems", the database properties,
// "UpdateMetadata" with the committed marker, then the job-end report.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_web_server.h"
#include "support/name_value_pairs.h"

namespace I2 {
namespace {

using App::KWCentralIndexItemReq;
using App::NameValueMap;
using App::NameValueMaps;
using Indexing::StreamInfo;
using Pairs = testing::NameValuePairs;
using testing::PairsOf;

// Above 4294967295: a job id that only fits 64 bits.
constexpr uint64_t kJobId = 4294967296ull + 7;
constexpr uint32_t kJobType = 4;
constexpr const char* kGroup = "bsguid1";
constexpr const char* kDb = "db1";
// SetUp registers this guid with the id 3000000000, which the gateway requests carry as
// -1294967296.
constexpr const char* kAppGuid = "fs-commit-guid";

// Commit sets up the job information from m_stream, attaches it to a new application and ends the
// job. The outcome is then read from the requests in m_web and from the properties and job-end
// reports in the database manager. The manager is one object for the process, so it is reset on
// both sides of a test.
class FsJobCommitTest : public ::testing::Test {
 protected:
  // One test also calls this by hand between rounds, so it must work on a fixture that has been
  // used before.
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(1);
    Utils::SubclientIdentity identity;
    identity.subclientId = 3000000000u;  // sent as a signed 32-bit id
    identity.clientId = 9;
    Utils::ConfigObjectTable::Instance().AddSubclient(kAppGuid, identity);

    m_stream.SetUInt64(StreamInfo::kJobId, kJobId);
    m_stream.SetUInt32(StreamInfo::kJobType, kJobType);
    m_stream.SetString(StreamInfo::kDbGroup, kGroup);
    m_stream.GetMessage(StreamInfo::kDatabase).SetString(databrowse::DatabaseInfo::kDbName, kDb);
    m_stream.SetString(StreamInfo::kClientName, "client1");
    m_stream.SetString(StreamInfo::kAppGuid, kAppGuid);
    m_stream.SetUInt32(StreamInfo::kStartTime, 1700000000u);
    m_stream.SetUInt32(StreamInfo::kEndTime, 1700000600u);

    // Each gateway request notes what the database manager holds by then.
    for (const char* operation : {"InsertNewItems", "UpdateMetadata"}) {
      // The operation name is captured as a pointer, which stays good because it points to a
      // string literal. The handler runs inside CommitJob, so the counts show how far the commit
      // has come at that request.
      m_web.Handle(operation, [this, operation](const LxMessageBase&, LxMessageBase*) {
        m_events.push_back(std::string(operation) + " props=" + std::to_string(JobsInProps()) +
                           " reports=" + std::to_string(Reports().size()));
        return CUrError::Success();
      });
    }
  }
  // The application was handed the job information as a plain pointer, so it goes first, then the
  // access object on that information, and last the manager that supplied it.
  void TearDown() override {
    m_app.reset();
    m_access.reset();
    EvDebug::SetDebugLevel(m_savedLevel);
    Utils::ConfigObjectTable::Instance().Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  // App, CommitJob and the later lookups must all use this same identifier, or they would not mean
  // the same job.
  std::string Identifier() const {
    return IndexingJobInfo::JobIdentifier(kJobTypeBackup, kDb, kJobId, kJobType);
  }
  // The job's information, set up from the stream with the backup type,
  // attached to a new Unix file-system application.
  IdxLuceneFSApp& App(uint32_t bkpType) {
    // The backup type has to be in the stream before SetPropertiesFromStreamInfo reads it below.
    m_stream.SetUInt32(StreamInfo::kBackupType, bkpType);
    bool created = false;
    auto* jobInfo = dynamic_cast<BackupJobInfo*>(IdxLuceneDbManager::Instance()->GetJobInfoObject(
        kJobTypeSolrBackup, Identifier(), kGroup, kDb, created, kJobId, false, 0));
    EXPECT_NE(jobInfo, nullptr);
    jobInfo->SetPropertiesFromStreamInfo(m_stream);
    // The access object lets a test read the job's error after the commit, when the manager no
    // longer finds the job under its identifier.
    m_access = std::make_unique<AccessJobInfo>(jobInfo);
    m_app.reset(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(17)));
    m_app->SetJobInfoObject(jobInfo);
    return *m_app;
  }
  // The stream passed to CommitJob is the one the job information was set up from.
  CUrError Commit(uint32_t bkpType, bool failed) {
    return App(bkpType).CommitJob(Identifier(), &m_stream, 0, failed);
  }

  size_t JobsInProps() {
    Indexing::DbProps props;
    // Properties that cannot be read count as no jobs, so 0 covers both a missing write and an
    // empty list.
    if (IdxLuceneDbManager::Instance()->ReadDbProps(db_params_t(kGroup, kDb), props).IsError()) {
      return 0;
    }
    return props.ListSize(Indexing::DbProps::kJobs);
  }
  std::vector<JobEndReport> Reports() {
    return IdxLuceneDbManager::Instance()->GetJobEndReports();
  }
  std::vector<std::string> Operations() {
    std::vector<std::string> operations;
    for (const auto& call : m_web.Calls()) operations.push_back(call.operation);
    return operations;
  }

  // Declared first and so destroyed last, after everything that is set up on top of it.
  testing::TempDataRoot m_data;
  WebServer::RecordingService m_web;
  EvDebugCapture m_log;
  StreamInfo m_stream;
  std::vector<std::string> m_events;
  std::unique_ptr<AccessJobInfo> m_access;
  std::unique_ptr<IdxLuceneFSApp> m_app;
  int m_savedLevel = 1;
};

TEST_F(FsJobCommitTest, CommitSendsInsertNewItemsThenWritesPropsThenMarksThenReports) {
  ASSERT_FALSE(Commit(0, false).IsError());
  // Nothing is written when the first request goes out. By the second the properties hold the job,
  // but its report is still to come.
  EXPECT_EQ(m_events, (std::vector<std::string>{"InsertNewItems props=0 reports=0",
                                                "UpdateMetadata props=1 reports=0"}));
  const std::vector<JobEndReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].jobId, kJobId);
  EXPECT_FALSE(reports[0].failed);

  const auto calls = m_web.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // "InsertNewItems": the application entity and nothing else.
  const LxMessageBase& inserted = *calls[0].request;
  EXPECT_FALSE(calls[0].expectsReply);
  EXPECT_EQ(inserted.getTagID(), 0x1e2c8dfbu);
  // 3000000000 less 4294967296 is -1294967296. Comparing with a request that has just this entity
  // makes any additional field fail the test.
  App::KWCentralIndexItemReq onlyApp;
  onlyApp.GetMessage(KWCentralIndexItemReq::kApp)
      .SetInt64(KwEntities::GenericEntity::kSubclientId, -1294967296);
  EXPECT_TRUE(inserted.Equals(onlyApp)) << inserted.ToString();

  // "UpdateMetadata": the committed marker of the job's archive-file records.
  const LxMessageBase& marker = *calls[1].request;
  EXPECT_EQ(marker.FindMessage(0x8b7f1c)->GetInt64(0xa4b486), -1294967296);
  ASSERT_EQ(marker.ListSize(0x52820e), 1u);
  const LxMessageBase& item = marker.ListAt(0x52820e, 0);
  // The job id keeps its 64 bits here, 4294967296 + 7 = 4294967303, whereas the JOBID pair of an
  // added item is cut to 32.
  EXPECT_EQ(PairsOf(item, 0xb6d2ba), (Pairs{{"BackupSetGUID", kGroup},
                                            {"JobId", "4294967303"},
                                            {"IdxInfoType", "AFILEID"}}));
  // The two times are the start and end times of the stream, written as plain numbers.
  EXPECT_EQ(PairsOf(item, 0xb71b84), (Pairs{{"IdxIsJobCommitted", "True"},
                                            {"BackupStartTime", "1700000000"},
                                            {"BackupEndTime", "1700000600"}}));
  const LxMessageBase* options = marker.FindMessage(0xa30eae);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->GetInt64(0x8e1ba3), 1);
  EXPECT_EQ(options->GetInt64(0x27cb79), 1);
  EXPECT_FALSE(marker.Has(0xbc38bb));
  EXPECT_FALSE(marker.Has(0x9a9b8));
}

TEST_F(FsJobCommitTest, LogLinesFollowTheCommitOrder) {
  // SetUp chose level 1; the lines expected here have to appear at level 0 too.
  EvDebug::SetDebugLevel(0);
  ASSERT_FALSE(Commit(0, false).IsError());
  std::vector<std::string> texts;
  for (const EvLogLine& line : m_log.Lines()) {
    // Other lines may be logged during the commit, so the known texts are picked out, two of them
    // by prefix: rfind with position 0 matches at the start alone.
    if (line.text == "CommitJob called" || line.text.rfind("Marking job", 0) == 0 ||
        line.text.rfind("Finished playing", 0) == 0 || line.text == "Job end processing done.") {
      texts.push_back(line.text);
    }
  }
  // The marking line appears twice, before the job end processing and again after it.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "CommitJob called", "Marking job [4294967303] as committed",
                       "Finished playing all log files, doing job end processing..",
                       "Job end processing done.", "Marking job [4294967303] as committed"}));
}

TEST_F(FsJobCommitTest, BackupTypeBit0x2000SkipsBothRequestsAndThePropsWrite) {
  // 0x2008 is 0x2000 with 0x8 added, which shows that the bit is tested by itself and not the
  // whole value.
  for (uint32_t bkpType : {0x2000u, 0x2008u}) {
    SCOPED_TRACE(bkpType);
    m_app.reset();
    m_access.reset();  // the job information goes with the reset
    // The report of the previous round goes with the reset, so each round finds exactly one.
    IdxLuceneDbManager::Instance()->Reset();
    m_web.Clear();
    ASSERT_FALSE(Commit(bkpType, false).IsError());
    EXPECT_TRUE(m_web.Calls().empty());
    EXPECT_EQ(JobsInProps(), 0u);
    ASSERT_EQ(Reports().size(), 1u);  // the base job end still runs
    EXPECT_EQ(Reports()[0].jobId, kJobId);
    EXPECT_FALSE(Reports()[0].failed);
    // The form without arguments takes the same way out: it succeeds and sends nothing.
    EXPECT_FALSE(m_app->CommitJob().IsError());
    EXPECT_TRUE(m_web.Calls().empty());
  }
}

TEST_F(FsJobCommitTest, OtherBackupTypeBitsCommitThroughTheGateway) {
  // The value is 0x5008, which has the bits on either side of 0x2000 but not that one.
  ASSERT_FALSE(Commit(0x8 | 0x1000 | 0x4000, false).IsError());
  EXPECT_EQ(Operations(), (std::vector<std::string>{"InsertNewItems", "UpdateMetadata"}));
}

TEST_F(FsJobCommitTest, FailedJobStillSendsInsertNewItemsButNoMarker) {
  EXPECT_TRUE(Commit(0, true).IsError());  // the answer says the job failed
  // "InsertNewItems" goes out although the job failed; the properties and the marker are what a
  // failed job leaves out.
  EXPECT_EQ(Operations(), std::vector<std::string>{"InsertNewItems"});
  EXPECT_EQ(JobsInProps(), 0u);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Reports()[0].failed);
}

// A job end whose gateway request fails ends the job failed, once, with the
// error in its information, which is released: a replay of the job in the
// same process starts afresh instead of finding the job failed for good.
TEST_F(FsJobCommitTest, AFailedGatewayRequestEndsTheJobFailedAndReleasesItsInformation) {
  for (const char* operation : {"InsertNewItems", "UpdateMetadata"}) {
    SCOPED_TRACE(operation);
    // Gives each operation a fresh manager, table and application within one test.
    TearDown();
    SetUp();
    m_web.Clear();
    // The failure is set after SetUp, which installs succeeding handlers for the same two
    // operations.
    m_web.Fail(operation, FXERR(22, "gateway refused"));
    EXPECT_EQ(FXErrorUtil::GetErrNo(Commit(0, false)), 22);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(Reports()[0].failed);
    EXPECT_EQ(FXErrorUtil::GetErrNo(m_access->GetJobInfo()->GetError()), 22);
    bool created = false;
    // The lookup creates an object when the manager has none for the identifier, so created being
    // true proves the old one was released.
    IdxLuceneDbManager::Instance()->GetJobInfoObject(kJobTypeSolrBackup, Identifier(), kGroup, kDb,
                                                     created, kJobId, false, 0);
    EXPECT_TRUE(created);
  }
}

// The job's application cannot be named to the gateway: like any failure
// of the job end's own work, the job ends failed, reported once, with its
// information released for a replay; nothing is sent.
TEST_F(FsJobCommitTest, AnUnknownApplicationGuidEndsTheJobFailedAndNothingIsSent) {
  // The guid must change before Commit, because App copies the stream's properties into the job
  // information.
  m_stream.SetString(StreamInfo::kAppGuid, "guid-the-configuration-does-not-know");
  const CUrError err = Commit(0, false);
  // This is the number an item command also returns for an unknown application. Even
  // "InsertNewItems" is not sent, as that request has to name the application.
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_TRUE(m_web.Calls().empty());
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Reports()[0].failed);
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_access->GetJobInfo()->GetError()), 1001);
  bool created = false;
  IdxLuceneDbManager::Instance()->GetJobInfoObject(kJobTypeSolrBackup, Identifier(), kGroup, kDb,
                                                   created, kJobId, false, 0);
  EXPECT_TRUE(created);
}

// No job information is attached, so both forms of CommitJob return 22 before any job end work: no
// request is sent and no report is made.
TEST_F(FsJobCommitTest, WithoutBackupJobInformationTheCommitIsRefused) {
  std::unique_ptr<IdxLuceneFSApp> app(dynamic_cast<IdxLuceneFSApp*>(CreateIdxLuceneApp(1)));
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->CommitJob(Identifier(), &m_stream, 0, false)), 22);
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->CommitJob()), 22);
  EXPECT_TRUE(m_web.Calls().empty());
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace I2
