// Data-aging requests: the handler's queuing under the backup set's serial
// id, and the worker's aging, answer and session handling.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/request_workers.h"
#include "held_db_pool_test.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_crc32.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/recording_solr_service.h"
#include "recording_app.h"

namespace I2 {
namespace {

using Indexing::AfileTobackupSetGUID;

// The worker tests spell this number out in an expected log line, "handle [8101]", and the group
// name below in "[aging-group-1]", so a changed value has to be changed there too.
constexpr int64_t kSession = 8101;
constexpr const char* kGroup = "aging-group-1";

// Carries just the backup set and the application type; a test that needs an application guid or
// aged files adds them to the returned request.
std::unique_ptr<AfileTobackupSetGUID> AgingRequest(uint32_t appType = 17) {
  auto request = std::make_unique<AfileTobackupSetGUID>();
  request->SetString(AfileTobackupSetGUID::kBackupSetGuid, kGroup);
  request->SetUInt32(AfileTobackupSetGUID::kAppType, appType);
  return request;
}

// What the aging of the test application answers and saw.
struct AgingScript {
  CUrError result;
  std::vector<unsigned long> appTypes;      // of the objects made
  std::vector<std::string> agedBackupSets;  // per AgeAfiles call
};

// Replaces the aging step with one that notes the backup set and returns the scripted result. The
// script is borrowed, so what was recorded can still be read once the object is gone.
class AgingApp : public testing::RecordingApp {
 public:
  AgingApp(AgingScript* script, unsigned long appType)
      : RecordingApp(nullptr, appType), m_script(script) {}
  CUrError AgeAfiles(AfileTobackupSetGUID* request) override {
    m_script->agedBackupSets.push_back(request->GetString(AfileTobackupSetGUID::kBackupSetGuid));
    return m_script->result;
  }

 private:
  AgingScript* m_script;
};

// The worker takes its maker as a plain function pointer, which cannot carry a fixture along, so
// the script reaches the maker through this global.
AgingScript* g_script = nullptr;  // null: the maker makes no object

// The null check comes before the recording, so appTypes lists objects really made, not attempts.
IdxLuceneApp* MakeAgingApp(unsigned long appType) {
  if (g_script == nullptr) return nullptr;
  g_script->appTypes.push_back(appType);
  return new AgingApp(g_script, appType);
}

class DataAgingHandlerTest : public testing::HeldDbPoolTest {};

TEST_F(DataAgingHandlerTest, TheRequestIsQueuedUnderItsBackupSetForTheWorker) {
  CKwNetworkServer server;
  testing::RecordingApp app;
  auto* param = new MsgHandlerParam(AgingRequest().release(), kSession, &server);
  ASSERT_FALSE(app.HandleDataAgingReqMsg(param).IsError());

  // The serial id is computed here from the group name, so the entry is found under it just when
  // the handler derived the id from the request's backup set guid.
  std::list<KwQueuedWork> queued = Take(SerialIdOfName(kGroup));
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued.front().body, &IdxLuceneApp::ProcessDataAgingReqStatic);
  EXPECT_EQ(queued.front().item, param) << "the parameter itself, no work item around it";
  EXPECT_TRUE(IdxLuceneDbManager::Instance()->GetConsistencySteps().empty());
  // The entry was taken out of the queue and its body is not run here, so the test has to free the
  // parameter itself.
  delete param;
}

TEST_F(DataAgingHandlerTest, NoParameterIsError22) {
  testing::RecordingApp app;
  const CUrError err = app.HandleDataAgingReqMsg(nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Input Parameter is NULL");
}

// Calls the worker function directly on the test's thread, without the pool, so its effects can be
// checked as soon as it returns.
class DataAgingWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    m_savedLevel = EvDebug::CurrentLevel();
    // The debug level is shared by the whole process, hence the saved value that TearDown puts
    // back.
    EvDebug::SetDebugLevel(3);
    ASSERT_FALSE(m_server.OpenSession(kSession).IsError());
    g_script = &m_script;
  }
  void TearDown() override {
    // The script is a member of the fixture and dies with it; the global must not keep pointing
    // there.
    g_script = nullptr;
    EvDebug::SetDebugLevel(m_savedLevel);
    IdxLuceneDbManager::Instance()->Reset();
  }

