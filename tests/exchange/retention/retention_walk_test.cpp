// The walk of the retention configuration down to one work item per core,
// the passes around it, and the configuration query.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/idx_exchange_app.h"
#include "exchange/retention/pruning_fixture.h"
#include "platform/runtime/kw_thread_pool.h"
#include "support/address_space_limit.h"
#include "support/case_process.h"

namespace I2 {
namespace {

using KwEntities::GenericEntity;
using testing::Cores;
using testing::ErrorReply;
using testing::IndexServerOf;
using testing::Policies;
using testing::PolicyOf;
using testing::Req;
using testing::Resp;
using testing::SubclientOf;
using testing::Subclients;
using testing::VirtualClientOf;
using testing::VirtualClients;

constexpr int32_t kIndexServer = 42;

struct Queued {
  TP_ThreadBody body;
  IdxPruningRetentionInfo item;
};

class RetentionWalkTest : public testing::PruningTest {
 protected:
  // Two virtual clients: vc1 with subclient 11 (policy p1), vc2 with
  // subclients 21 (p2) and 22 (p1 and p3). p1 is on core 5, p2 on cores 6
  // and 7, p3 on core 5 as well. `policyKind` is the kind that lists the
  // policies of the pass.
  void ScriptTwoVirtualClients(int policyKind, AppManager::RecordingAppManager& appMgr) {
    appMgr.ReplyKind(testing::kKindVirtualClients, VirtualClients({{1, "vc1"}, {2, "vc2"}}));
    Answer(testing::kKindSubclients, [](const Req& req) {
      return VirtualClientOf(req) == 1 ? Subclients({11}) : Subclients({21, 22});
    }, &appMgr);
    Answer(policyKind, [](const Req& req) {
      const std::map<int64_t, Resp> bySubclient = {
          {11, Policies({{100, "p1"}})},
          {21, Policies({{200, "p2"}})},
          {22, Policies({{100, "p1"}, {300, "p3"}})}};
      return bySubclient.at(SubclientOf(req));
    }, &appMgr);
    Answer(testing::kKindCores, [](const Req& req) {
      return PolicyOf(req) == 200 ? Cores({6, 7}) : Cores({5});
    }, &appMgr);
  }

  CUrError Walk(RetentionType type, KwThreadPool& pool) {
    Req req;
    Resp virtualClients;
    req.GetMessage(Req::kIndexServerClient).SetInt64(GenericEntity::kClientId, kIndexServer);
    EXPECT_FALSE(IdxExchangeApp::getListOfVirtualClients(req, virtualClients).IsError());
    return WalkRetentionConfiguration(kIndexServer, type, virtualClients, pool, m_logger);
  }

  // The items queued under the core, taken out of the pool.
  std::vector<Queued> Take(KwThreadPool& pool, TP_SerialID coreId) {
    std::list<KwQueuedWork> taken;
    pool.forceDiscardQueuedWorkers(coreId, taken);
    std::vector<Queued> out;
    for (const KwQueuedWork& work : taken) {
      std::unique_ptr<IdxPruningRetentionInfo> item(
          static_cast<IdxPruningRetentionInfo*>(work.item));
      out.push_back({work.body, *item});
    }
    return out;
  }

  Utils::DbgLogger m_logger;
};

TEST_F(RetentionWalkTest, EveryCoreOfEveryPolicyIsQueuedUnderItsCoreIdWithThePassBody) {
  struct Pass {
    RetentionType type;
    int policyKind;
    TP_ThreadBody body;
  } passes[] = {
      {RETENTION_TYPE_PRUNING, testing::kKindPolicies, &IdxExchangeApp::IdxPruningWorkerThread},
      {RETENTION_TYPE_PREVIEW, testing::kKindArchivingPolicies,
       &IdxExchangeApp::IdxPruningPreviewWorkerThread},
  };
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.type);
    AppManager::RecordingAppManager appMgr;  // records of this pass alone
    ScriptTwoVirtualClients(pass.policyKind, appMgr);
    KwThreadPool pool("walk", 2);
    pool.Hold();
    ASSERT_FALSE(Walk(pass.type, pool).IsError());

