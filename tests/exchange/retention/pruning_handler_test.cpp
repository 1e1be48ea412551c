// The Exchange pruning handler: the batch size from the registry, the
// retention pass, the preview pass and the administrative pass in turn.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "exchange/idx_exchange_app.h"
#include "exchange/retention/pruning_fixture.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/recording_task_manager.h"

namespace I2 {
namespace {

using testing::ErrorReply;
using testing::Req;
using testing::Resp;
using testing::VirtualClients;

constexpr int64_t kIndexServer = 42;

class PruningHandlerTest : public testing::PruningTest {
 protected:
  // Handles a pruning request for the index server; the parameter stays
  // with the test.
  CUrError Prune() {
    auto* request = new Indexing::IdxPruningReq;
    request->SetInt64(Indexing::IdxPruningReq::kClientId, kIndexServer);
    MsgHandlerParam param(request, 1, nullptr);
    const int64_t live = MsgHandlerParam::LiveCount();
    const CUrError result = m_app.ProcessIdxPruningRequestMsg(&param);
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live);
    return result;
  }

  // The virtual-client query answers the n-th call (from 1) with `failAt`
  // failing and every other call with no virtual client.
  void VirtualClientQueryFailsAt(int failAt) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    Answer(testing::kKindVirtualClients, [calls, failAt](const Req&) {
      return ++*calls == failAt ? ErrorReply(4) : VirtualClients({});
    });
  }

  IdxExchangeApp m_app{137};
  TaskManager::RecordingTaskManager m_tasks;
};

TEST_F(PruningHandlerTest, AFailedRetentionPassIsReturnedAndNothingFollows) {
  VirtualClientQueryFailsAt(1);
  const CUrError err = Prune();
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Failed to fetch the virtual clients req");
  EXPECT_EQ(m_appMgr.RetentionQueries().size(), 1u);
  EXPECT_TRUE(m_web.Calls().empty());
  EXPECT_TRUE(m_tasks.Requests().empty());
  EXPECT_FALSE(m_log.Contains("Exchange Preview retention Worker Threads started."));
  EXPECT_FALSE(m_log.Contains("Exchange index admin Operation Started."));
}

TEST_F(PruningHandlerTest, AFailedPreviewPassStillLeadsToTheAdministrativePassWhoseResultCounts) {
  struct Case {
    const char* name;
    bool adminFails;
    int errNo;
    std::string text;
  } cases[] = {
      {"the administrative pass fails", true, 22, "Failed to fetch the virtual clients"},
      {"only the preview pass fails", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppManager::RecordingAppManager appMgr;
    auto calls = std::make_shared<std::atomic<int>>(0);
    const bool adminFails = c.adminFails;
    // The second query is the preview pass's, the third the administrative one's.
    Answer(testing::kKindVirtualClients, [calls, adminFails](const Req&) {
      const int call = ++*calls;
      return call == 2 || (call == 3 && adminFails) ? ErrorReply(4) : VirtualClients({});
    }, &appMgr);
    m_log.Clear();
    const CUrError err = Prune();
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    if (c.errNo != 0) {
      EXPECT_EQ(FXErrorUtil::GetMessage(err), c.text);
    }
    EXPECT_TRUE(m_log.Contains("Exchange Preview retention Worker Threads completed."));
    // Retention, preview and administrative pass each asked once; the
    // administrative pass with its own flag.
    const auto queries = appMgr.RetentionQueries(testing::kKindVirtualClients);
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_FALSE(queries[1]->Has(Req::kPreviewFlag));
    EXPECT_EQ(queries[2]->GetInt64(Req::kPreviewFlag), 1);
    EXPECT_EQ(testing::IndexServerOf(*queries[2]), kIndexServer);
  }
}

TEST_F(PruningHandlerTest, TheRegistryNumberReplacesTheBatchSizeOnlyWhenNotZero) {
  struct Case {
    const char* setting;  // null: absent
    int32_t expected;
  } cases[] = {{nullptr, 50}, {"0", 50}, {"200", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "absent");
    resetNumOfUsers();
    if (c.setting != nullptr) Set("Stowhost/RetentionUsersBatchCnt", c.setting);
    VirtualClientQueryFailsAt(1);
    Prune();
    EXPECT_EQ(numOfUsers.load(), c.expected);
    EXPECT_TRUE(m_log.Contains("Retention users batch count[" + std::to_string(c.expected) + "]"));
  }
}

}  // namespace
}  // namespace I2
