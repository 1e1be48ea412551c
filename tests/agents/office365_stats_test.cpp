// The index statistics request of the Office 365 applications: when each
// application sends it, what the web server receives, and how it is logged.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent_job_fixture.h"
#include "agents/idx_azure_ad_app.h"
#include "agents/idx_dynamic365_app.h"
#include "agents/idx_onedrive_app.h"
#include "agents/idx_sharepoint_app.h"
#include "agents/idx_teams_app.h"
#include "platform/files/path_utils.h"

namespace I2 {
namespace {

using Indexing::PopulateIdxStatsReq;

// These numbers choose the application in MakeApp and are also the application type the web server
// must receive in the request.
constexpr unsigned long kOneDrive = 200118;
constexpr unsigned long kSharePoint = 78;
constexpr unsigned long kDynamics365 = 200127;
constexpr unsigned long kTeams = 200128;
constexpr unsigned long kAzureAD = 139;

// Builds on the job fixture, which supplies the stream, the job, the recording web server and the
// log. The tests either drive playback and job end and count the statistics requests, or call
// Submit to look at one request by itself.
class Office365StatsTest : public testing::AgentJobTest {
 protected:
  void SetUp() override {
    AgentJobTest::SetUp();
    KnowDatabase();
  }

  // SubmitPopulateIdxStatsReq of the application, which is of one of the
  // four classes.
  static CUrError Submit(IdxLuceneFSApp& app) {
    // A cast to the wrong class gives null, so the call falls through to the application's own
    // class.
    if (auto* a = dynamic_cast<IdxOneDriveApp*>(&app)) return a->SubmitPopulateIdxStatsReq();
    if (auto* a = dynamic_cast<IdxSharePointApp*>(&app)) return a->SubmitPopulateIdxStatsReq();
    if (auto* a = dynamic_cast<IdxDynamic365App*>(&app)) return a->SubmitPopulateIdxStatsReq();
    if (auto* a = dynamic_cast<IdxTeamsApp*>(&app)) return a->SubmitPopulateIdxStatsReq();
    // Reached for an application such as Azure AD's, which has no branch here: the test is marked
    // failed and the caller still gets an error to return.
    ADD_FAILURE() << "not an Office 365 application";
    return FXERR(22, "not an Office 365 application");
  }
};

// ---- When each application sends it ------------------------------------------

// What happens to the job before the requests are counted.
enum class Step {
  kPlayedLog,         // the commit file named one log; it is collected, the job ends
  kDroppedLog,        // the job runs, no commit file yet: the log is held back
  kSkippedLog,        // the log was played before
  kReconstruction,    // a reconstruction plays the log; the job does not end yet
  kFailedPlayback,    // the gateway refuses the collect
  kJobEnd,            // the job commit ends the job
  kJobEndSkipFlag,    // the same, the stream having asked to skip job-end processing
  kReconJobEnd,       // the job end of a reconstruction
  kSecondJobEnd,      // the job end runs twice
  // The core's own step of the job end (the database properties) fails:
  // the job ends failed, and nothing that follows a successful job is sent.
  kFailedJobEnd,      // in the job commit's job end
  kPlayedLogFailedJobEnd,  // in the job end the last played log runs
  kSecondEndOfFailedJob,   // the job end runs again after it failed
  // The database manager refuses the job end's report: the job is not
  // committed, and its worker reports the failure.
  kRefusedReport,
};

// The requests field is the exact number of statistics requests counted after the step, so 0 means
// that none may be sent.
struct TriggerCase {
  const char* name;
  unsigned long appType;
  Step step;
  size_t requests;
};

// OneDrive sends when a log is handled, even one held back or skipped, but not at a bare job end.
// SharePoint, Dynamics 365 and Teams send at the job end, so their played-log cases count 1 only
// because that log ends the job. The skip flag stops SharePoint and Dynamics 365 but not Teams; a
// reconstruction's job end stops Teams but not Dynamics 365. Azure AD sends nothing.
const TriggerCase kTriggers[] = {
    {"OneDrive played log", kOneDrive, Step::kPlayedLog, 1},
    {"OneDrive dropped log", kOneDrive, Step::kDroppedLog, 1},
    {"OneDrive skipped log", kOneDrive, Step::kSkippedLog, 1},
    {"OneDrive reconstruction", kOneDrive, Step::kReconstruction, 0},
    {"OneDrive failed playback", kOneDrive, Step::kFailedPlayback, 0},
    {"OneDrive job end", kOneDrive, Step::kJobEnd, 0},
    {"SharePoint played log", kSharePoint, Step::kPlayedLog, 1},
    {"SharePoint dropped log", kSharePoint, Step::kDroppedLog, 0},
    {"SharePoint job end", kSharePoint, Step::kJobEnd, 1},
    {"SharePoint job end, skip flag", kSharePoint, Step::kJobEndSkipFlag, 0},
    {"SharePoint second job end", kSharePoint, Step::kSecondJobEnd, 1},
    {"Dynamics 365 played log", kDynamics365, Step::kPlayedLog, 1},
    {"Dynamics 365 dropped log", kDynamics365, Step::kDroppedLog, 0},
    {"Dynamics 365 job end", kDynamics365, Step::kJobEnd, 1},
    {"Dynamics 365 job end, skip flag", kDynamics365, Step::kJobEndSkipFlag, 0},
    {"Dynamics 365 reconstruction job end", kDynamics365, Step::kReconJobEnd, 1},
    {"Dynamics 365 second job end", kDynamics365, Step::kSecondJobEnd, 1},
    {"Teams played log", kTeams, Step::kPlayedLog, 1},
    {"Teams job end", kTeams, Step::kJobEnd, 1},
    {"Teams job end, skip flag", kTeams, Step::kJobEndSkipFlag, 1},
    {"Teams reconstruction job end", kTeams, Step::kReconJobEnd, 0},
    {"Teams second job end", kTeams, Step::kSecondJobEnd, 1},
    {"OneDrive played log, job end fails", kOneDrive, Step::kPlayedLogFailedJobEnd, 0},
    {"SharePoint job end fails", kSharePoint, Step::kFailedJobEnd, 0},
    {"SharePoint played log, job end fails", kSharePoint, Step::kPlayedLogFailedJobEnd, 0},
    {"Dynamics 365 job end fails", kDynamics365, Step::kFailedJobEnd, 0},
    {"Dynamics 365 played log, job end fails", kDynamics365, Step::kPlayedLogFailedJobEnd, 0},
    {"Teams job end fails", kTeams, Step::kFailedJobEnd, 0},
    {"Teams played log, job end fails", kTeams, Step::kPlayedLogFailedJobEnd, 0},
    {"Azure AD job end fails", kAzureAD, Step::kFailedJobEnd, 0},
    {"SharePoint second end of a failed job", kSharePoint, Step::kSecondEndOfFailedJob, 0},
    {"Dynamics 365 second end of a failed job", kDynamics365, Step::kSecondEndOfFailedJob, 0},
    {"Teams second end of a failed job", kTeams, Step::kSecondEndOfFailedJob, 0},
    {"SharePoint report refused", kSharePoint, Step::kRefusedReport, 0},
    {"Dynamics 365 report refused", kDynamics365, Step::kRefusedReport, 0},
    {"Teams report refused", kTeams, Step::kRefusedReport, 0},
    {"Azure AD played log", kAzureAD, Step::kPlayedLog, 0},
    {"Azure AD dropped log", kAzureAD, Step::kDroppedLog, 0},
    {"Azure AD job end", kAzureAD, Step::kJobEnd, 0},
};

TEST_F(Office365StatsTest, EachApplicationSendsAfterItsOwnSteps) {
  for (const TriggerCase& c : kTriggers) {
    SCOPED_TRACE(c.name);
    // Clears the reports, recorded calls and injected failures of the previous case; the counts
    // below are absolute and would otherwise include them.
    IdxLuceneDbManager::Instance()->Reset();
    ResetWeb();
    ++m_job.jobId;  // a job of its own: job ends run once per job
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(c.appType);
    ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
    switch (c.step) {
      case Step::kPlayedLog:
        // The commit file has to be known before the log is played. Log 1 is then the last one
        // expected, so this one Play both collects it and runs the job end, which gives the single
        // report.
        CommitReceived(1);
        ASSERT_FALSE(Play(*app, 1).IsError());
        EXPECT_EQ(m_web.Calls(KwWebSrvrClient::kSubmitCollect).size(), 1u);
        EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobEndReports().size(), 1u);
        break;
      case Step::kDroppedLog:
        // Without CommitReceived the log is held back, so no collect reaches the gateway, yet
        // OneDrive still sends its statistics request.
        ASSERT_FALSE(Play(*app, 1).IsError());
        EXPECT_TRUE(m_web.Calls(KwWebSrvrClient::kSubmitCollect).empty());
        break;
      case Step::kSkippedLog:
        // A commit for two logs keeps log 1 from being the last of the job. Recording log 1 as
        // already played then makes Play skip it without a collect.
        CommitReceived(2);
        ASSERT_FALSE(JobInfo()
                         .UpdateLastPlayedLog(m_stream.streamId, m_stream.view, m_stream.part,
                                              Utils::makeLogfileName(1), 0)
                         .IsError());
        ASSERT_FALSE(Play(*app, 1).IsError());
        EXPECT_TRUE(m_web.Calls(KwWebSrvrClient::kSubmitCollect).empty());
        break;
      case Step::kReconstruction:
        // The task id marks this as a reconstruction, which collects the log although no commit
        // file was received.
        ASSERT_FALSE(Play(*app, 1, /*reconTaskId=*/5).IsError());
        EXPECT_EQ(m_web.Calls(KwWebSrvrClient::kSubmitCollect).size(), 1u);
        break;
      case Step::kFailedPlayback:
        CommitReceived(1);
        // The collect is refused after the commit is known, so the error has to come back from
        // Play, and no statistics request may follow.
        m_web.Fail(KwWebSrvrClient::kSubmitCollect, FXERR(22, "gateway down"));
        EXPECT_EQ(FXErrorUtil::GetErrNo(Play(*app, 1)), 22);
        break;
      case Step::kFailedJobEnd:
      case Step::kSecondEndOfFailedJob:
      case Step::kPlayedLogFailedJobEnd: {
        // Makes the database properties step of the job end fail with 7, the same number the job
        // end must return below.
        IdxLuceneDbManager::Instance()->SetFailure("UpdateDbPropsJobInfo", 7);
        CUrError ended;
        // The job end is reached in two ways: directly, which needs the job information attached
        // first, or from within Play when the last log has been played.
        if (c.step != Step::kPlayedLogFailedJobEnd) {
          AttachJobInfo(*app);
          ended = EndJob(*app);
        } else {
          CommitReceived(1);
          ended = Play(*app, 1);
        }
        EXPECT_EQ(FXErrorUtil::GetErrNo(ended), 7);  // the answer says the job failed
        if (c.step == Step::kSecondEndOfFailedJob) {
          // The injected failure is lifted before the second job end. Getting 7 again therefore
          // shows that the job keeps its failed result instead of running the step anew.
          IdxLuceneDbManager::Instance()->SetFailure("UpdateDbPropsJobInfo", 0);
          EXPECT_EQ(FXErrorUtil::GetErrNo(EndJob(*app)), 7);  // still failed
        }
        // True here because the job end itself has reported the failed job; in the refused-report
        // case below it is false and the worker has to report.
        EXPECT_TRUE(app->JobEndAnswersForFailure(false));
        const auto ends = IdxLuceneDbManager::Instance()->GetJobEndReports();
        // One report even when the job end ran twice, and that report is marked as failed.
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_TRUE(ends[0].failed);
        break;
      }
      case Step::kRefusedReport: {
        // Here the job end's report is what fails, so no report is stored and the job must not
        // count as committed.
        IdxLuceneDbManager::Instance()->SetFailure("ReportJobEnd", 7);
        AttachJobInfo(*app);
        EXPECT_EQ(FXErrorUtil::GetErrNo(EndJob(*app)), 7);
        EXPECT_FALSE(app->JobEndAnswersForFailure(false)) << "its worker reports";
        EXPECT_TRUE(IdxLuceneDbManager::Instance()->GetJobEndReports().empty());
        EXPECT_FALSE(app->isJobCommitted(m_job.jobId, m_job.dbGroup, m_job.dbName));
        break;
      }
      case Step::kJobEnd:
      case Step::kJobEndSkipFlag:
      case Step::kReconJobEnd:
      case Step::kSecondJobEnd: {
        SolrPlaybackJobInfo& info = AttachJobInfo(*app);
        // Set before EndJob, which reads the flag while it runs; AttachJobInfo returns a reference
        // to the information the application uses.
        info.SetSkipJobEndProcessing(c.step == Step::kJobEndSkipFlag);
        // A nonzero task id makes this the job end of a reconstruction; 0 is an ordinary backup
        // job.
        const unsigned int recon = c.step == Step::kReconJobEnd ? 5 : 0;
        ASSERT_FALSE(EndJob(*app, recon).IsError());
        // The second call succeeds but must not repeat the work: still one report and, for each
        // application tried, one statistics request.
        if (c.step == Step::kSecondJobEnd) {
          ASSERT_FALSE(EndJob(*app).IsError());
        }
        EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobEndReports().size(), 1u);
        break;
      }
    }
    // Compared after the whole step, so a request sent too early, too late or twice changes the
    // count.
    EXPECT_EQ(StatsRequests(), c.requests);
  }
}