    // Core 5 holds p1 of vc1, then p1 and p3 of vc2: one after the other.
    const std::vector<Queued> core5 = Take(pool, 5);
    ASSERT_EQ(core5.size(), 3u);
    const struct {
      int32_t vc;
      const char* vcName;
      int32_t subclient;
      int32_t policy;
      const char* policyName;
    } expected5[] = {{1, "vc1", 11, 100, "p1"}, {2, "vc2", 22, 100, "p1"}, {2, "vc2", 22, 300, "p3"}};
    for (size_t i = 0; i < core5.size(); ++i) {
      const IdxPruningRetentionInfo& item = core5[i].item;
      EXPECT_EQ(core5[i].body, pass.body);
      EXPECT_EQ(item.indexServerClientId, kIndexServer);
      EXPECT_EQ(item.virtualClientId, expected5[i].vc);
      EXPECT_EQ(item.virtualClientName, expected5[i].vcName);
      EXPECT_EQ(item.subclientId, expected5[i].subclient);
      EXPECT_EQ(item.policyId, expected5[i].policy);
      EXPECT_EQ(item.policyName, expected5[i].policyName);
      EXPECT_EQ(item.coreId, 5);
    }
    for (TP_SerialID core : {6, 7}) {
      const std::vector<Queued> items = Take(pool, core);
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0].item.policyName, "p2");
      EXPECT_EQ(items[0].item.coreId, core);
    }
    // The policy query of the pass was asked with the identity of the walk.
    EXPECT_TRUE(appMgr.RetentionQueries(pass.policyKind == testing::kKindPolicies
                                              ? testing::kKindArchivingPolicies
                                              : testing::kKindPolicies)
                    .empty());
    const auto coreQueries = appMgr.RetentionQueries(testing::kKindCores);
    ASSERT_EQ(coreQueries.size(), 4u);
    EXPECT_EQ(IndexServerOf(*coreQueries[3]), kIndexServer);
    EXPECT_EQ(VirtualClientOf(*coreQueries[3]), 2);
    EXPECT_EQ(SubclientOf(*coreQueries[3]), 22);
    EXPECT_EQ(PolicyOf(*coreQueries[3]), 300);
  }
}

