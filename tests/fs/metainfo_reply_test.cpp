// Reading the metainfo collection's replies: the documents and their values.

#include "fs/metainfo_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/nested_xml.h"

namespace I2 {
namespace {

// Records what a walk hands over; stops after `stopAfter` documents.
class Recorder : public Metainfo::DocReader {
 public:
  // The default lies above the number of documents in any reply here that is walked to its end, so
  // it never stops those walks.
  explicit Recorder(size_t stopAfter = 100) : m_stopAfter(stopAfter) {}
  void BeginDoc() override { events.push_back("begin"); }
  // The event is recorded before the answer is given, so a refused value still shows up as the
  // last event.
  bool Value(const std::string& type, const std::string& name, const std::string& text) override {
    events.push_back(type + ":" + name + "=" + text);
    return text != "refuse";
  }
  // The document is counted before the comparison, so a limit of 1 stops right after the first
  // one.
  bool EndDoc() override {
    events.push_back("end");
    return ++m_docs < m_stopAfter;
  }
  std::vector<std::string> events;

 private:
  size_t m_stopAfter;
  size_t m_docs = 0;
};

TEST(MetainfoReplyTest, DocumentsAreWalkedInOrderWithTheWantedTypesOnly) {
  const std::string reply =
      "<response><lst name=\"responseHeader\"/><result name=\"response\">"
      "<doc><long name=\"a\">1</long><date name=\"d\">x</date><int name=\"b\">2</int></doc>"
      "<other/>"
      "<doc><str name=\"c\">three</str></doc>"
      "</result></response>";
  Recorder all;
  // The date value and the <other/> element leave no event, and the rest keeps the order of the
  // text.
  EXPECT_TRUE(Metainfo::ReadDocs(reply, {"long", "int", "str"}, all));
  EXPECT_EQ(all.events, (std::vector<std::string>{"begin", "long:a=1", "int:b=2", "end", "begin",
                                                  "str:c=three", "end"}));

  Recorder first(1);
  // Ending the walk from EndDoc is a success, unlike a false from Value, which makes the whole
  // reply unreadable.
  EXPECT_TRUE(Metainfo::ReadDocs(reply, {"long"}, first));
  EXPECT_EQ(first.events, (std::vector<std::string>{"begin", "long:a=1", "end"}));
}

TEST(MetainfoReplyTest, UnreadableRepliesStopTheWalk) {
  const struct {
    const char* name;
    std::string reply;
    // The events show how far the walk came. Broken or too deeply nested text yields none, even
    // with a readable value at its front, so it is rejected before the first BeginDoc. An unnamed
    // or refused value is noticed only on reaching it, after earlier documents were handed over.
    std::vector<std::string> events;
  } cases[] = {
      {"not XML", "<response><result><doc>", {}},
      {"nested too deep",
       "<response><result><doc><long name=\"a\">1</long>" + testing::NestedXml(30000) +
           "</doc></result></response>",
       {}},
      {"no result", "<response><lst/></response>", {}},
      {"no response", "<result><doc/></result>", {}},
      {"unnamed value",
       "<response><result><doc><long>1</long></doc></result></response>",
       {"begin"}},
      {"refused value",
       "<response><result><doc/><doc><long name=\"a\">refuse</long><long name=\"b\">2</long>"
       "</doc></result></response>",
       {"begin", "end", "begin", "long:a=refuse"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder reader;
    EXPECT_FALSE(Metainfo::ReadDocs(c.reply, {"long"}, reader));
    EXPECT_EQ(reader.events, c.events);
  }
  // More documents than the select asked for: unreadable, before any is
  // handed over when their tags already tell.
  std::string many = "<response><result>";
  // 2000 documents against one asked row is far enough over to be refused before the walk, whereas
  // two documents against one row hand over the first and fail at the second.
  for (int i = 0; i < 2000; ++i) many += "<doc><long name=\"a\">1</long></doc>";
  many += "</result></response>";
  // The last case has a single document directly under its result, within the 3 rows, but 2000
  // values nested inside it, and it is refused before it begins.
  const struct {
    const char* name;
    std::string reply;
    uint64_t rows;
    size_t begun;
  } asked[] = {
      {"one more than the row", "<response><result><doc/><doc/></result></response>", 1, 1},
      {"far more than the row", many, 1, 0},
      {"more values than a document lists", "<response><result><doc>" + std::string(many) +
           "</doc></result></response>", 3, 0},
  };
  for (const auto& c : asked) {
    SCOPED_TRACE(c.name);
    Recorder reader;
    EXPECT_FALSE(Metainfo::ReadDocs(c.reply, {"long"}, reader, c.rows));
    size_t begun = 0;
    for (const std::string& e : reader.events) begun += e == "begin";
    EXPECT_EQ(begun, c.begun);
  }
  // A value element of a type not asked for needs no name.
  Recorder reader;
  EXPECT_TRUE(Metainfo::ReadDocs("<response><result><doc><int>1</int></doc></result></response>",
                                 {"long"}, reader));
}

}  // namespace
}  // namespace I2