// Statistics are an extra: when the service refuses them, the failure is logged and neither Play
// nor EndJob returns it.
TEST_F(Office365StatsTest, AFailedRequestChangesNeitherPlaybackNorJobEnd) {
  m_web.Fail(testing::kStatsOperation, FXERR(22, "statistics service down"));
  std::unique_ptr<IdxLuceneFSApp> oneDrive = MakeApp(kOneDrive);
  ASSERT_FALSE(m_files.WriteLogs(m_stream, 1, 1).IsError());
  // No commit file was received, so the log is held back, which is enough for OneDrive to send its
  // request.
  EXPECT_FALSE(Play(*oneDrive, 1).IsError());

  // A new job id is needed because job ends run once per job.
  ++m_job.jobId;
  std::unique_ptr<IdxLuceneFSApp> teams = MakeApp(kTeams);
  AttachJobInfo(*teams);
  EXPECT_FALSE(EndJob(*teams).IsError());
  // One from the OneDrive log and one from the Teams job end, each with its own failure line in
  // the log.
  EXPECT_EQ(StatsRequests(), 2u);
  EXPECT_EQ(m_log.Count("PopulateIdxStats API failed with error ["), 2u);
}

// ---- The request -----------------------------------------------------------------

struct RequestCase {
  // The listField is the one list the application may fill, and kinds holds the statistics types
  // expected in it, in order.
  unsigned long appType;
  uint32_t listField;
  std::vector<int64_t> kinds;
};

