// The browse worker: the no-op road, the session, the job information and
// its version filters, the error and end replies, and the log it writes to.

#include "core/browse_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browse_test_request.h"
#include "core/idx_app_factory.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/work_items.h"
#include "recording_app.h"
#include "support/wait_until.h"

namespace I2 {
namespace {

using databrowse::BrowseResponse;
using testing::BrowseSpec;
using testing::MakeBrowseRequest;

constexpr int64_t kSession = 6101;

// What the browse operations of the test application do and saw.
struct BrowseScript {
  CUrError noOpResult;
  CUrError fillResult;
  CUrError browseResult;
  bool browseRaises = false;
  bool sendItem = false;     // the browse hands one data item to the reply sender
  bool waitForQuit = false;  // the browse runs until its job is told to quit (at most 10 s)

  std::vector<std::string> calls;
  // Not owned; they are compared with what the registry holds and not followed.
  std::vector<SolrBrowseJobInfo*> filledJobInfos;
  // The quit flag as it stood when the browse began, so a stop that arrives later does not show
  // here.
  std::vector<bool> quitSeenByBrowse;
  std::vector<bool> repliesGiven;
};

// Set when a browse operation of the test application has started.
std::atomic<bool> g_browsing{false};

// The worker gets its application from a maker function, so a test never holds the object.
// Everything it does is therefore noted in the script, which belongs to the fixture and is still
// there after the run.
class BrowseApp : public testing::RecordingApp {
 public:
  BrowseApp(BrowseScript* script, unsigned long appType)
      : RecordingApp(nullptr, appType), m_script(script) {}

  CUrError ProcessNoOpBrowseReq(databrowse::BrowseRequest*) override {
    m_script->calls.push_back("ProcessNoOpBrowseReq");
    return m_script->noOpResult;
  }
  CUrError FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo* jobInfo) override {
    m_script->calls.push_back("FillVersionFilters");
    m_script->filledJobInfos.push_back(jobInfo);
    return m_script->fillResult;
  }
  CUrError ProcessBrowseReq(databrowse::BrowseRequest*, BrowseResponseHandler* replies) override {
    m_script->calls.push_back("ProcessBrowseReq");
    m_script->repliesGiven.push_back(replies != nullptr);
    // Noted before any waiting below, so the value tells whether the worker had reset the flag
    // before it called the browse.
    m_script->quitSeenByBrowse.push_back(GetJobInfoObject() != nullptr &&
                                         GetJobInfoObject()->ShouldQuitJob());
    if (m_script->sendItem && replies != nullptr) {
      databrowse::BrowseData item;
      item.SetString(databrowse::BrowseData::kName, "item1");
      replies->HandleDataQueryResult("1", item);
    }
    // Set after the notes and the data item, so a thread that sees it knows the browse is under
    // way and its job information is in place.
    g_browsing.store(true);
    if (m_script->waitForQuit) {
      // The limit keeps a stop that never arrives from hanging the test run.
      testing::WaitUntil(std::chrono::seconds(10),
                         [this] { return GetJobInfoObject()->ShouldQuitJob(); });
      // The wait can also end by its time limit. The flag is read again so that only a real stop
      // gives the quit error; otherwise the browse ends with the scripted result.
      if (GetJobInfoObject()->ShouldQuitJob()) {
        return FXERR(1003, "Service shutdown or quit recived");
      }
    }
    if (m_script->browseRaises) throw FXERR(1003, "Service shutdown or quit recived");
    return m_script->browseResult;
  }

