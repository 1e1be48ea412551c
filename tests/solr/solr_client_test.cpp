// The Solr client against the local Solr: documents by query change
// exactly the documents their query selects, once committed; a routed
// document reaches its shard; and what Solr refuses is a failure carrying
// Solr's own message, with nothing counted as done.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/services/solr_engine.h"
#include "solr/local_solr.h"

namespace I2 {
namespace testing {
namespace {

// The tests set this in a store that the whole process shares, so TearDown clears it.
constexpr const char* kRowsKey = "INDEXSERVER_SOLR_SELECT_ROWS";

// The collections are shared with other tests, so each test marks its documents with an
// application GUID of its own and limits its queries to it. Changes take three steps:
// SubmitDocument with a document, SubmitDocument with null and true to send what is pending, and
// CommitChunk to make it visible.
class SolrClientOnSolrTest : public SolrTest {
 protected:
  void SetUp() override {
    SolrTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function only, so it has to be
    // asked for here.
    if (IsSkipped() || HasFatalFailure()) return;
    m_app = UniqueGuid();
    m_prefix = UniqueGuid() + "-";
  }
  void TearDown() override { Utils::ConfigStore::Instance().Clear(kRowsKey); }

  // Reads m_collection at each call, so a test that wants another collection sets it before its
  // first Url().
  std::string Url() const { return solr().CollectionUrl(m_collection); }
  std::unique_ptr<SolrEngine> Engine(const std::string& collectionUrl) const {
    auto engine = std::make_unique<SolrEngine>(1);
    // Not an ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(engine->InitForUrl(collectionUrl, 50, false, nullptr, 0, true), 0);
    engine->SetUrlExtension("update");
    return engine;
  }
  // The status starts at 0, so a document that was marked can be told from one left alone.
  Fields Doc(const std::string& id, int jobId) const {
    return Fields{{"contentid", id}, {"ApplicationGUID", m_app},
                  {"JobId", std::to_string(jobId)}, {"ContentIndexingStatus", "0"}};
  }
  // Marks the documents `query` selects as content-indexed.
  static void MarkByQuery(SolrEngine& engine, const std::string& query, const std::string& route) {
    // No id is given, because the query picks the documents.
    SolrXmlDocument* doc = engine.CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false);
    ASSERT_NE(doc, nullptr);
    doc->AddAtomicQuery(query.c_str(), route, false);
    doc->SetAtomicUpdate(true);
    ASSERT_TRUE(doc->AddIntegerField("ContentIndexingStatus", 1));
    // True here does not mean that Solr took the change: the refusal test gets true at this step
    // as well.
    ASSERT_TRUE(engine.SubmitDocument(doc, false, false));
  }
  uint64_t Marked() const {
    return Count(Url(), "ApplicationGUID:" + m_app + " AND ContentIndexingStatus:1");
  }

