// Reading the metainfo collection's replies: GUID texts, numbers, documents.

#include "fs/metainfo_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace I2 {
namespace {

using Metainfo::ReadInt32;
using Metainfo::ReadUInt32;
using Metainfo::ReadUInt64;

TEST(MetainfoReplyTest, GuidTextHoldsOnlyHexDigitsDashesAndBraces) {
  EXPECT_TRUE(Metainfo::IsGuidText("{6F1D2C3B-aa00-4e11-9b22-0c0ffee00001}"));
  EXPECT_TRUE(Metainfo::IsGuidText("6f1d2c3b"));
  for (const char* bad : {"", "g", "a b", "a%20OR", "a*", "a)", "a&b", "a:b", "a\n"}) {
    EXPECT_FALSE(Metainfo::IsGuidText(bad)) << bad;
  }
}

TEST(MetainfoReplyTest, NumbersAreReadStrictlyWithinTheirRange) {
  const struct {
    std::string text;
    bool u32;
    bool u64;
    bool i32;
  } cases[] = {
      {"0", true, true, true},
      {" 42\n", true, true, true},
      {"2147483647", true, true, true},
      {"2147483648", true, true, false},
      {"4294967295", true, true, false},
      {"4294967296", false, true, false},
      {"18446744073709551615", false, true, false},
      {"18446744073709551616", false, false, false},
      {"-1", false, false, true},
      {"-2147483648", false, false, true},
      {"-2147483649", false, false, false},
      {"", false, false, false},
      {"-", false, false, false},
      {"+1", false, false, false},
      {"1 2", false, false, false},
      {"0x10", false, false, false},
      {std::string("1\0", 2), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t u32 = 7;
    uint64_t u64 = 7;
    int32_t i32 = 7;
    EXPECT_EQ(ReadUInt32(c.text, u32), c.u32);
    EXPECT_EQ(ReadUInt64(c.text, u64), c.u64);
    EXPECT_EQ(ReadInt32(c.text, i32), c.i32);
  }
  int32_t lowest = 0;
  ASSERT_TRUE(ReadInt32("-2147483648", lowest));
  EXPECT_EQ(lowest, INT32_MIN);
  uint64_t highest = 0;
  ASSERT_TRUE(ReadUInt64("18446744073709551615", highest));
  EXPECT_EQ(highest, UINT64_MAX);
}

TEST(MetainfoReplyTest, ArchiveFileIdsReadInBothTheirForms) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"12", true, 12u},
      {"4294967295", true, 4294967295u},
      {"-1", true, 4294967295u},
      {"-2147483648", true, 2147483648u},
      {"-2147483649", false, 0},
      {"4294967296", false, 0},
      {"-0", false, 0},
      {"x", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t value = 0;
    EXPECT_EQ(Metainfo::ReadArchiveFileId(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// Records what a walk hands over; stops after `stopAfter` documents.
class Recorder : public Metainfo::DocReader {
 public:
  explicit Recorder(size_t stopAfter = 100) : m_stopAfter(stopAfter) {}
  void BeginDoc() override { events.push_back("begin"); }
  bool Value(const std::string& type, const std::string& name, const std::string& text) override {
    events.push_back(type + ":" + name + "=" + text);
    return text != "refuse";
  }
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
  EXPECT_TRUE(Metainfo::ReadDocs(reply, {"long", "int", "str"}, all));
  EXPECT_EQ(all.events, (std::vector<std::string>{"begin", "long:a=1", "int:b=2", "end", "begin",
                                                  "str:c=three", "end"}));

  Recorder first(1);
  EXPECT_TRUE(Metainfo::ReadDocs(reply, {"long"}, first));
  EXPECT_EQ(first.events, (std::vector<std::string>{"begin", "long:a=1", "end"}));
}

TEST(MetainfoReplyTest, UnreadableRepliesStopTheWalk) {
  const struct {
    const char* name;
    std::string reply;
    std::vector<std::string> events;
  } cases[] = {
      {"not XML", "<response><result><doc>", {}},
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
  // A value element of a type not asked for needs no name.
  Recorder reader;
  EXPECT_TRUE(Metainfo::ReadDocs("<response><result><doc><int>1</int></doc></result></response>",
                                 {"long"}, reader));
}

}  // namespace
}  // namespace I2
