// Azure AD browse requests: converted by the web server into a search
// request that goes back on the request's session at once, whatever the
// request is, with the failures of each step.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/browse_test_request.h"
#include "core/idx_app_factory.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_crc32.h"
#include "platform/base/ur_error.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "support/handed_param.h"

namespace I2 {
namespace {

using DM2ContentIndexing::KWSearchReq;
using testing::BrowseSpec;
using testing::MakeBrowseRequest;

// The expected log texts in FailuresOfEachStep spell this handle out as 7101, so the two must
// change together.
constexpr int64_t kSession = 7101;
constexpr unsigned long kAzureAD = 139;

// What the web server makes of a browse request here: a search marked
// with the request's session id as its user.
void FillConverted(LxMessageBase& search, const std::string& sessionId) {
  // Used both by the scripted web server and to build the expected message, so the test can
  // compare the whole search with Equals instead of field by field.
  search.SetInt64(KWSearchReq::kSiteMode, 6);
  search.GetMessage(KWSearchReq::kUserInfo)
      .SetString(DM2ContentIndexing::SearchUserInfo::kUser, sessionId);
}

// Runs the application against a recording web server and a network server with one open session.
// A request goes in through Handle, is converted by the handler scripted in SetUp, and is then
// looked for among the session's sent messages.
class AzureADBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    // Both pools are held so that a request put on a queue would still be pending when
    // NothingQueued counts it, instead of having run unnoticed.
    IdxLuceneDbManager::Instance()->GetDbPool()->Hold();
    IdxLuceneDbManager::Instance()->GetBrowseThreadPool()->Hold();
    ASSERT_FALSE(server.OpenSession(kSession).IsError());
    app.reset(CreateIdxLuceneApp(kAzureAD));
    ASSERT_NE(app, nullptr);
    web.Handle(KwWebSrvrClient::kConvertBrowseRequest,
               [](const LxMessageBase& request, LxMessageBase* reply) {
                 // The session id is copied from the request into the reply, so an answer marked
                 // session1 shows that it was converted from this very request.
                 const std::string sessionId =
                     request.FindMessage(databrowse::BrowseRequest::kSession)
                         ->GetString(databrowse::BrowseSessionRef::kSessionId);
                 FillConverted(*reply, sessionId);
                 return CUrError::Success();
               });
  }
  void TearDown() override {
    for (KwThreadPool* pool : {IdxLuceneDbManager::Instance()->GetDbPool(),
                               IdxLuceneDbManager::Instance()->GetBrowseThreadPool()}) {
      // Release has to come before the wait, since work in a held pool would not finish. Reset
      // follows only when both pools are idle.
      pool->Release();
      pool->waitForAllWork();
    }
    IdxLuceneDbManager::Instance()->Reset();
  }

  // Hands a browse request to the handler as the host does.
  CUrError Handle(const BrowseSpec& spec) {
    // The handler takes the parameter as a raw pointer and has to delete it on success and on
    // failure; the tests check this through LiveCount.
    return testing::HandToHandler([this](MsgHandlerParam* p) { return app->HandleBrowseReqMsg(p); },
                                  MakeBrowseRequest(spec), kSession, &server);
  }

  bool NothingQueued(const std::string& sessionId) {
    // Work is counted by the serial id made from the session name, so pass the session id that the
    // request carries.
    const TP_SerialID id = SerialIdOfName(sessionId);
    return IdxLuceneDbManager::Instance()->GetDbPool()->getPendingWorkCount(id) == 0 &&
           IdxLuceneDbManager::Instance()->GetBrowseThreadPool()->getPendingWorkCount(id) == 0;
  }

  WebServer::RecordingService web;
  CKwNetworkServer server;
  EvDebugCapture log;
  std::unique_ptr<IdxLuceneApp> app;
};

