// Search requests sent to a file-system family application: forwarded to
// the web server, and the response sent back on the request's session.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core/idx_app_factory.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_web_server.h"
#include "support/handed_param.h"

namespace I2 {
namespace {

using DM2ContentIndexing::Error;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using DM2ContentIndexing::ResultInfo;
using DM2ContentIndexing::ResultSet;

// The decimal form of this handle is part of the error and log texts expected further down, as in
// "handle [4206]", so a new value means changing those strings too.
constexpr int64_t kSession = 4206;
// Matched as part of a log line. It stops at the opening bracket, so the error text that follows
// may vary, but the wording up to there has to match exactly.
constexpr const char kNotAcknowledged[] =
    "Couldn't not acknowledge back to the requester for lock/unlock db.Error:[";

// Built afresh on each call, so the same content can serve both as the canned web server reply and
// as the expected value when the sent response is compared.
KWSearchResp AnswerWithItems() {
  KWSearchResp answer;
  answer.GetMessage(KWSearchResp::kResultInfo).SetInt64(ResultInfo::kTotalHits, 2);
  LxMessageBase& set = answer.GetMessage(KWSearchResp::kResultSet);
  set.AddToList(ResultSet::kItems).SetString(GResultItem::kUrl, "/a/x");
  set.AddToList(ResultSet::kItems).SetString(GResultItem::kUrl, "/a/y");
  return answer;
}

// Appends, so the order of calls is the order in which the errors are later read by index.
void AddError(KWSearchResp& response, int64_t code, const std::string& text) {
  LxMessageBase& error = response.AddToList(KWSearchResp::kErrors);
  error.SetInt64(Error::kErrorCode, code);
  error.SetString(Error::kErrorMessage, text);
}

// Puts a search handler between a recording web server and a network server holding one open
// session. A test sets a reply or fault first, then calls Search(), then inspects what reached
// either side and what was logged.
class SearchRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.OpenSession(kSession).IsError());
    app.reset(CreateIdxLuceneApp(17));
    ASSERT_NE(app, nullptr);
    // Taken after the application is created, so the comparison at the end covers only parameters
    // made by the test itself.
    liveBefore = MsgHandlerParam::LiveCount();
  }
  void TearDown() override {
    // Runs after the test body has returned, so parameters local to a test are already destroyed
    // when the count is compared.
    EXPECT_EQ(MsgHandlerParam::LiveCount(), liveBefore) << "no parameter is left behind";
  }

  // Hands a search request to the handler as the host does.
  CUrError Search(uint32_t appType = 17) {
    if (appType != 17) app.reset(CreateIdxLuceneApp(appType));
    auto request = std::make_unique<KWSearchReq>();
    // An arbitrary marker that the forwarding test reads back from the recorded call.
    request->SetInt64(KWSearchReq::kSiteMode, 6);
    return testing::HandToHandler([this](MsgHandlerParam* p) { return app->HandleSearchReqMsg(p); },
                                  std::move(request), kSession, &server);
  }
  // The one response the requester got.
  std::shared_ptr<const LxMessageBase> Sent() {
    // A wrong count is recorded as a failure without stopping the test, and no message gives null,
    // so callers check the pointer before using it.
    const auto sent = server.SentMessages(kSession);
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? nullptr : sent.front();
  }

  // Members are destroyed in reverse order, so the application goes before the log capture, the
  // server and the web service.
  WebServer::RecordingService web;
  CKwNetworkServer server;
  EvDebugCapture log;
  std::unique_ptr<IdxLuceneApp> app;
  int64_t liveBefore = 0;
};

TEST_F(SearchRequestTest, EveryFileSystemFamilyApplicationForwardsAndAnswers) {
  for (uint32_t appType : {1u, 17u, 63u, 78u, 106u, 139u, 200108u, 200115u, 200118u, 200127u,
                           200128u}) {
    SCOPED_TRACE(appType);
    web.Clear();
    web.Reply(KwWebSrvrClient::kSearch, AnswerWithItems());
    // Drops the previous round's response, because Sent() expects exactly one message on the
    // session.
    server.TakeSentMessages(kSession);
    ASSERT_FALSE(Search(appType).IsError());
    const auto calls = web.Calls(KwWebSrvrClient::kSearch);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request->GetInt64(KWSearchReq::kSiteMode), 6) << "sent unchanged";
    auto sent = Sent();
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->Equals(AnswerWithItems())) << sent->ToXml();
  }
  // Read after the loop, so the balance of acquires and releases covers all the rounds together.
  const KwSessionStats stats = server.GetStats(kSession);
  EXPECT_EQ(stats.holds, 0);
  EXPECT_EQ(stats.acquires, stats.releases);
  EXPECT_FALSE(log.Contains(kNotAcknowledged));
}

