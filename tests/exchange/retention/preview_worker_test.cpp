// The preview-retention worker: the preview retention type decided once
// from the first batch's policy, each batch sent through the web-server
// client, and the wait for operations the web service runs later.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "exchange/retention/pruning_batches.h"
#include "exchange/retention/pruning_fixture.h"
#include "platform/base/ur_clock.h"
#include "platform/services/kw_web_srvr_client.h"
#include "support/name_value_pairs.h"

namespace I2 {
namespace {

using KwEntities::GenericEntity;
using testing::NameValuePairs;
using testing::Req;
using testing::Resp;
using testing::User;

constexpr uint32_t kBatchFailedEvent = 0x0E00011C;

// Where the policy keeps its content-indexing properties (detail kind 1 or
// 4), and what they say; kind 0: the policy has none.
struct CIProps {
  int64_t detailKind;
  int64_t enabled;
  int64_t value;
};

Resp Batch(const std::vector<User>& users, bool hasMore, int64_t lastAssocId, CIProps props) {
  Resp resp = testing::UsersBatch(users, hasMore, lastAssocId);
  LxMessageBase& detail = testing::PolicyDetailOf(resp);
  detail.SetInt64(Api::RetentionPolicyDetail::kKind, props.detailKind);
  const uint32_t where = props.detailKind == 1   ? Api::RetentionPolicyDetail::kKindOneProps
                         : props.detailKind == 4 ? Api::RetentionPolicyDetail::kKindFourProps
                                                 : 0;
  if (where != 0) {
    LxMessageBase& ci = detail.GetMessage(where).GetMessage(Api::PolicyKindProps::kCiProps);
    ci.SetInt64(Api::CIProps::kPreviewEnabled, props.enabled);
    ci.SetInt64(Api::CIProps::kValue, props.value);
  }
  return resp;
}

App::GenericAsyncResp Async(int64_t status, int64_t errorCode = 0) {
  App::GenericAsyncResp reply;
  reply.SetInt64(App::GenericAsyncResp::kStatus, status);
  reply.SetInt64(App::GenericAsyncResp::kOperationId, 77);
  if (errorCode != 0) reply.SetInt64(App::GenericAsyncResp::kErrorCode, errorCode);
  return reply;
}

class PreviewWorkerTest : public testing::PruningTest {
 protected:
  void SetUp() override {
    PruningTest::SetUp();
    Resp url;
    url.SetString(Resp::kWebServerUrl, testing::kBaseUrl);
    m_appMgr.ReplyKind(testing::kKindUrl, url);
    m_web.Reply(KwWebSrvrClient::kPreviewRetention, Async(3));
  }

  // Two batches, cursor 0 then 10, each with its policy's properties.
  void ScriptTwoBatches(CIProps first, CIProps second) {
    Answer(testing::kKindUsers, [first, second](const Req& req) {
      return req.GetInt64(Req::kLastAssociationId) == 0
                 ? Batch({{"g1", "m1"}, {"g2", "m2"}}, true, 10, first)
                 : Batch({{"g3", "m3"}}, false, 20, second);
    });
  }

  intptr_t Run() {
    return reinterpret_cast<intptr_t>(
        IdxExchangeApp::IdxPruningPreviewWorkerThread(testing::NewItem()));
  }