 private:
  BrowseScript* m_script;
};

// A global because the worker takes a plain function as its maker, and that function receives
// nothing but the application type.
BrowseScript* g_script = nullptr;  // null: the maker makes no object

IdxLuceneApp* MakeBrowseApp(unsigned long appType) {
  return g_script != nullptr ? new BrowseApp(g_script, appType) : nullptr;
}

class BrowseWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(8);
    ASSERT_FALSE(m_server.OpenSession(kSession).IsError());
    // Points into the fixture, so TearDown has to clear it before the fixture is destroyed.
    g_script = &m_script;
  }
  void TearDown() override {
    g_script = nullptr;
    EvDebug::SetDebugLevel(m_savedLevel);
    IdxLuceneDbManager::Instance()->Reset();
  }

  // Runs the worker on an item of the request; checks that the item and
  // its request are gone afterwards. The count is of the whole process, so
  // only a test that makes no request on another thread meanwhile may use it.
  void Run(const BrowseSpec& spec) {
    const int64_t live = MsgHandlerParam::LiveCount();
    RunItem(spec);
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live) << "the item is deleted with its request";
  }

  // Runs the worker on the calling thread and leaves the count alone, so it also suits a second
  // thread.
  void RunItem(const BrowseSpec& spec) {
    // Created with plain new because the worker deletes the item, and the parameter with it.
    // Neither may be touched after the call.
    auto* param = new MsgHandlerParam(MakeBrowseRequest(spec).release(), kSession, &m_server);
    auto* item = new DbConsistencyCheckParam(spec.dbGroup, spec.dbName,
                                             &IdxLuceneApp::ProcessBrowseReqStatic, param, 7);
    EXPECT_EQ(RunProcessBrowseReq(item, &MakeBrowseApp, FXCODELOC), nullptr);
  }

  // The types in the order of sending. Reading leaves the messages with the server, so a test can
  // ask for them again.
  std::vector<int64_t> SentTypes() const {
    std::vector<int64_t> types;
    for (const auto& reply : m_server.SentMessages(kSession)) {
      types.push_back(reply->GetInt64(BrowseResponse::kResponseType));
    }
    return types;
  }

  BrowseScript m_script;
  CKwNetworkServer m_server;
  EvDebugCapture m_log;
  int m_savedLevel = 1;
};

// A no-op never takes the session and never registers a job, so even its failure cannot reach the
// requester and is just logged.
TEST_F(BrowseWorkerTest, ANoOpRequestTouchesNoSession) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    m_script = BrowseScript();
    if (fails) m_script.noOpResult = FXERR(1001, "statistics failed");
    m_log.Clear();
    BrowseSpec spec;
    spec.opType = 27;
    Run(spec);
    EXPECT_EQ(m_script.calls, std::vector<std::string>{"ProcessNoOpBrowseReq"});
    EXPECT_EQ(m_server.GetStats(kSession).acquires, 0u);
    EXPECT_TRUE(m_server.SentMessages(kSession).empty());
    EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Size(), 0u);
    // Works in both directions: the line must appear when the operation fails and must be missing
    // when it succeeds.
    EXPECT_EQ(m_log.Contains("Failed to process Noop request, err[statistics failed"), fails);
  }
}

// The job information outlives the request that created it and is found again by session name. The
// filters are filled once, when it is new, so the second run goes straight to the browse.
TEST_F(BrowseWorkerTest, TheFirstRequestOfASessionFillsTheVersionFilters) {
  BrowseSpec spec;
  Run(spec);
  IndexingJobInfo* info = IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find("session1");
  ASSERT_NE(info, nullptr);
  // If the flag were not reset for each request, a session that was stopped once could never
  // browse again.
  info->SetQuitFlag();  // a stop of the earlier request
  Run(spec);

  EXPECT_EQ(m_script.calls, (std::vector<std::string>{"FillVersionFilters", "ProcessBrowseReq",
                                                      "ProcessBrowseReq"}));
  ASSERT_EQ(m_script.filledJobInfos.size(), 1u);
  EXPECT_EQ(m_script.filledJobInfos[0], info);
  EXPECT_EQ(m_script.quitSeenByBrowse, (std::vector<bool>{false, false}))
      << "each request resets the session's quit flag";
  EXPECT_EQ(m_script.repliesGiven, (std::vector<bool>{true, true}));
  // The entry stays registered between requests, but no use of it may be left over after a run.
  EXPECT_EQ(info->GetAccessCount(), 0) << "the job information is no longer counted as used";
  EXPECT_EQ(SentTypes(), (std::vector<int64_t>{databrowse::BROWSE_RESPONSE_END,
                                               databrowse::BROWSE_RESPONSE_END}));
}

// The item that the browse hands to the reply sender must be out before the end reply, since the
// requester takes the end as the last message.
TEST_F(BrowseWorkerTest, RepliesGoOutBeforeTheEndAndTheSessionIsReleasedOnce) {
  m_script.sendItem = true;
  BrowseSpec spec;
  Run(spec);
  EXPECT_EQ(SentTypes(), (std::vector<int64_t>{databrowse::BROWSE_RESPONSE_DATA,
                                               databrowse::BROWSE_RESPONSE_END}));
  const auto sent = m_server.SentMessages(kSession);
  EXPECT_EQ(sent[0]->GetString(BrowseResponse::kReplyTag), "tag1");
  EXPECT_EQ(sent[0]->GetString(BrowseResponse::kSessionId), "session1");
  const KwSessionStats stats = m_server.GetStats(kSession);
  EXPECT_EQ(stats.acquires, 1u);
  EXPECT_EQ(stats.releases, 1u);
  EXPECT_EQ(stats.holds, 0);
}