TEST_F(AzureADBrowseTest, EveryRequestIsConvertedAndAnsweredAtOnce) {
  struct Case {
    const char* name;
    int64_t opType;
    const char* shClient;
  } cases[] = {
      {"browse", 1, "sh1"},
      {"stop", 5, "sh1"},
      {"no-op", 27, "sh1"},
      {"no storage-host client", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorded calls add up over the cases, so each case expects one more than before.
    const size_t before = web.Calls(KwWebSrvrClient::kConvertBrowseRequest).size();
    const int64_t live = MsgHandlerParam::LiveCount();
    BrowseSpec spec;
    spec.opType = c.opType;
    spec.shClient = c.shClient;
    ASSERT_FALSE(Handle(spec).IsError());
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live) << "the parameter is deleted";

    const auto calls = web.Calls(KwWebSrvrClient::kConvertBrowseRequest);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().client.mode, KWWEBSRVR_INIT_MODE_0);
    EXPECT_EQ(calls.back().client.value, 50u);
    EXPECT_TRUE(calls.back().request->Equals(*MakeBrowseRequest(spec)))
        << "the request as received";

    // Taking the messages also empties the session's list, which lets each case expect exactly
    // one.
    const auto sent = server.TakeSentMessages(kSession);
    ASSERT_EQ(sent.size(), 1u);
    KWSearchReq expected;
    FillConverted(expected, "session1");
    EXPECT_TRUE(sent[0]->Equals(expected)) << sent[0]->ToXml();
    EXPECT_TRUE(NothingQueued("session1"));
  }
  // Checked once after all cases: a hold left on the session by any one of them would still show
  // here.
  EXPECT_EQ(server.GetStats(kSession).holds, 0);
}

TEST_F(AzureADBrowseTest, FailuresOfEachStep) {
  struct Case {
    const char* name;
    KwSessionFault fault;
    bool conversionFails;
    int errNo;  // 0: success
    size_t sent;
    // Zero only when the session cannot be acquired: that step comes first, so the web server is
    // not asked.
    size_t conversions;
    std::string logged;
    std::string errorText;  // in the result's message
  } cases[] = {
      {"conversion fails", KwSessionFault::kNone, true, 1019, 0, 1,
       "Failure to convert browseRequest to searchReq [", "web server unreachable"},
      {"send times out", KwSessionFault::kSendTimesOut, false, 0, 0, 1, "TimedOut:[true]", ""},
      {"send fails", KwSessionFault::kSendFails, false, 0, 0, 1, "TimedOut:[false]", ""},
      // Answered, so served: one outcome per request.
      {"release fails", KwSessionFault::kReleaseFails, false, 0, 1, 1,
       "Failed to Release session for handle[7101], err[", ""},
      {"acquire fails", KwSessionFault::kAcquireFails, false, 22, 0, 0,
       "Failed to acquire session from handle [7101], err [",
       "Failed to acquire session from handle [7101], err ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the recorded calls and the failure scripted by an earlier case. Without it the
    // conversion failure of the first case would carry over, and the absolute count of conversions
    // would be wrong.
    web.Clear();
    if (c.conversionFails) {
      web.Fail(KwWebSrvrClient::kConvertBrowseRequest, FXERR(1019, "web server unreachable"));
    }
    log.Clear();
    // Discards what an earlier case sent, because SentMessages below counts without emptying the
    // list.
    server.TakeSentMessages(kSession);
    ASSERT_FALSE(server.SetFault(kSession, c.fault).IsError());
    const int64_t live = MsgHandlerParam::LiveCount();

    const CUrError result = Handle(BrowseSpec());
    // Failures to send or to release are only logged and the handler still returns success (0); a
    // failed conversion or acquire returns its error, 1019 or 22.
    EXPECT_EQ(FXErrorUtil::GetErrNo(result), c.errNo) << FXErrorUtil::GetMessage(result);
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live) << "the parameter is gone";
    EXPECT_EQ(web.Calls(KwWebSrvrClient::kConvertBrowseRequest).size(), c.conversions);
    EXPECT_EQ(server.SentMessages(kSession).size(), c.sent);
    EXPECT_TRUE(log.Contains(c.logged));
    // An empty errorText is found in any message, so this checks only the cases that name a text.
    EXPECT_NE(FXErrorUtil::GetMessage(result).find(c.errorText), std::string::npos);
    // Holds also for the release and acquire faults: no failing step may leave the session held.
    EXPECT_EQ(server.GetStats(kSession).holds, 0);
    ASSERT_FALSE(server.SetFault(kSession, KwSessionFault::kNone).IsError());
  }
}

}  // namespace
}  // namespace I2