// Dynamics 365 asks for two types, 0 and 2, as two entries of a single request; the others send
// one entry of type 0.
const RequestCase kRequests[] = {
    {kOneDrive, PopulateIdxStatsReq::kOneDriveStats, {0}},
    {kSharePoint, PopulateIdxStatsReq::kSharePointStats, {0}},
    {kDynamics365, PopulateIdxStatsReq::kDynamics365Stats, {0, 2}},
    {kTeams, PopulateIdxStatsReq::kTeamsStats, {0}},
};

TEST_F(Office365StatsTest, TheRequestNamesTheTypeAndTheSubclientInTheSendersListOnly) {
  // All four lists are checked for every application, so an entry put in another application's
  // list is noticed.
  const uint32_t lists[] = {PopulateIdxStatsReq::kOneDriveStats,
                            PopulateIdxStatsReq::kSharePointStats,
                            PopulateIdxStatsReq::kDynamics365Stats, PopulateIdxStatsReq::kTeamsStats};
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(c.appType);
    ResetWeb();
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(c.appType);
    // The application id is resolved from the job information; without it Submit returns 22 and
    // sends nothing.
    AttachJobInfo(*app);
    ASSERT_FALSE(Submit(*app).IsError());

    const auto calls = m_web.Calls(testing::kStatsOperation);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(m_web.Calls().size(), 1u) << "nothing else is sent";
    EXPECT_TRUE(calls[0].expectsReply);
    const WebServer::ClientInfo& client = calls[0].client;
    EXPECT_EQ(client.made, WebServer::ClientInfo::kByModeAndClient);
    EXPECT_EQ(client.mode, KWWEBSRVR_INIT_MODE_3);
    EXPECT_EQ(client.clientId, testing::kAgentClientId);
    EXPECT_EQ(client.value, 50u);
    // The request must go through a client made for this call, not through the application's own
    // web client.
    EXPECT_NE(client.instance, app->webClient().GetClientInfo().instance) << "made for the call";

    const LxMessageBase& request = *calls[0].request;
    EXPECT_EQ(request.GetInt64(PopulateIdxStatsReq::kAppType), static_cast<int64_t>(c.appType));
    for (uint32_t list : lists) {
      // The sender's list has one entry for each kind and the other lists are empty.
      EXPECT_EQ(request.ListSize(list), list == c.listField ? c.kinds.size() : 0u) << list;
    }
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      const LxMessageBase& entry = request.ListAt(c.listField, i);
      // The expected application id is the smallest 32-bit integer, so it must arrive with its
      // sign and not as 2147483648. The OneDrive field ids are used to read the entries of all
      // four lists, which relies on the entry types sharing these ids.
      EXPECT_EQ(entry.GetInt64(Indexing::OneDriveIdxStatsReq::kAppId), -2147483648ll);
      EXPECT_EQ(entry.GetInt64(Indexing::OneDriveIdxStatsReq::kStatsType), c.kinds[i]);
    }
  }
}

