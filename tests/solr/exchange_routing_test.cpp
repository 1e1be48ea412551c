// Exchange documents routed by the routing state land, after its hard
// commits, where the routing table sends them: a standalone user mailbox
// on the core of its GUID, a standalone journal mailbox on the journal
// core, a SolrCloud user mailbox in the collection on the shard its route
// picks; nothing of a job anywhere else.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/solr_engine_info.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/services/solr_engine.h"
#include "solr/exchange_solr.h"
#include "support/case_process.h"

namespace I2 {
namespace testing {
namespace {

// A mailbox GUID whose core is `core`: the last character settles the sum.
std::string GuidOnCore(int core) {
  std::string guid = UniqueGuid();
  int sum = 0;
  SolrEngineInfo::getCoreId(guid, sum);
  // '0' is a multiple of 8, so '0' + k adds k to the sum modulo 8.
  guid += static_cast<char>('0' + (core - sum + 8) % 8);
  int landed = -1;
  SolrEngineInfo::getCoreId(guid, landed);
  EXPECT_EQ(landed, core) << guid;
  return guid;
}

// One mailbox item to send: its mailbox and its document id.
struct Item {
  std::string mailbox;
  std::string id;
};

// A routing state with a client of its own on `node`, sending documents as
// the Exchange application does: route, make, fill, submit.
class Router {
 public:
  Router(const std::string& node, SolrType type, App::ExchangeMonosweepBackupsetType setType,
         const std::string& collection)
      : m_type(type) {
    m_info.setSolrType(type);
    m_info.setBackupSetType(setType);
    m_info.setCollectionName(collection);
    SolrEngine* engine = m_info.getSolrEngine(true);
    const bool cloud = type != SOLR_STANDALONE;
    EXPECT_EQ(engine->Init("127.0.0.1", PortOf(node), 50, false, nullptr, 0, cloud), 0);
  }

  // Routes and submits one document of `job`; the core it was routed to
  // joins the commit bitmap as the application's database records it.
  void Send(const Item& item, int64_t job) {
    ASSERT_FALSE(m_info.setUpdateHandler(item.mailbox, false).IsError()) << item.id;
    if (m_info.getCoreId() >= 0) m_bitMap |= 1 << m_info.getCoreId();
    SolrEngine* engine = m_info.getSolrEngine(false);
    SolrXmlDocument* doc = engine->CreateDocument(item.id.c_str(), SolrEngine::DOC_BY_ID, false);
    ASSERT_NE(doc, nullptr);
    IdxExchangeFieldMapping* fields = IdxExchangeFieldMapping::Instance(m_type);
    ASSERT_FALSE(fields->AddStringElement(doc, IDX_EX_PARENTGUID, item.mailbox, true).IsError());
    ASSERT_FALSE(fields->AddIntegerElement(doc, IDX_EX_CLIENTID, 2).IsError());
    ASSERT_FALSE(fields->AddInt64StringElement(doc, IDX_EX_JOBID, job, SKIP_NEVER).IsError());
    ASSERT_TRUE(engine->SubmitDocument(doc, false, false)) << item.id;
  }

  // What the job commit does: send what is held, then hard-commit; a
  // commit that went through starts the bitmap anew.
  CUrError Commit() {
    CUrError err = m_info.flushDocuments("job commit");
    if (err.IsError()) return err;
    m_info.setCoreIdBitMap(m_bitMap);
    err = m_info.submitCommitRequest();
    if (!err.IsError()) m_bitMap = 0;
    return err;
  }

  std::string FieldName(IDX_EXCHANGE_FIELD field) const {
    return IdxExchangeFieldMapping::Instance(m_type)->getFieldName(field);
  }
  std::string JobQuery(int64_t job) const {
    return FieldName(IDX_EX_JOBID) + ":" + std::to_string(job);
  }

