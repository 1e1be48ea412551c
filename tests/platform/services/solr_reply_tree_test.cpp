/*
 * Holds two readers of a Solr XML answer to one another and to Boost. ReadXmlAnswer must build the
 * same tree as Boost's read_xml, and that tree then serves as the reference for ReadAnswerDocs,
 * which hands documents to a callback object as it walks the text. DocEvents stands on both sides
 * of that comparison: it logs the callbacks of the real walk, and its WalkTree drives the same
 * callbacks from the tree. The later tests cover what must be refused: nesting past
 * kMaxAnswerDepth, malformed text, and answers larger than the AnswerAsked given with them.
 */
#include "platform/services/solr_reply_tree.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/xml_parser.hpp>

#include "support/nested_xml.h"

namespace {

using boost::property_tree::ptree;
using I2::Solr::AnswerAsked;
using I2::Solr::kMaxAnswerDepth;
using I2::Solr::ReadAnswerDocs;
using I2::Solr::ReadXmlAnswer;

std::string Repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Room for any answer of the cases.
const AnswerAsked kAny{100, 8};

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
    // No trim_whitespace flag is passed, so the leading space of " spaced" has to survive in both
    // trees.
    boost::property_tree::read_xml(in, expected);
    ptree read;
    ASSERT_TRUE(ReadXmlAnswer(answer, read));
    // Tree equality covers text, keys and the order of children, so the two x elements must also
    // come out in sequence.
    EXPECT_TRUE(read == expected);
  }
}

// Records what a walk over an answer's documents hands over.
class DocEvents : public I2::Solr::AnswerDocReader {
 public:
  explicit DocEvents(std::vector<std::string> wanted) : m_wanted(std::move(wanted)) {}
  bool Wants(const char* type) const override {
    for (const std::string& wanted : m_wanted) {
      if (wanted == type) return true;
    }
    return false;
  }
  void BeginDoc() override { events.push_back("begin"); }
  // A null name is logged as "(none)", which keeps a value without a name attribute apart from one
  // whose name is empty: the unnamed str gives "str:(none)=unnamed".
  bool Value(const char* type, const char* name, const std::string& text) override {
    events.push_back(std::string(type) + ":" + (name != nullptr ? name : "(none)") + "=" + text);
    return true;
  }
  bool EndDoc() override {
    events.push_back("end");
    return true;
  }

  // The same walk over the tree ReadXmlAnswer makes, the oracle.
  void WalkTree(const ptree& tree) {
    // get_child throws when the path is missing, so call this only for answers that have a result
    // inside response. Where there are two results it follows just one, and the walk under test
    // must settle on the same one.
    for (const auto& doc : tree.get_child("response.result")) {
      // The attributes of result are a child of the tree too, under the key for attributes, so
      // they are skipped here along with elements such as other.
      if (doc.first != "doc") continue;
      BeginDoc();
      for (const auto& value : doc.second) {
        if (!Wants(value.first.c_str())) continue;
        const auto name = value.second.get_optional<std::string>("<xmlattr>.name");
        // data() is the element's own text only: pieces before and after a child element are
        // joined, CDATA included, while the text "inner" of the nested i element stays out.
        Value(value.first.c_str(), name ? name->c_str() : nullptr, value.second.data());
      }
      EndDoc();
    }
  }

  std::vector<std::string> events;

 private:
  std::vector<std::string> m_wanted;
};