  std::vector<NameValuePairs> SentPairs() const {
    std::vector<NameValuePairs> sent;
    for (const auto& call : m_web.Calls(KwWebSrvrClient::kPreviewRetention)) {
      sent.push_back(testing::PairsOf(call.request->ListAt(App::KWCentralIndexItemReq::kItems, 0)));
    }
    return sent;
  }
};

TEST_F(PreviewWorkerTest, TheFirstBatchsPolicyDecidesTheTypeOfEveryBatch) {
  struct Case {
    const char* name;
    CIProps first;
    const char* performDisabled;
    const char* type;  // null: nothing sent
  } cases[] = {
      {"enabled with a value", {1, 1, 5}, "0", "1"},
      {"enabled with value -1", {4, 1, -1}, "0", "0"},
      {"disabled, performed anyway", {1, 0, 5}, "1", "2"},
      {"disabled", {4, 0, 5}, "0", nullptr},
  };
  // The second batch's policy would decide otherwise.
  const CIProps second{1, 0, -1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebServer::RecordingService web;
    web.Reply(KwWebSrvrClient::kPreviewRetention, Async(3));
    Set("EXCH_PERFORM_DISABLED_PREVIEW_RETENTION", c.performDisabled);
    ScriptTwoBatches(c.first, second);
    EXPECT_EQ(Run(), 0);
    const auto calls = web.Calls(KwWebSrvrClient::kPreviewRetention);
    if (c.type == nullptr) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].client.made, WebServer::ClientInfo::kByUrl);
    EXPECT_EQ(calls[0].client.baseUrl, testing::kBaseUrl);
    EXPECT_EQ(calls[0].client.value, 50u);
    EXPECT_EQ(testing::PairsOf(calls[0].request->ListAt(App::KWCentralIndexItemReq::kItems, 0)),
              (NameValuePairs{{"CI_RETENTION_TYPE", c.type},
                              {"EX_IDX_MAILBOX_GUID", "g1"},
                              {"EX_IDX_MAILBOX_GUID", "g2"}}));
    EXPECT_EQ(testing::PairsOf(calls[1].request->ListAt(App::KWCentralIndexItemReq::kItems, 0)),
              (NameValuePairs{{"CI_RETENTION_TYPE", c.type}, {"EX_IDX_MAILBOX_GUID", "g3"}}));
    const LxMessageBase* app = calls[0].request->FindMessage(App::KWCentralIndexItemReq::kApp);
    EXPECT_EQ(app->GetInt64(GenericEntity::kEntityType), 7);
    EXPECT_EQ(app->GetInt64(GenericEntity::kSubclientId), 11);
  }
  EXPECT_TRUE(m_events.Reports().empty());
}

TEST_F(PreviewWorkerTest, WithoutPropertiesOrUrlTheWorkerEndsWithoutAnEvent) {
  struct Case {
    const char* name;
    bool url;
    std::string logged;
  } cases[] = {
      {"no content-indexing properties", true,
       "Failed to get ContentIndexing properties for policy [p1]"},
      {"no web-server URL", false, "Failed to get Web Server URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppManager::RecordingAppManager appMgr;
    Resp url;
    url.SetString(Resp::kWebServerUrl, c.url ? testing::kBaseUrl : "");
    appMgr.ReplyKind(testing::kKindUrl, url);
    appMgr.ReplyKind(testing::kKindUsers, Batch({{"g1", "m1"}}, false, 1, {0, 0, 0}));
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(m_log.Contains(c.logged));
  }
  EXPECT_TRUE(m_web.Calls(KwWebSrvrClient::kPreviewRetention).empty());
  EXPECT_TRUE(m_events.Reports().empty());
}

TEST_F(PreviewWorkerTest, OnlyAnOperationStillRunningIsWaitedFor) {
  struct Case {
    int64_t status;
    size_t polls;
  } cases[] = {{3, 0}, {4, 0}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    WebServer::RecordingService web;
    web.Reply(KwWebSrvrClient::kPreviewRetention, Async(c.status));
    web.Reply(KwWebSrvrClient::kIndexOperationStatus, Async(3));
    m_appMgr.ReplyKind(testing::kKindUsers, Batch({{"g1", "m1"}}, false, 1, {1, 1, 5}));
    EXPECT_EQ(Run(), 0);
    const auto polls = web.Calls(KwWebSrvrClient::kIndexOperationStatus);
    ASSERT_EQ(polls.size(), c.polls);
    if (!polls.empty()) {
      EXPECT_EQ(polls[0].request->GetInt64(App::GenericAsyncResp::kOperationId), 77);
    }
  }
  EXPECT_TRUE(m_log.Contains(
      "Successfully processed preview retention for VirtualClient[vc1], PolicyName[p1], core [5] "
      "and batch [1]"));
}

TEST_F(PreviewWorkerTest, AShutdownDuringTheWaitEndsTheBatchAsAFailure) {
  Utils::ManualClock clock;
  Utils::ScopedClock useClock(clock);
  clock.SetSleepHook([](unsigned) { IdxLuceneDbManager::Instance()->InitiateShutdown(); });
  WebServer::RecordingService web;
  web.Reply(KwWebSrvrClient::kPreviewRetention, Async(1));
  web.Reply(KwWebSrvrClient::kIndexOperationStatus, Async(2));
  ScriptTwoBatches({1, 1, 5}, {1, 1, 5});
  EXPECT_EQ(Run(), 1);
  EXPECT_FALSE(clock.Sleeps().empty());
  // The wait's abort test saw the shutdown (error 1003).
  EXPECT_TRUE(m_log.Contains("Webserver failed to process preview retention rules. Error "
                             "msg:[Stopped while waiting for [GetIndexOperationStatus]]"));
  EXPECT_TRUE(m_log.Contains("Webserver error response received resp :["));
  const auto reports = m_events.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, kBatchFailedEvent);
  EXPECT_EQ(reports[0].arguments, (std::vector<std::string>{"host1", "m1,m2"}));
  // The second batch is never fetched.
  EXPECT_EQ(m_appMgr.RetentionQueries(testing::kKindUsers).size(), 1u);
}

