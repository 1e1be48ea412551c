// A standalone Solr node of its own: the core paths the client is given as
// a host, a port and a URL extension ("solr/<core>/update") reach the core.

#include <memory>
#include <string>

#include "platform/services/solr_engine.h"
#include "solr/local_solr.h"
#include "support/launched_solr.h"

namespace I2 {
namespace testing {
namespace {

TEST(SolrStandaloneTest, DocumentsReachTheCoreAtItsStandalonePath) {
  LaunchedSolr standalone(IDX_SOLR_SCRIPT, "--standalone --core usermbx3:fsindex");
  if (standalone.skipped()) GTEST_SKIP() << standalone.line();
  ASSERT_TRUE(standalone.ready()) << standalone.line();
  const std::string node = standalone.node();
  const size_t colon = node.rfind(':');
  const unsigned port = static_cast<unsigned>(std::stoul(node.substr(colon + 1)));

  SolrEngine engine(1);
  ASSERT_EQ(engine.Init("127.0.0.1", port, 50, false, nullptr, 0, false), 0);
  engine.SetUrlExtension("solr/usermbx3/update");
  SolrXmlDocument* doc = engine.CreateDocument("mail-1", SolrEngine::DOC_BY_ID, false);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->AddUInt64Field("JobId", 4711, SKIP_NEVER));
  ASSERT_TRUE(engine.SubmitDocument(doc, true, false));
  ASSERT_TRUE(engine.CommitChunk(false));
  EXPECT_EQ(Count(node + "/solr/usermbx3", "JobId:4711"), 1u);

  engine.SetUrlExtension("solr/usermbx4/update");  // no such core
  doc = engine.CreateDocument("mail-2", SolrEngine::DOC_BY_ID, false);
  EXPECT_FALSE(engine.SubmitDocument(doc, true, false));
}

}  // namespace
}  // namespace testing
}  // namespace I2