  // Runs the worker on a request; checks that the parameter is gone and
  // the session released afterwards.
  void Run(uint32_t appType = 17) {
    auto* param = new MsgHandlerParam(AgingRequest(appType).release(), kSession, &m_server);
    // Counted after the parameter was made, so it is included: with no others alive this is 1, and
    // 0 after the run proves that the worker deleted it.
    const int64_t live = MsgHandlerParam::LiveCount();
    EXPECT_EQ(RunDataAgingReq(param, &MakeAgingApp, FXCODELOC), nullptr);
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
    // Holds for the failing runs as well: whatever the worker acquired it has given back, and a
    // failed acquire leaves no hold behind.
    EXPECT_EQ(m_server.GetStats(kSession).holds, 0);
  }
  // Uses EXPECT for the class check because a fatal ASSERT cannot be used in a function that
  // returns a value.
  std::vector<int64_t> AnsweredErrors() const {
    std::vector<int64_t> answers;
    for (const auto& reply : m_server.SentMessages(kSession)) {
      EXPECT_NE(dynamic_cast<const App::GenericResp*>(reply.get()), nullptr);
      answers.push_back(reply->GetInt64(App::GenericResp::kErrorCode));
    }
    return answers;
  }

  AgingScript m_script;
  CKwNetworkServer m_server;
  EvDebugCapture m_log;
  int m_savedLevel = 1;
};

TEST_F(DataAgingWorkerTest, TheRequesterGetsTheErrorNumberOfTheAging) {
  struct Case {
    CUrError result;
    int64_t answered;
  };
  const Case cases[] = {
      {CUrError::Success(), 0},
      {FXERR(22, "no application"), 22},
      {FXERR(1001, "Failed to delete archive files of backupset [x]"), 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered);
    // The fixture lives through all the cases, so replies and log are emptied each time; otherwise
    // the second case would see the answers 0 and 22 instead of 22 alone.
    m_server.TakeSentMessages(kSession);
    m_log.Clear();
    m_script.result = c.result;
    // 20 differs from the default of 17, so the types recorded below show that the number comes
    // from the request.
    Run(20);
    EXPECT_EQ(AnsweredErrors(), std::vector<int64_t>{c.answered});
    EXPECT_EQ(m_log.Contains("Error while Aging afiles from DB [aging-group-1]"), c.answered != 0);
  }
  // The script is not cleared between cases, so three runs leave three entries in each list.
  EXPECT_EQ(m_script.appTypes, (std::vector<unsigned long>{20, 20, 20}));
  EXPECT_EQ(m_script.agedBackupSets, (std::vector<std::string>(3, kGroup)));
}

TEST_F(DataAgingWorkerTest, AnUnknownApplicationTypeIsDroppedWithoutAnswer) {
  // Makes the maker return null, as for a type without a class.
  g_script = nullptr;
  Run(999);
  EXPECT_TRUE(m_server.SentMessages(kSession).empty());
  // One release with no answer: the session had already been acquired when the maker gave nothing,
  // and this early exit still lets it go.
  EXPECT_EQ(m_server.GetStats(kSession).releases, 1u);
  EXPECT_TRUE(
      m_log.Contains(" Failed to create LuceneApp object for AppType [999], EngineType [2]"));
}

TEST_F(DataAgingWorkerTest, ASessionThatCannotBeAcquiredDropsTheRequest) {
  ASSERT_FALSE(m_server.SetFault(kSession, KwSessionFault::kAcquireFails).IsError());
  Run();
  // Without a session the requester could not be answered, and the aging is not run either.
  // Whether an application object was made first is left open here.
  EXPECT_TRUE(m_script.agedBackupSets.empty());
  EXPECT_TRUE(m_server.SentMessages(kSession).empty());
  EXPECT_TRUE(m_log.Contains("Failed to acquire session from handle [8101]"));
}