  std::string m_app;
  std::string m_prefix;
  const char* m_collection = kFsIndex;
};

TEST_F(SolrClientOnSolrTest, ByQueryChangesExactlyTheMatchesPageByPageOnceCommitted) {
  // The test checks that changes stay hidden before its own commit; a commit by another test in a
  // shared collection would show them early.
  m_collection = kFsIndexOwnCommits;
  Utils::ConfigStore::Instance().Set(kRowsKey, "2");  // five matches: three select pages
  std::vector<Fields> docs;
  for (int i = 0; i < 5; ++i) docs.push_back(Doc(m_prefix + "m" + std::to_string(i), 7));
  // Same application but another job: the query has to leave these two alone.
  for (int i = 0; i < 2; ++i) docs.push_back(Doc(m_prefix + "o" + std::to_string(i), 8));
  ASSERT_TRUE(AddDocuments(Url(), docs));

  auto engine = Engine(Url());
  MarkByQuery(*engine, "ApplicationGUID:" + m_app + " AND JobId:7", "");
  ASSERT_TRUE(engine->SubmitDocument(nullptr, true, false));
  EXPECT_EQ(Marked(), 0u) << "not visible before a commit";
  ASSERT_TRUE(engine->CommitChunk(false));
  EXPECT_EQ(Marked(), 5u);
  EXPECT_EQ(Count(Url(), "ApplicationGUID:" + m_app + " AND JobId:8 AND ContentIndexingStatus:0"),
            2u);
  EXPECT_EQ(Count(Url(), "ApplicationGUID:" + m_app + " AND JobId:7"), 5u)
      << "the atomic update keeps the fields it does not name";
}

TEST_F(SolrClientOnSolrTest, ARoutedQueryReachesOnlyItsShard) {
  const std::string route = "31";
  const std::string other = RouteOnAnotherShard(Url(), route, m_prefix + "probe");
  ASSERT_FALSE(other.empty());
  // All three match the query by application, so only the route can keep "c" unmarked.
  ASSERT_TRUE(AddDocuments(Url(), {Doc(route + "!" + m_prefix + "a", 7),
                                   Doc(route + "!" + m_prefix + "b", 7),
                                   Doc(other + "!" + m_prefix + "c", 7)}));
  auto engine = Engine(Url());
  // The route takes the key with its "!", while RouteOnAnotherShard takes it bare.
  MarkByQuery(*engine, "ApplicationGUID:" + m_app, route + "!");
  ASSERT_TRUE(engine->SubmitDocument(nullptr, true, false));
  ASSERT_TRUE(engine->CommitChunk(false));
  // Selected without a route, so a marked "c" on the other shard would show up.
  const auto marked = Select(Url(), "ApplicationGUID:" + m_app + " AND ContentIndexingStatus:1",
                             "contentid");
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(marked[0]["contentid"], route + "!" + m_prefix + "a");
  EXPECT_EQ(marked[1]["contentid"], route + "!" + m_prefix + "b");
}

TEST_F(SolrClientOnSolrTest, RefusalsAreFailuresWithSolrsMessageAndNothingIsDone) {
  // Gives the by-query update a document to match, and is counted at the end to show that it was
  // not changed.
  ASSERT_TRUE(AddDocuments(Url(), {Doc(m_prefix + "kept", 7)}));
  struct Case {
    const char* what;
    std::string collectionUrl;
    bool byQuery;
    // The field to write for a document by id, or the query for one by query, which always writes
    // NoSuchField.
    std::string fieldOrQuery;
    const char* message;  // in the client's log line
  };
  const Case cases[] = {
      {"unknown field", Url(), false, "NoSuchField", "unknown field 'NoSuchField'"},
      {"unknown field by query", Url(), true, "ApplicationGUID:" + m_app, "NoSuchField"},
      {"bad query", Url(), true, "JobId:(", "Cannot parse 'JobId:('"},
      {"missing collection", solr().CollectionUrl("no_such_collection"), false, "JobId",
       "HTTP [404]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New for each case, so a message logged by an earlier case cannot satisfy a later one.
    EvDebugCapture log;
    auto engine = Engine(c.collectionUrl);
    SolrXmlDocument* doc = c.byQuery
                               ? engine->CreateDocument(nullptr, SolrEngine::DOC_BY_QUERY, false)
                               : engine->CreateDocument((m_prefix + "new").c_str(),
                                                        SolrEngine::DOC_BY_ID, false);
    ASSERT_NE(doc, nullptr);
    if (c.byQuery) {
      doc->AddAtomicQuery(c.fieldOrQuery.c_str(), "", false);
      doc->SetAtomicUpdate(true);
      ASSERT_TRUE(doc->AddIntegerField("NoSuchField", 1));
    } else {
      ASSERT_TRUE(doc->AddIntegerField(c.fieldOrQuery.c_str(), 1));
    }
    ASSERT_TRUE(engine->SubmitDocument(doc, false, false));
    EXPECT_FALSE(engine->SubmitDocument(nullptr, true, false));
    // The refused document is dropped, not kept for another try.
    EXPECT_EQ(engine->PendingCount(), 0u);
    EXPECT_TRUE(log.Contains(c.message)) << "no line holds: " << c.message;
    // Only the missing collection makes the commit fail too.
    if (c.collectionUrl != Url()) {
      EXPECT_FALSE(engine->CommitChunk(false));
    }
  }
  // Without this commit a document written by mistake would stay invisible, and the zero below
  // would prove nothing.
  ASSERT_TRUE(Commit(Url()));
  EXPECT_EQ(Count(Url(), "contentid:\"" + m_prefix + "new\""), 0u);
  EXPECT_EQ(Count(Url(), "ApplicationGUID:" + m_app + " AND ContentIndexingStatus:0"), 1u);
}

TEST_F(SolrClientOnSolrTest, ARefusedRequestTextHandsBackSolrsAnswer) {
  auto engine = Engine(Url());
  char* response = nullptr;
  // The call fails and still fills `response`, which is how the caller gets at Solr's message.
  EXPECT_FALSE(engine->SendReqToSolr("<delete><query>NoSuchField:1</query></delete>", &response, ""));
  ASSERT_NE(response, nullptr);
  // The text is the caller's to free, with delete[].
  const std::unique_ptr<char[]> owned(response);
  // Solr says "undefined field" for a query, but "unknown field" for a document, as in the cases
  // above.
  EXPECT_NE(std::string(response).find("undefined field NoSuchField"), std::string::npos)
      << response;
}

}  // namespace
}  // namespace testing
}  // namespace I2