// Either way the handler itself succeeds: the failure travels inside the response, as a list of
// errors.
TEST_F(SearchRequestTest, AFailedSearchIsAnsweredWithItsErrors) {
  struct Case {
    const char* name;
    bool ownErrors;      // the web server's answer carries errors
    bool exchangeFails;  // the exchange itself fails, with no answer
  } cases[] = {
      {"answer with its own errors", true, false},
      {"exchange failed", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    web.Clear();
    if (c.ownErrors) {
      KWSearchResp answer;
      AddError(answer, 7, "index offline");
      AddError(answer, 8, "core missing");
      web.Reply(KwWebSrvrClient::kSearch, answer);
    }
    if (c.exchangeFails) {
      web.Fail(KwWebSrvrClient::kSearch, FXERR(1019, "web server unreachable"));
    }
    server.TakeSentMessages(kSession);
    EXPECT_FALSE(Search().IsError()) << "the requester was answered";
    auto sent = Sent();
    ASSERT_NE(sent, nullptr);
    if (c.ownErrors) {
      // Exactly two entries shows that the handler adds none of its own when the answer already
      // carries errors.
      ASSERT_EQ(sent->ListSize(KWSearchResp::kErrors), 2u) << "only the web server's own";
      EXPECT_EQ(sent->ListAt(KWSearchResp::kErrors, 0).GetString(Error::kErrorMessage),
                "index offline");
      EXPECT_EQ(sent->ListAt(KWSearchResp::kErrors, 1).GetInt64(Error::kErrorCode), 8);
    } else {
      ASSERT_EQ(sent->ListSize(KWSearchResp::kErrors), 1u);
      const LxMessageBase& error = sent->ListAt(KWSearchResp::kErrors, 0);
      // The status is carried with its sign reversed: error number 1019 of the failed exchange
      // arrives as -1019.
      EXPECT_EQ(error.GetInt64(Error::kErrorCode), -1019) << "the failure's status";
      EXPECT_NE(error.GetString(Error::kErrorMessage).find("web server unreachable"),
                std::string::npos)
          << error.GetString(Error::kErrorMessage);
    }
  }
}

// Once the search is done, a failed send does not change the handler's result. The log line is the
// only trace, and its TimedOut value tells the two cases apart.
TEST_F(SearchRequestTest, ASendThatFailsOrTimesOutIsLoggedOnly) {
  struct Case {
    KwSessionFault fault;
    const char* timedOut;
  } cases[] = {
      {KwSessionFault::kSendTimesOut, "TimedOut:[true]"},
      {KwSessionFault::kSendFails, "TimedOut:[false]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timedOut);
    // Without this the second case would also count the first one's line and find two.
    log.Clear();
    ASSERT_FALSE(server.SetFault(kSession, c.fault).IsError());
    EXPECT_FALSE(Search().IsError()) << "the session was released";
    EXPECT_TRUE(server.SentMessages(kSession).empty());
    EXPECT_EQ(log.Count(kNotAcknowledged), 1u);
    EXPECT_TRUE(log.Contains(c.timedOut));
    EXPECT_EQ(server.GetStats(kSession).holds, 0);
  }
}

// The session is acquired before the search is forwarded, so a failure here leaves both the web
// server and the requester untouched.
TEST_F(SearchRequestTest, ASessionThatCannotBeAcquiredGets22AndNoSearch) {
  ASSERT_FALSE(server.SetFault(kSession, KwSessionFault::kAcquireFails).IsError());
  const CUrError result = Search();
  ASSERT_TRUE(result.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
  EXPECT_NE(FXErrorUtil::GetMessage(result).find("Failed to acquire session from handle [4206]"),
            std::string::npos)
      << FXErrorUtil::GetMessage(result);
  EXPECT_TRUE(log.Contains("Failed to acquire session from handle [4206], err ["));
  EXPECT_TRUE(web.Calls(KwWebSrvrClient::kSearch).empty());
  EXPECT_TRUE(server.SentMessages(kSession).empty());
}

// The release comes last, so its error is returned even though search and send both succeeded.
TEST_F(SearchRequestTest, AFailedReleaseIsTheHandlersResult) {
  ASSERT_FALSE(server.SetFault(kSession, KwSessionFault::kReleaseFails).IsError());
  const CUrError result = Search();
  ASSERT_TRUE(result.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
  EXPECT_TRUE(log.Contains("Failed to Release session for handle[4206], err["));
  EXPECT_NE(Sent(), nullptr) << "the response went out before the release";
}

// Covers a message of another type, a parameter without a message and a null parameter. All three
// get 22.
TEST_F(SearchRequestTest, ARequestThatIsNoSearchRequestIsRefusedAndLeftToTheCaller) {
  // These parameters live on the stack, so the handler must not delete a parameter it refuses.
  MsgHandlerParam foreign(new App::GenericResp(), kSession, &server);
  MsgHandlerParam empty(nullptr, kSession, &server);
  for (MsgHandlerParam* param : {&foreign, &empty, static_cast<MsgHandlerParam*>(nullptr)}) {
    const CUrError result = app->HandleSearchReqMsg(param);
    ASSERT_TRUE(result.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
  }
  // The error text names the type of the message that was received.
  EXPECT_NE(FXErrorUtil::GetMessage(app->HandleSearchReqMsg(&foreign)).find("App::GenericResp"),
            std::string::npos);
  EXPECT_TRUE(web.Calls(KwWebSrvrClient::kSearch).empty());
  EXPECT_TRUE(server.SentMessages(kSession).empty());
  // Zero acquires shows that the request is checked before the session is touched.
  EXPECT_EQ(server.GetStats(kSession).acquires, 0u);
}

}  // namespace
}  // namespace I2