// Each failure, returned or thrown, in filling or in browsing, ends in the same pair of replies,
// so the requester is not left waiting. The text and code of the error reply are fixed; the cause
// is in the log.
TEST_F(BrowseWorkerTest, AnErrorGivesTheErrorReplyThenTheEndReply) {
  struct Case {
    const char* name;
    bool fillFails;
    bool browseFails;
    bool browseRaises;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"filling fails", true, false, false, {"FillVersionFilters"}},
      {"browse fails", false, true, false, {"FillVersionFilters", "ProcessBrowseReq"}},
      {"browse raises", false, false, true, {"FillVersionFilters", "ProcessBrowseReq"}},
  };
  // The server's counter runs on over the cases, so the expected value grows with it: 1, 2, 3.
  int64_t releases = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets "session1"; otherwise the second case would find its job information and skip the
    // filling that it expects.
    IdxLuceneDbManager::Instance()->Reset();
    // Empties the list of sent messages, so that the positions below refer to this case.
    m_server.TakeSentMessages(kSession);
    m_log.Clear();
    m_script = BrowseScript();
    m_script.sendItem = true;
    if (c.fillFails) m_script.fillResult = FXERR(22, "no archive files");
    if (c.browseFails) m_script.browseResult = FXERR(22, "search failed");
    m_script.browseRaises = c.browseRaises;
    Run(BrowseSpec());

    EXPECT_EQ(m_script.calls, c.calls);
    const auto sent = m_server.SentMessages(kSession);
    ASSERT_GE(sent.size(), 2u);
    // Taken from the end because a data reply may stand before it when the browse got as far as
    // sending its item.
    const auto& error = sent[sent.size() - 2];
    EXPECT_EQ(error->GetInt64(BrowseResponse::kResponseType), databrowse::BROWSE_RESPONSE_ERROR);
    EXPECT_EQ(error->GetString(BrowseResponse::kErrorMessage),
              "Error in Processing Browse Request");
    EXPECT_EQ(error->GetInt64(BrowseResponse::kErrorCode), 1);
    EXPECT_EQ(sent.back()->GetInt64(BrowseResponse::kResponseType),
              databrowse::BROWSE_RESPONSE_END);
    EXPECT_TRUE(m_log.Contains("Error while processing browse request, err ["));
    EXPECT_EQ(m_server.GetStats(kSession).releases, static_cast<uint64_t>(++releases));
  }
}

TEST_F(BrowseWorkerTest, AStopRequestEndsARunningBrowse) {
  m_script.waitForQuit = true;
  g_browsing.store(false);
  // The stop's own request lives on this thread while the browse ends on
  // the other: the count is judged once both are done.
  const int64_t live = MsgHandlerParam::LiveCount();
  // From here to the join nothing may leave the test, as destroying a thread that can still be
  // joined ends the process; the checks in between are therefore ones that carry on after a
  // failure.
  std::thread worker([this] { RunItem(BrowseSpec()); });
  // The stop below ends the browse's wait either way.
  EXPECT_TRUE(testing::WaitUntil(std::chrono::seconds(10), [] { return g_browsing.load(); }));

  BrowseSpec stop;
  stop.opType = 5;
  auto* param = new MsgHandlerParam(MakeBrowseRequest(stop).release(), kSession, &m_server);
  // The stop goes through the real handler of a factory application and reaches the worker's
  // browse through the shared registry, by the network session both requests use.
  std::unique_ptr<IdxLuceneApp> handlerApp(CreateIdxLuceneApp(17));
  EXPECT_FALSE(handlerApp->HandleBrowseReqMsg(param).IsError());  // deletes param
  // The replies and the count below are complete only after the worker has ended.
  worker.join();
  EXPECT_EQ(MsgHandlerParam::LiveCount(), live) << "the browse's item and the stop are deleted";

  EXPECT_TRUE(m_log.Contains("Service shutdown or quit recived"));
  EXPECT_EQ(SentTypes(), (std::vector<int64_t>{databrowse::BROWSE_RESPONSE_ERROR,
                                               databrowse::BROWSE_RESPONSE_END}));
}

// Without the session there is no way to answer, so the worker logs the failure and gives up
// before it registers a job or calls the browse. A session that was not acquired must not be
// released either.
TEST_F(BrowseWorkerTest, AFailedSessionAcquisitionSendsNothing) {
  ASSERT_FALSE(m_server.SetFault(kSession, KwSessionFault::kAcquireFails).IsError());
  Run(BrowseSpec());
  EXPECT_TRUE(m_script.calls.empty());
  EXPECT_TRUE(m_log.Contains("Failed to acquire browse session, err["));
  EXPECT_EQ(m_server.GetStats(kSession).releases, 0u);
  EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Size(), 0u);
}