 private:
  SolrType m_type;
  SolrEngineInfo m_info;
  int m_bitMap = 0;
};

TEST_F(ExchangeStandaloneTest, UserMailboxDocumentsLandOnTheCoreOfTheirMailbox) {
  const int64_t job = UniqueNumber();
  // Cores 0, 2, 5 and 7, visited out of order and more than once, so each
  // change of core sends what was held for the old one.
  const std::vector<int> coreOrder = {5, 5, 0, 7, 5, 2, 0, 7};
  std::map<int, std::string> mailboxes;
  for (int core : coreOrder) {
    if (mailboxes.count(core) == 0) mailboxes[core] = GuidOnCore(core);
  }
  Router router(s_node->node(), SOLR_STANDALONE, App::EXCHANGE_USER_MAILBOX, "");
  std::map<std::string, std::set<std::string>> expected;
  for (size_t i = 0; i < coreOrder.size(); ++i) {
    const Item item{mailboxes[coreOrder[i]], UniqueGuid()};
    router.Send(item, job);
    expected[UserCore(coreOrder[i])].insert(item.id);
  }
  const CUrError committed = router.Commit();
  ASSERT_FALSE(committed.IsError()) << committed.AsString();
  ExpectPlacement(router.JobQuery(job), expected);
}

// After a commit of cores up to 6 a document of core 7 still lands on core
// 7, and the next commit commits it there.
TEST_F(ExchangeStandaloneTest, ADocumentAfterACommitLandsOnTheCoreOfItsMailbox) {
  const int64_t job = UniqueNumber();
  Router router(s_node->node(), SOLR_STANDALONE, App::EXCHANGE_USER_MAILBOX, "");
  const Item first{GuidOnCore(6), UniqueGuid()};
  const Item second{GuidOnCore(7), UniqueGuid()};
  router.Send(first, job);
  const CUrError committed = router.Commit();
  ASSERT_FALSE(committed.IsError()) << committed.AsString();
  router.Send(second, job);
  const CUrError again = router.Commit();
  ASSERT_FALSE(again.IsError()) << again.AsString();
  ExpectPlacement(router.JobQuery(job), {{UserCore(6), {first.id}}, {UserCore(7), {second.id}}});
}

TEST_F(ExchangeStandaloneTest, JournalDocumentsLandOnTheJournalCore) {
  const int64_t job = UniqueNumber();
  // Mailboxes whose GUIDs would pick different user cores: a journal
  // database has one core whatever the mailbox.
  Router router(s_node->node(), SOLR_STANDALONE, App::EXCHANGE_JOURNAL_MAILBOX, kJournalCore);
  std::map<std::string, std::set<std::string>> expected;
  for (int core : {1, 6, 1}) {
    const Item item{GuidOnCore(core), UniqueGuid()};
    router.Send(item, job);
    expected[kJournalCore].insert(item.id);
  }
  const CUrError committed = router.Commit();
  ASSERT_FALSE(committed.IsError()) << committed.AsString();
  ExpectPlacement(router.JobQuery(job), expected);
}

TEST_F(ExchangeCloudTest, UserMailboxDocumentsLandInTheCollectionOnTheShardOfTheirRoute) {
  const int64_t job = UniqueNumber();
  Router router(solr().nodes()[0], SOLR_CLOUD, App::EXCHANGE_USER_MAILBOX, kExchangeCollection);
  std::map<std::string, std::set<std::string>> byMailbox;
  std::set<std::string> all;
  // Documents of a mailbox carry its GUID and "!" in front, lower case.
  const std::vector<std::string> mailboxes = {UniqueGuid(), UniqueGuid(), UniqueGuid()};
  for (int round = 0; round < 3; ++round) {
    for (const std::string& mailbox : mailboxes) {
      const Item item{mailbox, mailbox + "!" + UniqueGuid()};
      router.Send(item, job);
      byMailbox[mailbox].insert(item.id);
      all.insert(item.id);
    }
  }
  const CUrError committed = router.Commit();
  ASSERT_FALSE(committed.IsError()) << committed.AsString();

  const std::string query = router.JobQuery(job);
  EXPECT_EQ(IdsOf(Select(CollectionUrl(), query, "contentid")), all);
  const std::set<std::string> shard1 = IdsOnShard("shard1", query);
  const std::set<std::string> shard2 = IdsOnShard("shard2", query);
  for (const auto& [mailbox, ids] : byMailbox) {
    // A select routed by the mailbox finds them all, and they all sit on
    // one shard.
    const std::string ofMailbox = query + " AND " + router.FieldName(IDX_EX_PARENTGUID) + ":\"" +
                                  mailbox + "\"";
    EXPECT_EQ(IdsOf(Select(CollectionUrl(), ofMailbox, "contentid", mailbox + "!")), ids)
        << mailbox;
    std::set<std::string> on1, on2;
    for (const std::string& id : ids) (shard1.count(id) ? on1 : on2).insert(id);
    EXPECT_TRUE(on1.empty() || on2.empty()) << mailbox;
    for (const std::string& id : ids) EXPECT_NE(shard1.count(id), shard2.count(id)) << id;
  }
}

// The handler setting is read once per process: the case runs in a process
// of its own.
TEST_F(ExchangeCloudTest, WithTheCollectionHandlerSetTo0UserMailboxDocumentsLandInTheCollection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([&] {
                Utils::ConfigStore::Instance().Set(
                    CONFIGID_INDEXSERVER_SOLR_CLOUD_USERMBX_COLLECTION_UPDATE_HANDLER, "0");
                const int64_t job = UniqueNumber();
                Router router(solr().nodes()[0], SOLR_CLOUD, App::EXCHANGE_USER_MAILBOX,
                              kExchangeCollection);
                const std::string mailbox = UniqueGuid();
                std::set<std::string> sent;
                for (int n = 0; n < 3; ++n) {
                  const Item item{mailbox, mailbox + "!" + UniqueGuid()};
                  router.Send(item, job);
                  sent.insert(item.id);
                }
                const CUrError committed = router.Commit();
                if (committed.IsError()) return "commit: " + committed.AsString();
                const std::set<std::string> found =
                    IdsOf(Select(CollectionUrl(), router.JobQuery(job), "contentid"));
                return found == sent ? std::string()
                                     : "found " + std::to_string(found.size()) + " of 3";
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace testing
}  // namespace I2