TEST_F(RetentionWalkTest, AWalkWithNothingToQueueSucceeds) {
  struct Case {
    const char* name;
    Resp virtualClients;
    std::vector<int64_t> cores;
    bool refuse;
    std::vector<std::string> logged;
  } cases[] = {
      {"no virtual clients", VirtualClients({}), {5}, false, {}},
      {"an empty core list", VirtualClients({{1, "vc1"}}), {}, false,
       {"Total cores[0] for virtualClient[vc1], policy[p1]"}},
      {"refused cores", VirtualClients({{1, "vc1"}}), {5, 6}, true,
       {"Failed to handle the exchange pruning request to thread pool for coreId[5]pseudo "
        "client[vc1], policy[p1]",
        "Failed to handle the exchange pruning request to thread pool for coreId[6]pseudo "
        "client[vc1], policy[p1]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    m_appMgr.ReplyKind(testing::kKindVirtualClients, c.virtualClients);
    m_appMgr.ReplyKind(testing::kKindSubclients, Subclients({11}));
    m_appMgr.ReplyKind(testing::kKindPolicies, Policies({{100, "p1"}}));
    m_appMgr.ReplyKind(testing::kKindCores, Cores(c.cores));
    KwThreadPool pool("walk", 1);
    pool.Hold();
    pool.SetRefuseWork(c.refuse);
    EXPECT_FALSE(Walk(RETENTION_TYPE_PRUNING, pool).IsError());
    for (TP_SerialID core : {5, 6}) EXPECT_EQ(pool.getPendingWorkCount(core), 0u);
    for (const std::string& line : c.logged) EXPECT_TRUE(m_log.Contains(line)) << line;
  }
}

TEST_F(RetentionWalkTest, AFailedQueryStopsTheWalkWithTheStepsOwnError) {
  struct Case {
    int failingKind;
    std::string text;
  } cases[] = {
      {testing::kKindSubclients, "Failed to get subclient list for pseudo client[vc1]"},
      {testing::kKindPolicies, "Failed to fetch the retention policy for pseudo client[vc1]"},
      {testing::kKindCores, "Failed to fetch the userInfo for pseudo client[vc1], policy[p1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AppManager::RecordingAppManager appMgr;
    m_log.Clear();
    appMgr.ReplyKind(testing::kKindVirtualClients, VirtualClients({{1, "vc1"}, {2, "vc2"}}));
    appMgr.ReplyKind(testing::kKindSubclients, Subclients({11}));
    appMgr.ReplyKind(testing::kKindPolicies, Policies({{100, "p1"}}));
    appMgr.ReplyKind(testing::kKindCores, Cores({5}));
    appMgr.ReplyKind(c.failingKind, ErrorReply(5));
    KwThreadPool pool("walk", 1);
    pool.Hold();
    const CUrError err = Walk(RETENTION_TYPE_PRUNING, pool);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    EXPECT_EQ(FXErrorUtil::GetMessage(err), c.text);
    // The query's own error reaches the log only.
    EXPECT_TRUE(m_log.Contains("ErrorCode[5]"));
    for (const auto& query : appMgr.RetentionQueries()) EXPECT_NE(VirtualClientOf(*query), 2);
    Take(pool, 5);
  }
}

TEST_F(RetentionWalkTest, TheQueryFailsOnEveryKindOfBadAnswer) {
  struct Case {
    const char* name;
    std::function<void(AppManager::RecordingAppManager&)> script;
    int errNo;
    std::string text;
  } cases[] = {
      {"an error code in the reply",
       [](AppManager::RecordingAppManager& a) { a.ReplyKind(testing::kKindCores, ErrorReply(5)); },
       22,
       "Error Returned in app mgr GetExchangeIdxRetentionInfoResp respose indexServer "
       "ClientID[42].ErrorCode[5]"},
      {"the stored procedure fails",
       [](AppManager::RecordingAppManager& a) {
         a.HandleKind(testing::kKindCores, [](const Req&, Resp&) { return 3; });
       },
       1001, "executeStoredProcedure failed for the GetExchangeIdxRetentionInfoReq["},
      {"an unreadable reply",
       [](AppManager::RecordingAppManager& a) { a.OutputKind(testing::kKindCores, "<nonsense"); },
       1001, "failed to unserialize the GetExchangeIdxRetentionInfoResp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppManager::RecordingAppManager appMgr;
    c.script(appMgr);
    Req req;
    Resp resp;
    req.GetMessage(Req::kIndexServerClient).SetInt64(GenericEntity::kClientId, kIndexServer);
    const CUrError err = IdxExchangeApp::getListOfCores(req, resp);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    EXPECT_EQ(FXErrorUtil::GetMessage(err).find(c.text), 0u) << FXErrorUtil::GetMessage(err);
  }
  EXPECT_TRUE(m_log.Contains("Error Returned in app mgr GetExchangeIdxRetentionInfoResp respose "
                             "indexserver ClientID[42].ErrorCode[5]"));
}

TEST_F(RetentionWalkTest, EachWrapperAsksItsKind) {
  using Wrapper = CUrError (*)(Req&, Resp&);
  const std::pair<Wrapper, int> wrappers[] = {
      {&IdxExchangeApp::getListOfVirtualClients, 0},
      {&IdxExchangeApp::getListOfRetentionPolicies, 1},
      {&IdxExchangeApp::getListOfCores, 2},
      {&IdxExchangeApp::getUserMbxInfo, 3},
      {&IdxExchangeApp::getWebServerURL, 4},
      {&IdxExchangeApp::getListOfSubclients, 5},
      {&IdxExchangeApp::getListOfArchivingJournalPolicies, 6},
  };
  for (const auto& wrapper : wrappers) {
    Req req;
    Resp resp;
    ASSERT_FALSE(wrapper.first(req, resp).IsError());
  }
  const auto queries = m_appMgr.RetentionQueries();
  ASSERT_EQ(queries.size(), 7u);
  for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(queries[kind]->GetInt64(Req::kKind), kind);
}

// At the highest debug level, the log of the application manager's reply
// holds neither its credential nor the login of its web server's URL.
TEST_F(RetentionWalkTest, TheReplysCredentialIsMaskedInTheLog) {
  const ScopedDebugLevel highest(8);
  const struct {
    const char* url;
    const char* secret;  // what no line may hold; empty: none
    const char* shown;   // what the reply's line holds of the URL
  } cases[] = {
      {"http://web/", "", "http://web/"},
      {"http://usr:PW-51ec@web:81/SearchSvc", "PW-51ec", "@web:81/SearchSvc"},
      {"https://svc%40corp:PW-9a2%3Ax@web/SearchSvc", "PW-9a2", "@web/SearchSvc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    m_log.Clear();
    Resp users;
    users.SetString(Resp::kRequestOption, "tok-7f3a9c");
    users.SetString(Resp::kWebServerUrl, c.url);
    m_appMgr.ReplyKind(testing::kKindUsers, users);
    Req req;
    Resp resp;
    ASSERT_FALSE(IdxExchangeApp::getUserMbxInfo(req, resp).IsError());
    EXPECT_EQ(resp.GetString(Resp::kRequestOption), "tok-7f3a9c");
    EXPECT_EQ(resp.GetString(Resp::kWebServerUrl), c.url);
    EXPECT_FALSE(m_log.Contains("tok-7f3a9c"));
    if (*c.secret != '\0') {
      EXPECT_FALSE(m_log.Contains(c.secret));
    }
    bool outputLogged = false;
    for (const EvLogLine& line : m_log.Lines()) {
      if (line.text.find("queryAppMgrForConfiguration output [") != 0) continue;
      outputLogged = true;
      EXPECT_NE(line.text.find("****"), std::string::npos);
      EXPECT_NE(line.text.find(c.shown), std::string::npos);
    }
    EXPECT_TRUE(outputLogged);
  }
}

TEST_F(RetentionWalkTest, TheWebServerUrlComesFromTheGatewayOrTheApplicationManager) {
  Resp url;
  url.SetString(Resp::kWebServerUrl, "http://web/");
  struct Case {
    const char* name;
    const char* gateway;
    bool queryFails;
    std::string expected;
    size_t queries;
  } cases[] = {
      {"a local gateway", "http://gateway:81", false, "http://gateway:81", 0},
      {"the application manager", "", false, "http://web/", 1},
      {"a failed query", "", true, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppManager::RecordingAppManager appMgr;
    appMgr.ReplyKind(testing::kKindUrl, c.queryFails ? ErrorReply(2) : url);
    Set("INDEXSERVER_LOCAL_INDEX_GATEWAY_URL", c.gateway);
    EXPECT_EQ(IdxExchangeApp::getWebServerURL(kIndexServer), c.expected);
    const auto queries = appMgr.RetentionQueries(testing::kKindUrl);
    ASSERT_EQ(queries.size(), c.queries);
    if (!queries.empty()) {
      EXPECT_EQ(IndexServerOf(*queries[0]), kIndexServer);
    }
  }
}

// ---- the pass ----

class RetentionPassTest : public testing::PruningTest {
 protected:
  std::unique_ptr<IdxExchangeApp> m_app = std::make_unique<IdxExchangeApp>(137);
};

TEST_F(RetentionPassTest, APassFailsBeforeItsPoolWithoutVirtualClientsOrThreads) {
  struct Case {
    const char* name;
    bool queryFails;
    const char* threads;
    std::string text;
  } cases[] = {
      {"no virtual clients answered", true, "1", "Failed to fetch the virtual clients req"},
      {"no thread for the pool", false, "0", "Failed to initialize the IdxPruningThread pool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_appMgr.ReplyKind(testing::kKindVirtualClients,
                       c.queryFails ? ErrorReply(1) : VirtualClients({{1, "vc1"}}));
    Set("INDEXSERVER_LUCENE_RETENTION_THREADPOOL_SIZE", c.threads);
    const CUrError err = m_app->ProcessRetentionTye(kIndexServer, RETENTION_TYPE_PRUNING);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    EXPECT_EQ(FXErrorUtil::GetMessage(err), c.text);
    EXPECT_TRUE(m_log.Contains(c.text));
    EXPECT_TRUE(m_appMgr.RetentionQueries(testing::kKindSubclients).empty());
  }
}

// A system that lets the pool start only some of its threads fails the
// pass as a pool that starts none does. Run afresh in a process of its own,
// whose address space has room for one more thread's stack and a half.
TEST_F(RetentionPassTest, APassWhosePoolCannotStartItsThreadsFailsWithThePoolsError) {
  if (!testing::AddressSpaceLimitWorks()) GTEST_SKIP() << "the sanitizer owns the address space";
  m_appMgr.ReplyKind(testing::kKindVirtualClients, VirtualClients({{1, "vc1"}}));
  // More than the stacks of ended threads kept for reuse.
  Set("INDEXSERVER_LUCENE_RETENTION_THREADPOOL_SIZE", "64");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([this] {
                CUrError err;
                {
                  const size_t stack = testing::DefaultThreadStackBytes();
                  testing::AddressSpaceRoom room(stack + stack / 2);
                  if (!room.ok()) return std::string("cannot limit the address space");
                  err = m_app->ProcessRetentionTye(kIndexServer, RETENTION_TYPE_PRUNING);
                }
                EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
                EXPECT_EQ(FXErrorUtil::GetMessage(err),
                          "Failed to initialize the IdxPruningThread pool");
                EXPECT_TRUE(m_log.Contains("could start only"));
                EXPECT_TRUE(m_appMgr.RetentionQueries(testing::kKindSubclients).empty());
                return std::string();
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(RetentionPassTest, APassWithoutVirtualClientsWaitsAndSucceeds) {
  m_appMgr.ReplyKind(testing::kKindVirtualClients, VirtualClients({}));
  EXPECT_FALSE(m_app->ProcessRetentionTye(kIndexServer, RETENTION_TYPE_PREVIEW).IsError());
  EXPECT_TRUE(m_log.Contains("Waiting For Exchange IdxRetention Worker Threads to complete"));
  EXPECT_TRUE(m_log.Contains("Total pseduo clients [0]"));
}

// A walk that fails after it queued items returns at once, and by then no
// worker runs any more: every queued item either ran or was destroyed
// unrun (the sanitizer build checks that none leaked or ran late).
TEST_F(RetentionPassTest, AFailedWalkLeavesNoWorkerRunningAndNoItemBehind) {
  m_appMgr.ReplyKind(testing::kKindVirtualClients, VirtualClients({{1, "vc1"}, {2, "vc2"}}));
  m_appMgr.ReplyKind(testing::kKindPolicies, Policies({{100, "p1"}}));
  m_appMgr.ReplyKind(testing::kKindCores, Cores({1, 2, 3}));
  std::mutex mutex;
  std::condition_variable changed;
  bool walkFailing = false;
  int running = 0;
  std::atomic<int> started{0};
  Answer(testing::kKindSubclients, [&](const Req& req) {
    if (VirtualClientOf(req) == 1) return Subclients({11});
    // Fails only once a worker runs, with the other items queued behind it.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return started.load() > 0; });
    walkFailing = true;
    changed.notify_all();
    return ErrorReply(9);
  });
  // The first worker holds its batch until the walk is failing.
  m_appMgr.HandleKind(testing::kKindUsers, [&](const Req&, Resp& resp) {
    std::unique_lock<std::mutex> lock(mutex);
    ++started;
    ++running;
    changed.notify_all();
    changed.wait(lock, [&] { return walkFailing; });
    --running;
    resp.SetString(Resp::kWebServerUrl, "http://web/");
    return 0;
  });
  Set("INDEXSERVER_LUCENE_RETENTION_THREADPOOL_SIZE", "1");
  const CUrError err = m_app->ProcessRetentionTye(kIndexServer, RETENTION_TYPE_PRUNING);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Failed to get subclient list for pseudo client[vc2]");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(running, 0);
  EXPECT_GE(started.load(), 1);
  EXPECT_LE(started.load(), 3);
  EXPECT_EQ(static_cast<int>(m_appMgr.RetentionQueries(testing::kKindUsers).size()),
            started.load());
  EXPECT_FALSE(m_log.Contains("Waiting For Exchange IdxRetention Worker Threads to complete"));
}

}  // namespace
}  // namespace I2