TEST_F(PreviewWorkerTest, AReplyThatPagesWithoutMovingOnEndsTheWorkerWithAnEvent) {
  AnswerUsersUntilStopped([](int64_t) { return Batch({{"g1", "m1"}}, true, 0, {1, 1, 5}); });
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(m_appMgr.RetentionQueries(testing::kKindUsers).size(), 1u);
  EXPECT_TRUE(m_web.Calls(KwWebSrvrClient::kPreviewRetention).empty());
  ASSERT_EQ(m_events.Reports().size(), 1u);
  EXPECT_EQ(m_events.Reports()[0].id, kBatchFailedEvent);
  EXPECT_TRUE(m_log.Contains("has more after lastAssocId[0] but does not move past it"));
}

TEST_F(PreviewWorkerTest, ACursorThatCreepsOnEndsFailedPastTheUsersOneCoreMayHold) {
  Utils::ConfigStore::Instance().Set(PruningBatches::kMaxUsersKey, "5");
  AnswerUsersUntilStopped([](int64_t cursor) {
    const std::string n = std::to_string(cursor);
    return Batch({{"g" + n, "m" + n}}, true, cursor + 1, {1, 1, 5});
  });
  EXPECT_EQ(Run(), 1);
  Utils::ConfigStore::Instance().Clear(PruningBatches::kMaxUsersKey);
  EXPECT_EQ(m_appMgr.RetentionQueries(testing::kKindUsers).size(), 6u);
  EXPECT_EQ(m_web.Calls(KwWebSrvrClient::kPreviewRetention).size(), 5u);
  ASSERT_EQ(m_events.Reports().size(), 1u);
  EXPECT_TRUE(m_log.Contains("lists more than [5] users (INDEXSERVER_RETENTION_MAX_USERS)"));
}

TEST_F(PreviewWorkerTest, AnErrorOfTheOperationEndsTheWorkerWithTheEvent) {
  struct Case {
    const char* name;
    std::function<void(WebServer::RecordingService&)> script;
  } cases[] = {
      {"the call fails",
       [](WebServer::RecordingService& w) {
         w.Fail(KwWebSrvrClient::kPreviewRetention, FXERR(22, "no answer"));
       }},
      {"the reply carries an error code",
       [](WebServer::RecordingService& w) {
         w.Reply(KwWebSrvrClient::kPreviewRetention, Async(3, 8));
       }},
      {"the wait ends with an error code",
       [](WebServer::RecordingService& w) {
         w.Reply(KwWebSrvrClient::kPreviewRetention, Async(0));
         w.Reply(KwWebSrvrClient::kIndexOperationStatus, Async(4, 8));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebServer::RecordingService web;
    Events::RecordingEvents events;
    c.script(web);
    m_appMgr.ReplyKind(testing::kKindUsers, Batch({{"g1", "m1"}}, true, 1, {1, 1, 5}));
    EXPECT_EQ(Run(), 1);
    ASSERT_EQ(events.Reports().size(), 1u);
    EXPECT_EQ(events.Reports()[0].arguments, (std::vector<std::string>{"host1", "m1"}));
  }
}

}  // namespace
}  // namespace I2