// The maker returns null here. The worker notices that before it takes the session, and the item
// is still deleted, which Run checks.
TEST_F(BrowseWorkerTest, WithoutApplicationObjectNothingIsDone) {
  g_script = nullptr;
  BrowseSpec spec;
  spec.appType = 4242;
  Run(spec);
  EXPECT_TRUE(
      m_log.Contains(" Failed to create luceneApp object for AppType [4242], EngineType [2]"));
  EXPECT_EQ(m_server.GetStats(kSession).acquires, 0u);
}

// One of the two texts alone still registers the browse; only both together leave it out, and a
// stop on its network session then finds nothing.
TEST_F(BrowseWorkerTest, TheBrowseIsRegisteredUnlessBothJobStartTextsAreSet) {
  struct Case {
    const char* name;
    std::string jobStartName;
    std::string jobStartRef;
    bool registered;
  };
  const Case cases[] = {
      {"none", "", "", true},
      {"name only", "job", "", true},
      {"reference only", "", "ref", true},
      {"both", "job", "ref", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A browse registered by the case before would otherwise answer the stop.
    IdxLuceneDbManager::Instance()->Reset();
    BrowseSpec spec;
    spec.jobStartName = c.jobStartName;
    spec.jobStartRef = c.jobStartRef;
    Run(spec);
    // A stop reaches only a registered browse.
    EXPECT_EQ(!IdxLuceneDbManager::Instance()->StopJob(kSession).IsError(), c.registered);
  }
}

// The job id of the request is attached to the log lines even when it is 0.
TEST_F(BrowseWorkerTest, WritesToTheBrowseLogOfTheJob) {
  for (uint64_t jobId : {uint64_t{0}, uint64_t{77}}) {
    SCOPED_TRACE(jobId);
    m_log.Clear();
    BrowseSpec spec;
    spec.jobId = jobId;
    Run(spec);
    // The checks stand inside the loop, so without this flag a missing line would let the test
    // pass.
    bool found = false;
    for (const EvLogLine& line : m_log.Lines()) {
      if (line.text != "Begin processing Browse Request - Session [session1]") continue;
      found = true;
      EXPECT_EQ(line.log, "Browse");
      EXPECT_EQ(line.jobId, static_cast<long long>(jobId));
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(m_log.Contains("End processing Browse Request - Session [session1]"));
  }
}

// The work is done in RunProcessBrowseReq, yet the lines must carry the signature of the static
// worker, which is the function the pools run.
TEST_F(BrowseWorkerTest, LinesNameTheWorkerOperation) {
  // The factory's application: whatever it answers, the run logs its
  // beginning and end, and the application's own lines bind to the
  // thread's "Browse" log.
  auto* param = new MsgHandlerParam(MakeBrowseRequest(BrowseSpec()).release(), kSession, &m_server);
  IdxLuceneApp::ProcessBrowseReqStatic(new DbConsistencyCheckParam(
      "group1", "db1", &IdxLuceneApp::ProcessBrowseReqStatic, param, 3));
  size_t lines = 0;
  for (const EvLogLine& line : m_log.Lines()) {
    if (line.text.find("processing Browse Request") == std::string::npos) continue;
    ++lines;
    EXPECT_EQ(line.prefix, "static void* I2::IdxLuceneApp::ProcessBrowseReqStatic(void*)")
        << line.text;
  }
  // One line for the beginning and one for the end; fewer would mean that the run broke off or
  // that the loop compared nothing.
  EXPECT_EQ(lines, 2u);
}

// An item with another message class and a null item both return null without an application being
// asked to do anything, so a pool thread survives a wrong item.
TEST_F(BrowseWorkerTest, AnItemWithoutBrowseRequestIsDropped) {
  auto* item = new DbConsistencyCheckParam(
      "g", "n", &IdxLuceneApp::ProcessBrowseReqStatic,
      new MsgHandlerParam(new databrowse::BrowseData(), kSession, &m_server), 1);
  EXPECT_EQ(RunProcessBrowseReq(item, &MakeBrowseApp, FXCODELOC), nullptr);
  EXPECT_EQ(RunProcessBrowseReq(nullptr, &MakeBrowseApp, FXCODELOC), nullptr);
  EXPECT_TRUE(m_log.Contains("Work item of the browse worker holds no browse request; dropped"));
  EXPECT_TRUE(m_script.calls.empty());
}

}  // namespace
}  // namespace I2
