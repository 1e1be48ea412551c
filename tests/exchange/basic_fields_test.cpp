// The fields every document carries, the archive location, and the folder
// and modified-time steps.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/solr_xml.h"
#include "tests/exchange/population_fixture.h"

namespace I2 {
namespace {

using IdxMetadata::ExchangeProperties;
using FieldList = std::vector<std::pair<std::string, std::string>>;

// The ids are chosen to show their width when written. 2147483648 is one past the largest signed
// 32-bit number and comes out as -2147483648, while 4294967297 is 2^32 + 1 and comes out as 1. The
// subclient GUID has mixed case so that lowering it is visible.
class BasicFieldsTest : public PopulationTest {
 protected:
  void SetUp() override {
    PopulationTest::SetUp();
    AppInfo& app = m_app.identity();
    app.subclient = {2147483648ull, "SubClient-GUID-A"};
    app.client = {4294967297ull, "client-guid"};
    app.appType = 137;
    app.plexaNumber = 3;
    m_item.path("\\A\\{MBX}\\Inbox\\m1").parentGuid("PARENT-1");
  }

  TestItem m_item;
};

TEST_F(BasicFieldsTest, EveryDocumentGetsItsIdentityJobAndTimesInOrder) {
  struct Case {
    const char* name;
    KWOpType opType;
    bool cmstatus;
  } cases[] = {
      {"backup", KW_OPTYPE_NONE, false},
      {"import", KW_OPTYPE_EXCHANGE_IMPORT, false},
      {"data copy", KW_OPTYPE_DATA_COPY, true},
  };
  for (const Case& c : cases) {
    // Adding 2^32 puts the job id beyond 32 bits. Unlike clid and apid, jid must come out whole.
    const uint64_t jobId = (1ull << 32) + FreshJobId();
    UseJob(c.opType, jobId);
    NewDocument();
    ASSERT_FALSE(m_app.populateBasicInfo(m_doc, m_item.get()).IsError()) << c.name;
    FieldList expected = {
        {"parentguid", "PARENT-1"},
        {"pxn", "3"},
        {"clid", "1"},
        {"apid", "-2147483648"},
        {"appGUID", "SubClient-GUID-A"},
        {"atyp", "137"},
        {"jid", std::to_string(jobId)},
        {"bktm", Solr::SolrDateTime(kStartTime)},
        {"kwbkpendtm", Solr::SolrDateTime(kEndTime)},
        {"visible", "true"},
        {"indexedat", Solr::SolrDateTime(kNow)},
    };
    // Only the data copy job adds this field, and it comes after all the others; comparing whole
    // lists checks the order as well as the values.
    if (c.cmstatus) expected.emplace_back("cmstatus", "2");
    EXPECT_EQ(expected, Written()) << c.name;
  }
}

// The fields alike in a job's documents are written of what the object
// holds when each document is written: a changed identity, job or time
// shows in the next document.
TEST_F(BasicFieldsTest, EachDocumentGetsTheIdentityJobAndTimesItIsWrittenUnder) {
  // Skips parentguid at position 0, which belongs to the item, and takes the ten fields from pxn
  // at 1 to indexedat at 10. Adding or moving a field in populateBasicInfo means adjusting these
  // bounds.
  const auto identity = [this]() {
    FieldList fields = Written();
    return FieldList(fields.begin() + 1, fields.begin() + 11);
  };
  ASSERT_FALSE(m_app.populateBasicInfo(m_doc, m_item.get()).IsError());
  const FieldList first = identity();
  struct Case {
    const char* name;
    std::function<void()> change;
    std::pair<std::string, std::string> changed;
  } cases[] = {
      {"deployment", [this] { m_app.identity().plexaNumber = 4; }, {"pxn", "4"}},
      {"client", [this] { m_app.identity().client.id = 5; }, {"clid", "5"}},
      {"subclient", [this] { m_app.identity().subclient.id = 6; }, {"apid", "6"}},
      {"application GUID", [this] { m_app.identity().subclient.guid = "Other-GUID"; },
       {"appGUID", "Other-GUID"}},
      {"application type", [this] { m_app.identity().appType = 7; }, {"atyp", "7"}},
      {"job", [this] { UseJob(KW_OPTYPE_NONE, 424242); }, {"jid", "424242"}},
      {"time of indexing", [this] { m_clock.SetSeconds(kNow + 1); },
       {"indexedat", Solr::SolrDateTime(kNow + 1)}},
  };
  // Changes are not undone between rows, so the expected list gathers them. By the job row, for
  // example, it holds pxn 4, clid 5, apid 6, the other GUID and atyp 7 as well as the new jid, and
  // a stale value from any earlier row fails too.
  FieldList expected = first;
  for (const Case& c : cases) {
    c.change();
    for (auto& field : expected) {
      if (field.first == c.changed.first) field.second = c.changed.second;
    }
    NewDocument();
    ASSERT_FALSE(m_app.populateBasicInfo(m_doc, m_item.get()).IsError()) << c.name;
    EXPECT_EQ(expected, identity()) << c.name;
  }
  // Guards the table itself: if no row named a field that is present, the loop would compare the
  // same list each time and prove nothing.
  EXPECT_NE(first, expected);
}

TEST_F(BasicFieldsTest, IndexTimeIsTheTimeOfBuildingNotOfTheJob) {
  ASSERT_FALSE(m_app.populateBasicInfo(m_doc, m_item.get()).IsError());
  // The job stays the same and only the clock moves, so a time kept from the first document would
  // show here.
  m_clock.SetSeconds(kNow + 7);
  NewDocument();
  ASSERT_FALSE(m_app.populateBasicInfo(m_doc, m_item.get()).IsError());
  EXPECT_EQ(std::vector<std::string>{Solr::SolrDateTime(kNow + 7)}, Values("indexedat"));
}

TEST_F(BasicFieldsTest, MailboxTypeAndSourceApplicationFollowTheItemAndCloudLowersGuids) {
  struct Case {
    const char* name;
    SolrType kind;
    bool props;
    bool type;
    bool source;
    FieldList tail;  // the fields after the visible one and the time of indexing
  } cases[] = {
      {"no Exchange properties", SOLR_STANDALONE, false, false, false, {}},
      {"standalone, both", SOLR_STANDALONE, true, true, true,
       {{"mbxPropertyType", "8"}, {"srcAppGUID", "Source-GUID-B"}}},
      {"standalone, type only", SOLR_STANDALONE, true, true, false, {{"mbxPropertyType", "8"}}},
      {"cloud, source only", SOLR_CLOUD, true, false, true,
       {{"SourceApplicationGUID", "source-guid-b"}}},
  };
  for (const Case& c : cases) {
    TestItem item;
    item.path("\\A\\{MBX}\\Inbox\\m1");
    if (c.props) item.withProps();
    if (c.type) item.propInteger(ExchangeProperties::kMailboxPropertyType, 8);
    if (c.source) item.prop(ExchangeProperties::kSourceAppGuid, "Source-GUID-B");
    UseKind(c.kind);
    ASSERT_FALSE(m_app.populateBasicInfo(m_doc, item.get()).IsError()) << c.name;
    const FieldList all = Written();
    // The first eleven fields are common to all rows, so the tail starts at position 11 and is
    // empty for an item without Exchange properties.
    EXPECT_EQ(c.tail, FieldList(all.begin() + 11, all.end())) << c.name;
  }
  // Looks at the document of the last row, so the cloud row has to stay last. There the
  // application GUID has another field name and is written in lower case.
  EXPECT_EQ(std::vector<std::string>{"subclient-guid-a"}, Values("ApplicationGUID"));
}

TEST_F(BasicFieldsTest, ArchiveLocationAndModifiedTimeAreWrittenAsRead) {
  // 4294967295 has all 32 bits set and is written as the signed value -1. The offset 5000000000
  // does not fit in 32 bits and must keep its full value.
  m_item.fsInteger(Indexing::FSItem::kAfileId, 4294967295ll)
      .fsInteger(Indexing::FSItem::kAfileOffset, 5000000000ll)
      .propInteger(ExchangeProperties::kModifiedTime, 1234567890123ll);
  ASSERT_FALSE(m_app.populateArchiveInfo(m_doc, m_item.get()).IsError());
  ASSERT_FALSE(m_app.populateMsgModifiedTime(m_doc, m_item.get()).IsError());
  EXPECT_EQ((FieldList{{"afid", "-1"}, {"afof", "5000000000"}, {"msgmodifiedtime", "1234567890123"}}),
            Written());
}

TEST_F(BasicFieldsTest, AnOffsetAndAModifiedTimeBelowZeroKeepTheirSign) {
  // An offset of -1 must not turn into a huge unsigned number, as it would if it passed through an
  // unsigned 64-bit type.
  m_item.fsInteger(Indexing::FSItem::kAfileId, 3)
      .fsInteger(Indexing::FSItem::kAfileOffset, -1)
      .propInteger(ExchangeProperties::kModifiedTime, -1234567890123ll);
  ASSERT_FALSE(m_app.populateArchiveInfo(m_doc, m_item.get()).IsError());
  ASSERT_FALSE(m_app.populateMsgModifiedTime(m_doc, m_item.get()).IsError());
  EXPECT_EQ((FieldList{{"afid", "3"}, {"afof", "-1"}, {"msgmodifiedtime", "-1234567890123"}}),
            Written());
}

TEST_F(BasicFieldsTest, AFolderGetsItsOwnNameAsSubjectAndItsParentPathAsFolder) {
  // The first two parts of the path are left out, the last part is the subject, and what lies
  // between is the folder. A folder directly under the mailbox has nothing between and gets no
  // folder field. A trailing backslash makes the last part empty, so Inbox becomes the parent.
  struct Case {
    std::string path;
    FieldList fields;
  } cases[] = {
      {"\\A\\{MBX}\\Inbox\\Sub", {{"conv", "Sub"}, {"folder", "Inbox"}}},
      {"\\A\\{MBX}\\F1\\F2\\F3", {{"conv", "F3"}, {"folder", "F1\\F2"}}},
      {"\\A\\{MBX}\\Inbox", {{"conv", "Inbox"}}},
      {"\\A\\{MBX}\\Inbox\\", {{"conv", ""}, {"folder", "Inbox"}}},
  };
  for (const Case& c : cases) {
    TestItem folder;
    folder.path(c.path).objectFlags(0x4000);
    NewDocument();
    ASSERT_FALSE(m_app.populateFolderProps(m_doc, folder.get()).IsError()) << c.path;
    EXPECT_EQ(c.fields, Written()) << c.path;
  }
  EXPECT_TRUE(m_app.filed.empty());
}

TEST_F(BasicFieldsTest, AFolderWithoutFileSystemItemIsRefusedBeforeAnyWrite) {
  TestItem folder;
  // The item has Exchange properties but no file system item, so the refusal comes from the
  // missing path source and not from an empty item.
  folder.withProps();
  const CUrError err = m_app.populateFolderProps(m_doc, folder.get());
  EXPECT_NE(std::string::npos, err.AsString().find("FSItem in the metadata is not set."));
  EXPECT_TRUE(Written().empty());
}

TEST_F(BasicFieldsTest, AFailedWriteEndsTheStepAndKeepsTheFieldsBefore) {
  // clid is third in order, so the two fields before it remain and nothing after it is tried. A
  // caller that gets the error holds a partly filled document.
  m_solr.RefuseField("clid");
  const CUrError err = m_app.populateBasicInfo(m_doc, m_item.get());
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_EQ((std::vector<std::string>{"parentguid", "pxn"}), Names());
}

}  // namespace
}  // namespace I2
