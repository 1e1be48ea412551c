#include "platform/services/solr_reply_tree.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <boost/property_tree/xml_parser.hpp>

#include "support/nested_xml.h"

namespace {

using boost::property_tree::ptree;
using I2::Solr::kMaxAnswerDepth;
using I2::Solr::ReadXmlAnswer;

// `depth` elements, each inside the one before, the innermost with text.
std::string Nested(int depth) { return I2::testing::NestedXml(static_cast<size_t>(depth), "x"); }

TEST(SolrReplyTreeTest, AnswersAreLaidOutAsBoostsOwnReaderLaysThemOut) {
  const char* answers[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>\n"
      "<lst name=\"responseHeader\">\n  <int name=\"status\">0</int>\n"
      "  <int name=\"QTime\">2</int>\n</lst>\n"
      "<result name=\"response\" numFound=\"2\" start=\"0\">\n"
      "  <doc><long name=\"JobId\">42</long><str name=\"g\">{a-b}</str></doc>\n"
      "  <doc><str name=\"t\"> spaced &amp; &lt;escaped&gt; &#x41;</str></doc>\n"
      "</result>\n</response>",
      "<r a='1' b=\"two\"><![CDATA[<raw> & ]]>tail<e/>more</r>",
      "<r><x>1</x><x>2</x><y/></r>",
      "<!DOCTYPE r><r>only</r>",
  };
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    ptree expected;
    std::istringstream in(answer);
    boost::property_tree::read_xml(in, expected);
    ptree read;
    ASSERT_TRUE(ReadXmlAnswer(answer, read));
    EXPECT_TRUE(read == expected);
  }
}

TEST(SolrReplyTreeTest, NestingBeyondTheCapOrMalformedXmlIsUnreadable) {
  const struct {
    const char* name;
    std::string body;
    bool read;
  } cases[] = {
      {"at the cap", Nested(kMaxAnswerDepth), true},
      {"one level deeper", Nested(kMaxAnswerDepth + 1), false},
      {"far deeper", Nested(30000), false},
      {"deep inside a document", "<response><result>" + Nested(30000) + "</result></response>",
       false},
      {"empty", "", false},
      {"text only", "status 0", false},
      {"not closed", "<response><result>", false},
      {"crossed", "<a><b></a></b>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ptree tree;
    tree.put("left", "over");
    EXPECT_EQ(ReadXmlAnswer(c.body, tree), c.read);
    if (!c.read) {
      EXPECT_TRUE(tree.empty());
    }
  }
  ptree deepest;
  ASSERT_TRUE(ReadXmlAnswer(Nested(kMaxAnswerDepth), deepest));
  std::string path = "e";
  for (int i = 1; i < kMaxAnswerDepth; ++i) path += ".e";
  EXPECT_EQ(deepest.get<std::string>(path), "x");
}

}  // namespace
