// Requests arrive from outside: whatever message class a request holds, no
// exception leaves a handler of any application class, the parameter stays
// with the caller, and nothing is answered or queued for a request of the
// wrong class. (The pruning handler of the file-system family takes every
// request it is given; its tests are the family's.)

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/idx_app_factory.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_crc32.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/recording_app_manager.h"
#include "held_db_pool_test.h"

namespace I2 {
namespace {

constexpr int64_t kSession = 7001;

// One application type of each class the factory makes.
const unsigned long kAppTypes[] = {137,    200115, 78,     1,      17,    106,
                                   200108, 139,    200118, 200127, 200128};

struct Handler {
  const char* name;
  std::function<CUrError(IdxLuceneApp&, MsgHandlerParam*)> call;
  // The class the handler serves; empty when the handler does not read its
  // request (yet). A message of this class is not foreign to it.
  std::string serves;
  // Whether a request of another class must be refused with 22, and by
  // which application type only (0: by every one).
  bool refusesForeign;
  unsigned long refusingAppType = 0;
};

bool Refuses(const Handler& h, unsigned long appType) {
  return h.refusesForeign && (h.refusingAppType == 0 || h.refusingAppType == appType);
}

// The application that serves live updates and roll-overs itself.
constexpr unsigned long kExchange = 137;

std::vector<Handler> AllHandlers() {
  using P = MsgHandlerParam*;
  using A = IdxLuceneApp&;
  return {
      {"HandlePlayBackReqMsg", [](A a, P p) { return a.HandlePlayBackReqMsg(p); },
       "Indexing::PlayBackReq", true},
      {"HandleBrowseReqMsg", [](A a, P p) { return a.HandleBrowseReqMsg(p); },
       "databrowse::BrowseRequest", true},
      {"HandleDataAgingReqMsg", [](A a, P p) { return a.HandleDataAgingReqMsg(p); },
       "Indexing::AfileTobackupSetGUID", true},
      {"HandleFailJobMsg", [](A a, P p) { return a.HandleFailJobMsg(p); }, "", false},
      {"HandleCompactReqMsg", [](A a, P p) { return a.HandleCompactReqMsg(p); }, "", false},
      {"HandleLockDbReqMsg", [](A a, P p) { return a.HandleLockDbReqMsg(p); }, "", false},
      {"HandleLiveUpdateReq", [](A a, P p) { return a.HandleLiveUpdateReq(p); },
       "Indexing::IdxLiveUpdateReq", true, kExchange},
      {"HandleValidateDbReqMsg", [](A a, P p) { return a.HandleValidateDbReqMsg(p); }, "", false},
      {"ProcessIdxReconstructionReq", [](A a, P p) { return a.ProcessIdxReconstructionReq(p); },
       "Indexing::IdxReconstructionReq", true},
      {"HandleSearchReqMsg", [](A a, P p) { return a.HandleSearchReqMsg(p); },
       "DM2ContentIndexing::KWSearchReq", false},
      {"HandleDataValidationReq", [](A a, P p) { return a.HandleDataValidationReq(p); }, "",
       false},
      {"HandleHardCommitReq", [](A a, P p) { return a.HandleHardCommitReq(p); }, "", false},
      {"HandleRollOverTLogReq", [](A a, P p) { return a.HandleRollOverTLogReq(p); },
       "Indexing::RollOverTLogsISReq", true, kExchange},
  };
}

// Messages no handler serves, and the requests some handler does serve.
std::vector<std::unique_ptr<LxMessageBase>> ForeignCandidates() {
  std::vector<std::unique_ptr<LxMessageBase>> out;
  out.push_back(std::make_unique<App::GenericResp>());
  out.push_back(std::make_unique<Indexing::EndOfLog>());
  out.push_back(std::make_unique<Indexing::StreamInfo>());
  auto playback = std::make_unique<Indexing::PlayBackReq>();
  playback->GetMessage(Indexing::PlayBackReq::kStreamInfo)
      .SetString(Indexing::StreamInfo::kDbGroup, "group1");
  out.push_back(std::move(playback));
  auto recon = std::make_unique<Indexing::IdxReconstructionReq>();
  recon->GetMessage(Indexing::IdxReconstructionReq::kReconstruction)
      .AddToList(Indexing::IdxReconstructionInfo::kSubclients);
  out.push_back(std::move(recon));
  out.push_back(std::make_unique<databrowse::BrowseRequest>());
  out.push_back(std::make_unique<Indexing::IdxLiveUpdateReq>());
  return out;
}

class HandlerRefusalTest : public testing::HeldDbPoolTest {
 protected:
  void SetUp() override {
    HeldDbPoolTest::SetUp();
    ASSERT_FALSE(m_server.OpenSession(kSession).IsError());
  }
  // Calls the handler with param (which the test keeps) and checks that
  // nothing left it: no exception, no reply, no queued work, the parameter
  // still alive.
  CUrError CallAndExpectNothingDone(const Handler& h, IdxLuceneApp& app, MsgHandlerParam* param) {
    const int64_t live = MsgHandlerParam::LiveCount();
    CUrError result;
    try {
      result = h.call(app, param);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception left the handler: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "exception left the handler";
    }
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live);
    EXPECT_TRUE(m_server.SentMessages(kSession).empty());
    EXPECT_EQ(m_log.Count("Starting worker thread for consistency check"), 0u);
    EXPECT_EQ(m_pool->getPendingWorkCount(SerialIdOfName("")), 0u);
    return result;
  }