TEST(SolrReplyTreeTest, DocumentWalkSeesWhatTheTreeHoldsAtResponseResult) {
  const char* answers[] = {
      "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"/>"
      "<result name=\"response\" numFound=\"2\"><doc><long name=\"JobId\">42</long>"
      "<int name=\"t\">2</int><str>unnamed</str></doc><other/>"
      "<doc><str name=\"s\">a<![CDATA[<b>]]>c<i>inner</i>d</str></doc></result></response>",
      "<?result x?><response><?doc y?><result><?doc z?><doc/></result><result><doc>"
      "<long name=\"second\">1</long></doc></result></response>",
      "<response><result/></response>",
      "<response><result><doc><long name=\"a\" name2=\"b\">&amp;7</long></doc></result>"
      "</response>",
  };
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    ptree tree;
    ASSERT_TRUE(ReadXmlAnswer(answer, tree));
    DocEvents expected({"long", "str"});
    expected.WalkTree(tree);
    DocEvents walked({"long", "str"});
    EXPECT_TRUE(ReadAnswerDocs(answer, kAny, walked));
    EXPECT_EQ(walked.events, expected.events);
  }
  // The second body has a result, but as the root instead of under response, so it counts as
  // having none.
  for (const char* noResult : {"<response><lst/></response>", "<result><doc/></result>"}) {
    SCOPED_TRACE(noResult);
    DocEvents walked({"long"});
    EXPECT_FALSE(ReadAnswerDocs(noResult, kAny, walked));
    EXPECT_TRUE(walked.events.empty());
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
    // Seeded so that a failed read has to empty the tree, not merely leave it untouched.
    tree.put("left", "over");
    EXPECT_EQ(ReadXmlAnswer(c.body, tree), c.read);
    if (!c.read) {
      EXPECT_TRUE(tree.empty());
      DocEvents events({"e"});
      // The allowance is made huge so that depth or syntax is the reason for refusal, not the
      // number of documents.
      EXPECT_FALSE(ReadAnswerDocs(c.body, AnswerAsked{1u << 20, 8}, events));
    }
  }
  ptree deepest;
  ASSERT_TRUE(ReadXmlAnswer(Nested(kMaxAnswerDepth), deepest));
  std::string path = "e";
  // Starts from one step and adds the cap less one; a cap of 3 would give "e.e.e", the innermost
  // element.
  for (int i = 1; i < kMaxAnswerDepth; ++i) path += ".e";
  EXPECT_EQ(deepest.get<std::string>(path), "x");
}

// An answer is held to what its select asked for: more documents than its
// rows, or more tags than documents of its values, is unreadable, and
// nothing of it is handed over when the tags tell before parsing.
TEST(SolrReplyTreeTest, AnAnswerHoldingMoreThanAskedIsUnreadable) {
  // numFound stays 9 whatever the page holds; three documents under it are still accepted when
  // three were asked for, so the limit concerns the documents present.
  auto page = [](size_t docs, size_t values) {
    std::string body = "<response><result numFound=\"9\">";
    for (size_t d = 0; d < docs; ++d) {
      body += "<doc>";
      for (size_t v = 0; v < values; ++v) body += "<str name=\"f\">x</str>";
      body += "</doc>";
    }
    return body + "</result></response>";
  };
  // The tag bound with no documents asked for. The 100 elements added to it below must outweigh
  // what asking for three documents adds.
  const uint64_t header = I2::Solr::AnswerTagBound(AnswerAsked{0, 1});
  const struct {
    const char* name;
    std::string body;
    AnswerAsked asked;
    bool read;
    size_t handed;  // documents handed over
  } cases[] = {
      {"as many as asked", page(3, 2), {3, 2}, true, 3},
      {"fewer than asked", page(1, 2), {3, 2}, true, 1},
      {"one document more", page(4, 1), {3, 2}, false, 3},
      {"many documents more", page(5000, 1), {3, 2}, false, 0},
      {"more values than asked", page(3, 800), {3, 2}, false, 0},
      {"elements beside the documents", "<response>" + Repeated("<x/>", header + 100) +
           page(1, 1).substr(10), {3, 2}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocEvents walked({"str"});
    EXPECT_EQ(ReadAnswerDocs(c.body, c.asked, walked), c.read);
    size_t handed = 0;
    // Counts beginnings, not ends, so a document broken off halfway would show as well.
    for (const std::string& e : walked.events) handed += e == "begin";
    EXPECT_EQ(handed, c.handed);
  }
}

}  // namespace
