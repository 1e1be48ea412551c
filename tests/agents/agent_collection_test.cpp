// The collection questions of the agent applications: the name asked
// before an Azure AD, OneDrive, Dynamics 365 or Teams log is played, and the
// cloud details and collection looked up when a SharePoint or OneDrive
// database is opened.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent_job_fixture.h"
#include "platform/files/path_utils.h"
#include "platform/runtime/db_mode.h"
#include "platform/runtime/job_records.h"

namespace I2 {
namespace {

using Question = IdxSolrCollectionMgr::Question;

// Types 139, 200118, 200127 and 200128 ask for a collection by name before they play a log. 200118
// is also in the open test below, next to 78, which is not asked here.
const unsigned long kNamingApps[] = {139, 200118, 200127, 200128};

// A (group, name) question of the application, with false and 0.
void ExpectQuestion(const Question& question, const std::string& dbGroup,
                    const std::string& dbName, unsigned long appType) {
  EXPECT_EQ(question.dbGroup, dbGroup);
  EXPECT_EQ(question.dbName, dbName);
  // The question holds the type as a signed 32-bit number; the largest used here, 200128, fits.
  EXPECT_EQ(question.appType, static_cast<int32_t>(appType));
  EXPECT_FALSE(question.byDescription);
  EXPECT_FALSE(question.flag);
  EXPECT_EQ(question.number, 0);
}

// The inherited SetUp resets the services but does not call KnowDatabase, so a test starts with no
// collection or cloud details and registers what it needs.
class AgentCollectionTest : public testing::AgentJobTest {};

TEST_F(AgentCollectionTest, AFailingCollectionLookupEndsThePlaybackBeforeAnyGatewayRequest) {
  for (unsigned long appType : kNamingApps) {
    SCOPED_TRACE(appType);
    // Drops the previous type's question, so that the count of one below holds for each type.
    IdxSolrCollectionMgr::Instance()->Reset();
    IdxSolrCollectionMgr::Instance()->SetError(FXERR(61, "collections unavailable"));
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(appType);
    ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
    // With the commit received the log is not held back for a running job, so the lookup error
    // alone explains why no request is sent.
    CommitReceived(1);

    EXPECT_EQ(FXErrorUtil::GetErrNo(Play(*app, 1)), 61);
    EXPECT_TRUE(m_web.Calls().empty());
    // 1 means the log is still to be played, so a later attempt can take it; a played log would
    // give 0.
    EXPECT_EQ(JobInfo().ShouldPlayLogFile(m_stream.streamId, m_stream.view, m_stream.part,
                                          Utils::makeLogfileName(1)),
              1)
        << "not played";
    const std::vector<Question> questions = IdxSolrCollectionMgr::Instance()->Questions();
    ASSERT_EQ(questions.size(), 1u);
    // The database name stands in both places: playback does not ask with the job's group.
    ExpectQuestion(questions[0], m_job.dbName, m_job.dbName, appType);
  }
}

TEST_F(AgentCollectionTest, TheStreamsCollectionIsOnlyLoggedAndTheLogPlayed) {
  // Only the (name, name) entry is known: the stream's group is not asked.
  IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbName, m_job.dbName, "coll_by_name");
  for (unsigned long appType : kNamingApps) {
    SCOPED_TRACE(appType);
    m_log.Clear();
    // The services are not reset between types here, so each type gets a job of its own.
    ++m_job.jobId;
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(appType);
    ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
    ASSERT_FALSE(Play(*app, 1).IsError());  // held back: the job is running
    EXPECT_EQ(m_log.Count("Processing backupset [" + m_job.dbName + "] and collection [" +
                          "coll_by_name]"),
              1u);
    EXPECT_EQ(m_log.Count("for running job as job commit is not yet received."), 1u);
    // Playback leaves the application's collection name empty; a successful OpenDb fills it, as
    // the last test shows.
    EXPECT_EQ(app->getCollectionName(), "");
  }
}

TEST_F(AgentCollectionTest, WithoutStreamInformationNothingIsAsked) {
  std::unique_ptr<IdxLuceneFSApp> app = MakeApp(200128);
  unsigned int counter = 0;
  // Called directly because the fixture's Play passes a stream every time; the null last argument
  // is the missing stream information.
  EXPECT_EQ(FXErrorUtil::GetErrNo(app->PlayActionLog("/no/such.log", 1, counter, 1, 0, nullptr)),
            22);
  EXPECT_TRUE(IdxSolrCollectionMgr::Instance()->Questions().empty());
}

TEST_F(AgentCollectionTest, OpeningASharePointOrOneDriveDatabaseLooksUpItsCloudThenItsCollection) {
  const db_params_t params(m_job.dbGroup, m_job.dbName);
  for (unsigned long appType : {78ul, 200118ul}) {
    SCOPED_TRACE(appType);
    ResetServices();
    Utils::IdxDbInfoCache::Instance()->SetError(FXERR(61, "no cloud"));
    IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbGroup, m_job.dbName, "opened_coll");
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(appType);
    EXPECT_EQ(FXErrorUtil::GetErrNo(app->OpenDb(params, static_cast<DBMODE>(1))), 61);
    // The collection is registered, yet the cloud error ends the open before it is asked for.
    EXPECT_TRUE(IdxSolrCollectionMgr::Instance()->Questions().empty());
    EXPECT_EQ(app->getCollectionName(), "");

    // Clears the error without a reset, so the failed open's cloud question stays recorded: two in
    // all, with the successful one at index 1.
    Utils::IdxDbInfoCache::Instance()->SetError(CUrError::Success());
    KnowDatabase();
    // Must follow KnowDatabase, which registers agentcoll_1 for the same group and name.
    IdxSolrCollectionMgr::Instance()->SetCollection(m_job.dbGroup, m_job.dbName, "opened_coll");
    ASSERT_FALSE(app->OpenDb(params, static_cast<DBMODE>(1)).IsError());
    EXPECT_EQ(app->getCollectionName(), "opened_coll");
    const auto cloudQuestions = Utils::IdxDbInfoCache::Instance()->Questions();
    ASSERT_EQ(cloudQuestions.size(), 2u);
    EXPECT_EQ(cloudQuestions[1].dbGroup, m_job.dbGroup);
    EXPECT_EQ(cloudQuestions[1].dbName, m_job.dbName);
    EXPECT_EQ(cloudQuestions[1].appType, appType);
    const std::vector<Question> questions = IdxSolrCollectionMgr::Instance()->Questions();
    ASSERT_EQ(questions.size(), 1u);
    // Opening asks with the real group, unlike playback, and only once, since the failed open
    // never got this far.
    ExpectQuestion(questions[0], m_job.dbGroup, m_job.dbName, appType);

    // The manager's refusal comes back as it is.
    IdxSolrCollectionMgr::Instance()->Reset();
    // The cloud details are still known, so the open gets past them and 22 comes from the
    // collection lookup.
    EXPECT_EQ(FXErrorUtil::GetErrNo(app->OpenDb(params, static_cast<DBMODE>(1))), 22);
  }
}

}  // namespace
}  // namespace I2