TEST_F(Office365StatsTest, AnUnresolvableApplicationLogsOnceAndSendsNothing) {
  const struct {
    unsigned long appType;
    const char* text;
  } cases[] = {
      {kOneDrive, "SubmitPopulateIdxStatsReq failed to get appclient info via GetAppIdForAppGuid "
                  "with err["},
      {kSharePoint, "Failed to get application ID. Error ["},
      {kDynamics365, "SubmitPopulateIdxStatsReq failed to get appclient info via "
                     "GetAppIdForAppGuid with err["},
      {kTeams, "SubmitPopulateIdxStatsReq failed to get appclient info via GetAppIdForAppGuid "
               "with err["},
  };
  // Changed before the applications are made and the job information is attached, so that each of
  // them looks up the unknown identifier.
  m_job.appGuid = "0d0e0f00-1111-4222-8333-444455556666";  // the configuration knows none
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appType);
    m_log.Clear();
    std::unique_ptr<IdxLuceneFSApp> app = MakeApp(c.appType);
    AttachJobInfo(*app);
    EXPECT_EQ(FXErrorUtil::GetErrNo(Submit(*app)), 1001);
    EXPECT_TRUE(m_web.Calls().empty());
    size_t lines = 0;
    for (const EvLogLine& line : m_log.Lines()) {
      // SharePoint's line does not name PopulateIdxStats, so lines about the application ID are
      // counted too. Everything else in the log is passed over.
      if (line.text.find("PopulateIdxStats") == std::string::npos &&
          line.text.find("application ID") == std::string::npos) {
        continue;
      }
      ++lines;
      EXPECT_EQ(line.level, -1);
      // rfind from position 0 finds the text only at the very start of the line, so this is a
      // prefix check.
      EXPECT_EQ(line.text.rfind(c.text, 0), 0u) << line.text;
    }
    // Exactly one line: the failure must be neither silent nor logged again by a caller.
    EXPECT_EQ(lines, 1u);
  }
}