  CKwNetworkServer m_server;
};

TEST_F(HandlerRefusalTest, ForeignMessagesAreRefusedOrIgnoredByEveryHandler) {
  for (unsigned long appType : kAppTypes) {
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
    ASSERT_NE(app, nullptr) << appType;
    for (const Handler& h : AllHandlers()) {
      for (std::unique_ptr<LxMessageBase>& message : ForeignCandidates()) {
        const std::string className = message->GetClassName();
        if (className == h.serves) continue;
        SCOPED_TRACE(std::to_string(appType) + " " + h.name + " given " + className);
        MsgHandlerParam param(message.release(), kSession, &m_server);
        const CUrError result = CallAndExpectNothingDone(h, *app, &param);
        if (Refuses(h, appType)) {
          ASSERT_TRUE(result.IsError());
          EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
          EXPECT_NE(FXErrorUtil::GetMessage(result).find(className), std::string::npos)
              << FXErrorUtil::GetMessage(result);
        }
      }
    }
  }
}

TEST_F(HandlerRefusalTest, MissingRequestsAreRefusedOrIgnoredByEveryHandler) {
  for (unsigned long appType : kAppTypes) {
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
    ASSERT_NE(app, nullptr) << appType;
    for (const Handler& h : AllHandlers()) {
      SCOPED_TRACE(std::to_string(appType) + " " + h.name);
      MsgHandlerParam empty(nullptr, kSession, &m_server);
      for (MsgHandlerParam* param : {static_cast<MsgHandlerParam*>(nullptr), &empty}) {
        const CUrError result = CallAndExpectNothingDone(h, *app, param);
        // Exchange drops every browse request unanswered, none included.
        const bool noneDropped = param == nullptr && appType == 137 &&
                                 std::string(h.name) == "HandleBrowseReqMsg";
        if (Refuses(h, appType) && !noneDropped) {
          EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
        }
      }
    }
  }
}

// The Exchange pruning handler reads its request before it asks the
// application manager anything.
TEST_F(HandlerRefusalTest, TheExchangePruningHandlerRefusesForeignAndMissingRequests) {
  const Handler pruning{"ProcessIdxPruningRequestMsg",
                        [](IdxLuceneApp& a, MsgHandlerParam* p) {
                          return a.ProcessIdxPruningRequestMsg(p);
                        },
                        "Indexing::IdxPruningReq", true, kExchange};
  AppManager::RecordingAppManager appMgr;
  std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(kExchange));
  for (std::unique_ptr<LxMessageBase>& message : ForeignCandidates()) {
    const std::string className = message->GetClassName();
    SCOPED_TRACE(className);
    MsgHandlerParam param(message.release(), kSession, &m_server);
    const CUrError result = CallAndExpectNothingDone(pruning, *app, &param);
    EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
    EXPECT_NE(FXErrorUtil::GetMessage(result).find(className), std::string::npos);
  }
  MsgHandlerParam empty(nullptr, kSession, &m_server);
  for (MsgHandlerParam* param : {static_cast<MsgHandlerParam*>(nullptr), &empty}) {
    EXPECT_EQ(FXErrorUtil::GetErrNo(CallAndExpectNothingDone(pruning, *app, param)), 22);
  }
  EXPECT_TRUE(appMgr.Requests().empty());
}

TEST_F(HandlerRefusalTest, AChunkCommitWithoutRequestIsAnError) {
  for (unsigned long appType : kAppTypes) {
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
    ASSERT_NE(app, nullptr) << appType;
    EXPECT_TRUE(app->SubmitCommitChunk(static_cast<Indexing::PlayBackReq*>(nullptr)).IsError())
        << appType;
  }
}

}  // namespace
}  // namespace I2