TEST_F(DataAgingWorkerTest, AnAnswerThatCannotGoOutIsLogged) {
  for (KwSessionFault fault : {KwSessionFault::kSendFails, KwSessionFault::kSendTimesOut}) {
    m_log.Clear();
    ASSERT_FALSE(m_server.SetFault(kSession, fault).IsError());
    Run();
    // Both faults give the same message; the TimedOut flag is what tells a timeout from a plain
    // send failure.
    const std::string flag = fault == KwSessionFault::kSendTimesOut ? "true" : "false";
    EXPECT_TRUE(
        m_log.Contains("Couldn't not acknowledge back to the requester for lock/unlock db.Error:["))
        << flag;
    EXPECT_TRUE(m_log.Contains("TimedOut:[" + flag + "]"));
  }
  // Two faults, two agings: the answer goes out after the aging, so a failed send does not keep
  // the aging from running.
  EXPECT_EQ(m_script.agedBackupSets.size(), 2u);
}

TEST_F(DataAgingWorkerTest, ParametersWithoutAgingRequestAreDropped) {
  EXPECT_EQ(RunDataAgingReq(nullptr, &MakeAgingApp, FXCODELOC), nullptr);
  // A message of another class. The worker still consumes the parameter, but makes no application
  // object even though the maker is ready to give one.
  auto* param = new MsgHandlerParam(new Indexing::EndOfLog(), kSession, &m_server);
  const int64_t live = MsgHandlerParam::LiveCount();
  EXPECT_EQ(RunDataAgingReq(param, &MakeAgingApp, FXCODELOC), nullptr);
  EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
  EXPECT_TRUE(m_script.appTypes.empty());
  EXPECT_TRUE(m_server.SentMessages(kSession).empty());
}

// Joins the handler and the real worker on a running pool, with the Solr service and the network
// as the recorded ends.
TEST(DataAgingRoadTest, AQueuedRequestIsAgedAndAnsweredOnThePool) {
  IdxLuceneDbManager::Instance()->Reset();
  Solr::RecordingService solr;
  CKwNetworkServer server;
  ASSERT_FALSE(server.OpenSession(kSession).IsError());
  std::unique_ptr<AfileTobackupSetGUID> request = AgingRequest(17);
  request->SetString(AfileTobackupSetGUID::kAppGuid, "aging-app-1");
  // The file id 31 and deployment number 2 set here come back as the one AND pair in the delete
  // query expected below.
  LxMessageBase& aged = request->AddToList(AfileTobackupSetGUID::kAgedAfiles);
  aged.SetInt64(Indexing::AgedAfile::kAfileId, 31);
  aged.SetInt64(Indexing::AgedAfile::kDeploymentNumber, 2);

  testing::RecordingApp app;
  ASSERT_FALSE(app.HandleDataAgingReqMsg(new MsgHandlerParam(request.release(), kSession, &server))
                   .IsError());
  // The work runs on the pool's threads, so posts and replies may be read only after this wait.
  // The worker has freed the parameter by then.
  IdxLuceneDbManager::Instance()->GetDbPool()->waitForAllWork();

  const auto posts = solr.EventsOf(Solr::RecordingService::kPost);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].text, "<delete><query>((AchiveFileId:31 AND PlexaNumber:2))</query></delete>");
  const auto sent = server.SentMessages(kSession);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->GetInt64(App::GenericResp::kErrorCode), 0);
  EXPECT_EQ(server.GetStats(kSession).holds, 0);
  // Comes before the local server and Solr recorder are destroyed at the end of the scope.
  IdxLuceneDbManager::Instance()->Reset();
}

}  // namespace
}  // namespace I2