// AttachJobInfo is left out on purpose; Submit has to return 22 before it calls the web server.
TEST_F(Office365StatsTest, WithoutBackupJobInformationNothingIsSent) {
  std::unique_ptr<IdxLuceneFSApp> app = MakeApp(kTeams);
  EXPECT_EQ(FXErrorUtil::GetErrNo(Submit(*app)), 22);
  EXPECT_TRUE(m_web.Calls().empty());
}

TEST_F(Office365StatsTest, TheReplyIsLoggedFromLevel6AndAFailureAtAnyLevel) {
  App::GenericResp answer;
  answer.SetInt64(App::GenericResp::kErrorCode, 3);  // counts as success: the call succeeded
  answer.SetString(App::GenericResp::kErrorMessage, "stats queued");
  m_web.Reply(testing::kStatsOperation, answer);
  std::unique_ptr<IdxLuceneFSApp> app = MakeApp(kSharePoint);
  AttachJobInfo(*app);
  auto statsLines = [this] {
    std::vector<EvLogLine> lines;
    for (const EvLogLine& line : m_log.Lines()) {
      // The client's own failure line names the operation too.
      if (line.text.rfind("PopulateIdxStats API", 0) == 0) lines.push_back(line);
    }
    return lines;
  };

  // Level 5 is just below the limit: the request succeeds and its reply is not logged. At level 6
  // the same call logs it once.
  EvDebug::SetDebugLevel(5);
  m_log.Clear();
  EXPECT_FALSE(Submit(*app).IsError());
  EXPECT_TRUE(statsLines().empty());

  EvDebug::SetDebugLevel(6);
  m_log.Clear();
  EXPECT_FALSE(Submit(*app).IsError());
  std::vector<EvLogLine> lines = statsLines();
  ASSERT_EQ(lines.size(), 1u);
  // The line itself is written at level -1; the debug level only decides whether it is written at
  // all.
  EXPECT_EQ(lines[0].level, -1);
  EXPECT_EQ(lines[0].text.rfind("PopulateIdxStats API's response [", 0), 0u) << lines[0].text;
  EXPECT_NE(lines[0].text.find("stats queued"), std::string::npos);

  // Drops the scripted reply before the failure is set, so the calls below meet only the error.
  m_web.Clear();
  m_web.Fail(testing::kStatsOperation, FXERR(1003, "service stopping"));
  // Levels on both sides of the limit of 6 show that a failure is logged whatever the debug level
  // is.
  for (int level : {-1, 5, 8}) {
    SCOPED_TRACE(level);
    EvDebug::SetDebugLevel(level);
    m_log.Clear();
    EXPECT_EQ(FXErrorUtil::GetErrNo(Submit(*app)), 1003) << "returned unchanged";
    lines = statsLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, -1);
    EXPECT_EQ(lines[0].text.rfind("PopulateIdxStats API failed with error [", 0), 0u);
    EXPECT_NE(lines[0].text.find("service stopping"), std::string::npos);
    // The failure line carries the response after the error, so both can be read from one line.
    EXPECT_NE(lines[0].text.find("] and response["), std::string::npos);
  }
}

}  // namespace
}  // namespace I2
