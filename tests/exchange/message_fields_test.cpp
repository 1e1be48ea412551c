// The message fields: the whole output for each kind of item, the owner
// that cannot be found, conversation indexes and migration fields.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/byte_checks.h"
#include "tests/exchange/population_fixture.h"
#include "tests/support/scoped_debug_level.h"

namespace I2 {
namespace {

using IdxMetadata::ExchangeProperties;
using FieldList = std::vector<std::pair<std::string, std::string>>;

// Gives each test a mailbox of its own and builds paths, items and expected owner fields from it,
// so that they agree with each other.
class MessageFieldsTest : public PopulationTest {
 protected:
  void SetUp() override {
    // The override hides the base version, which therefore has to be called explicitly to prepare
    // the document and the application.
    PopulationTest::SetUp();
    m_mailbox = FreshKey("MBX");
  }
  // The rest starts with a backslash or is empty. An empty rest gives the path of the mailbox
  // itself, with nothing after the closing brace.
  std::string Path(const std::string& rest) const { return "\\A\\{" + m_mailbox + "}" + rest; }
  // Puts the owner where populateMessageProps() finds it without a request. Since the first store
  // wins, a test that wants another owner must change m_mailbox first.
  void StoreOwner() {
    Triplet owner("Ann", "ann@x.com", m_mailbox);
    m_app.addToTripletMap(m_mailbox, owner);
  }
  // A plain message of the mailbox with no Exchange properties.
  TestItem Message() {
    // No owner is set on the item, so the owner fields depend on what the map holds for m_mailbox
    // at the time of writing.
    TestItem item;
    item.path(Path("\\Inbox\\m1")).objectFlags(0).dataGuid("DATA-1");
    return item;
  }
  // These are the standalone field names, in the order of writing. The cloud kind uses OwnerId and
  // OwnerName instead.
  FieldList OwnerFields() const {
    return {{"kwowner", m_mailbox}, {"kwownerdisp", "Ann (ann@x.com)"}};
  }

  // Path(), StoreOwner() and OwnerFields() read it on each call, so a test that assigns a new
  // value must do so before it builds its item.
  std::string m_mailbox;
};

// Keeps order and repeated names, which a map would lose: a field with several values appears once
// for each value, as kwretentiontags does with r1, r2 and r3.
FieldList Join(std::initializer_list<FieldList> parts) {
  FieldList all;
  for (const FieldList& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Whole lists are compared, so a missing, an additional or a misplaced field fails the case.
// Changing the order of the writes means changing the lists here.
TEST_F(MessageFieldsTest, EachKindOfItemGetsItsWholeOutputInOrder) {
  StoreOwner();
  TestItem message = Message();
  // The size reaches szkb unchanged, 2048 as "2048", and the received time becomes mtm, the last
  // field written.
  message.fsInteger(Indexing::FSItem::kSize, 2048)
      .fsInteger(Indexing::FSItem::kReceivedTime, 1600000000)
      .prop(ExchangeProperties::kEntryId, "E1")
      .prop(ExchangeProperties::kExchangeId, "X1")
      .prop(ExchangeProperties::kSubject, "Hello")
      .prop(ExchangeProperties::kConversationIndex, "CI")
      .prop(ExchangeProperties::kConversationTopic, "Topic")
      .propInteger(ExchangeProperties::kHasAttachment, 1)
      .prop(ExchangeProperties::kAttachmentNames, "a.txt")
      .messageClass("IPM.Note")
      .propInteger(ExchangeProperties::kImportance, 2)
      .prop(ExchangeProperties::kCategory, "Red")
      .propInteger(ExchangeProperties::kModifiedTime, 1650000000)
      .propInteger(ExchangeProperties::kEDiscoveryType, 5)
      .propList(ExchangeProperties::kAzureRetentionTags, {"t1", "t2"})
      .retentionTags({"r1", "r2", "r3"});
  // Stands apart from the chain because propObject() gives the nested object to fill and not the
  // item.
  message.propObject(ExchangeProperties::kXHeader).SetString(IdxMetadata::XHeaderInfo::kName, "X-H");

  // The flag 0x4000 makes the item a folder, datatype 4. Its own name "Sub" goes into conv and the
  // name of its parent, "Inbox", into folder.
  TestItem folder;
  folder.path(Path("\\Inbox\\Sub")).objectFlags(0x4000).propInteger(ExchangeProperties::kModifiedTime, 5);

  // A path that ends at the mailbox, together with this parent GUID, gives datatype 5. Such an
  // item has neither a conv nor a folder field.
  TestItem mailbox;
  mailbox.path(Path("")).objectFlags(0).parentGuid("00000000000000000000000000000001");

  // A size and a received time below zero keep their sign.
  TestItem negative;
  // Going through an unsigned type would turn -2 and -1 into huge numbers; the output must be "-2"
  // and "-1".
  negative.path(Path(""))
      .objectFlags(0)
      .parentGuid("00000000000000000000000000000001")
      .fsInteger(Indexing::FSItem::kSize, -2)
      .fsInteger(Indexing::FSItem::kReceivedTime, -1);

  // Compared with the plain message, a stub gets neither kwstub nor xheader, although the X-header
  // is set here. The attachment name is still written.
  TestItem stub = Message();
  stub.stubFlags(0x200)
      .prop(ExchangeProperties::kSubject, "S")
      .prop(ExchangeProperties::kAttachmentNames, "b.txt")
      .messageClass("IPM.Note")
      .propInteger(ExchangeProperties::kModifiedTime, 9);
  stub.propObject(ExchangeProperties::kXHeader).SetString(IdxMetadata::XHeaderInfo::kName, "X-H");

  struct Case {
    const char* name;
    TestItem* item;
    FieldList fields;
  } cases[] = {
      {"message", &message,
       Join({{{"szkb", "2048"}, {"lnks", Path("\\Inbox\\m1")}},
             OwnerFields(),
             {{"objectEntryId", "E1"},
              {"kwexchid", "X1"},
              {"conv", "Hello"},
              {"conv_index", "CI"},
              {"conv_topic", "Topic"},
              {"hasattach", "1"},
              {"hasAnyAttach", "0"},
              {"kwstub", "0"},
              {"xheader", "X-H"},
              {"attname", "a.txt"},
              {"msgclass", "IPM.Note"},
              {"msgimportance", "2"},
              {"msgcategory", "Red"},
              {"msgmodifiedtime", "1650000000"},
              {"eDiscoveryType", "5"},
              {"azureretentiontags", "t1"},
              {"azureretentiontags", "t2"},
              {"kwretentiontags", "r1"},
              {"kwretentiontags", "r2"},
              {"kwretentiontags", "r3"},
              {"datatype", "2"},
              {"folder", "Inbox"},
              {"cistate", "1"},
              {"mtm", "1600000000"}}})},
      {"folder", &folder,
       Join({{{"szkb", "0"}, {"lnks", Path("\\Inbox\\Sub")}},
             OwnerFields(),
             {{"msgmodifiedtime", "5"},
              {"datatype", "4"},
              {"conv", "Sub"},
              {"folder", "Inbox"},
              {"migrated", "0"},
              {"cistate", "1"},
              {"mtm", "0"}}})},
      {"mailbox", &mailbox,
       Join({{{"szkb", "0"}, {"lnks", Path("")}},
             OwnerFields(),
             {{"datatype", "5"}, {"cistate", "1"}, {"mtm", "0"}}})},
      {"negative size and received time", &negative,
       Join({{{"szkb", "-2"}, {"lnks", Path("")}},
             OwnerFields(),
             {{"datatype", "5"}, {"cistate", "1"}, {"mtm", "-1"}}})},
      {"stub", &stub,
       Join({{{"szkb", "0"}, {"lnks", Path("\\Inbox\\m1")}},
             OwnerFields(),
             {{"conv", "S"},
              {"hasattach", "0"},
              {"hasAnyAttach", "0"},
              {"attname", "b.txt"},
              {"msgclass", "IPM.Note"},
              {"msgmodifiedtime", "9"},
              {"datatype", "2"},
              {"folder", "Inbox"},
              {"cistate", "1"},
              {"mtm", "0"}}})},
  };
  for (const Case& c : cases) {
    // Written() covers the current document, so each case needs a new one or its list would begin
    // with the fields of the case before.
    NewDocument();
    ASSERT_FALSE(m_app.populateMessageProps(m_doc, c.item->get()).IsError()) << c.name;
    EXPECT_EQ(c.fields, Written()) << c.name;
  }
  // All owners were found, so no record to correct an owner name later was filed.
  EXPECT_TRUE(m_app.filed.empty());
}

// In the cloud kind the owner is lowered, and the data GUID too: "DATA-1" is written as the
// lowered mailbox, "!" and "data-1".
TEST_F(MessageFieldsTest, ImportJobsGetTheDataGuidAndCloudLowersTheOwner) {
  UseJob(KW_OPTYPE_EXCHANGE_IMPORT);
  UseKind(SOLR_CLOUD);
  m_app.setMailboxGUID(m_mailbox);
  StoreOwner();
  TestItem message = Message();
  message.withProps().objectFlags(0);
  ASSERT_FALSE(m_app.populateMessageProps(m_doc, message.get()).IsError());
  std::string lower = m_mailbox;
  // std::tolower() is undefined for negative values other than EOF, and a plain char may be
  // negative, hence the cast to unsigned char first.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(std::vector<std::string>{lower}, Values("OwnerId"));
  EXPECT_EQ(std::vector<std::string>{lower + "!data-1"}, Values("DataGUID"));
}

// An import writes the document without the display name and files a record for it. A data copy
// goes on without a record or a message. Any other job, here KW_OPTYPE_NONE, fails with 1011.
TEST_F(MessageFieldsTest, AnOwnerThatCannotBeFoundIsForgivenInImportAndDataCopyJobs) {
  struct Case {
    const char* name;
    KWOpType opType;
    bool written;
    // Records expected in m_app.filed; the next member counts the log lines about the missing
    // name.
    size_t records;
    size_t messages;
  } cases[] = {
      {"import", KW_OPTYPE_EXCHANGE_IMPORT, true, 1, 1},
      {"data copy", KW_OPTYPE_DATA_COPY, true, 0, 0},
      {"backup", KW_OPTYPE_NONE, false, 0, 0},
  };
  ScopedDebugLevel level(2);
  for (const Case& c : cases) {
    // A mailbox without a stored owner for each case, so that no case depends on what the one
    // before left behind.
    m_mailbox = FreshKey("MBX");
    UseJob(c.opType);
    NewDocument();
    m_app.filed.clear();
    m_log.Clear();
    TestItem message = Message();
    const CUrError err = m_app.populateMessageProps(m_doc, message.get());
    EXPECT_EQ(c.written ? 0 : 1011, err.IsError() ? FXErrorUtil::GetErrNo(err) : 0) << c.name;
    if (c.written) {
      // The GUID is known from the path even when the owner is not, so only the display field is
      // left out.
      EXPECT_EQ(std::vector<std::string>{m_mailbox}, Values("kwowner")) << c.name;
      EXPECT_TRUE(Values("kwownerdisp").empty()) << c.name;
    } else {
      // In a good document szkb and lnks come before the owner fields, yet a failed owner step
      // leaves not even those two.
      EXPECT_TRUE(Written().empty()) << c.name;
      EXPECT_TRUE(m_log.Contains("populateTriplet() failed. Error[")) << c.name;
    }
    EXPECT_EQ(c.messages,
              m_log.Count("Mailbox display name is mssing. Continuing without updating it."))
        << c.name;
    // Ends the test on a wrong count, so that filed[0] below is not read from an empty list.
    ASSERT_EQ(c.records, m_app.filed.size()) << c.name;
    if (c.records == 1) {
      // The record describes the mailbox and not the message: its GUID is both mailbox and object
      // GUID, and link and parent stay empty. The value in migrated marks it as an owner name
      // correction.
      const DocumentInfo& record = m_app.filed[0].second;
      EXPECT_EQ(JobId(), m_app.filed[0].first);
      EXPECT_EQ(m_mailbox, record.mailboxGUID);
      EXPECT_EQ("", record.lnks);
      EXPECT_EQ(m_mailbox, record.objectGUID);
      EXPECT_EQ("", record.parentGUID);
      EXPECT_EQ(IdxMetadata::KwOwnerDispCorrection, record.migrated);
      EXPECT_EQ(JobId(), record.mbxObject.jobId);
    }
  }
}

// Items of one mailbox after another, and back, each get the owner of
// their own mailbox as the object holds it when they are written.
TEST_F(MessageFieldsTest, EachItemGetsTheOwnerOfItsOwnMailbox) {
  UseJob(KW_OPTYPE_DATA_COPY);  // an owner that cannot be found is forgiven
  std::string ann = FreshKey("MBX");
  std::string bob = FreshKey("MBX");
  // No owner is stored for these two. They follow Ann in the list, so a display name kept from the
  // item before would show up here.
  const std::string nobody = FreshKey("MBX");
  const std::string nobodyEither = FreshKey("MBX");
  Triplet annOwner("Ann", "ann@x.com", ann);
  Triplet bobOwner("Bob", "bob@x.com", bob);
  m_app.addToTripletMap(ann, annOwner);
  m_app.addToTripletMap(bob, bobOwner);
  struct Case {
    std::string mailbox;
    SolrType kind;
    FieldList owner;
  } cases[] = {
      {ann, SOLR_STANDALONE, {{"kwowner", ann}, {"kwownerdisp", "Ann (ann@x.com)"}}},
      {bob, SOLR_STANDALONE, {{"kwowner", bob}, {"kwownerdisp", "Bob (bob@x.com)"}}},
      {ann, SOLR_STANDALONE, {{"kwowner", ann}, {"kwownerdisp", "Ann (ann@x.com)"}}},
      {nobody, SOLR_STANDALONE, {{"kwowner", nobody}}},
      {nobodyEither, SOLR_STANDALONE, {{"kwowner", nobodyEither}}},
      {ann, SOLR_CLOUD, {{"OwnerId", Bytes::Lower(ann)}, {"OwnerName", "Ann (ann@x.com)"}}},
  };
  for (const Case& c : cases) {
    // The last case switches to cloud for a mailbox already written as standalone, so owner fields
    // kept by mailbox alone would have the wrong names and an unlowered GUID.
    UseKind(c.kind);
    // Must come before Message(), which builds the path from it.
    m_mailbox = c.mailbox;
    TestItem message = Message();
    ASSERT_FALSE(m_app.populateMessageProps(m_doc, message.get()).IsError()) << c.mailbox;
    const FieldList all = Written();
    // szkb and lnks come first and are skipped. For Ann that needs 2 + 2 = 4 fields; with fewer,
    // the range below would run past the end.
    ASSERT_LE(c.owner.size() + 2, all.size()) << c.mailbox;
    EXPECT_EQ(c.owner, FieldList(all.begin() + 2, all.begin() + 2 + c.owner.size()))
        << c.mailbox;
  }
}

// The limit is inclusive: 30000 bytes are written, 30001 are not. An index that is too long costs
// only its own field, and the document still succeeds.
TEST_F(MessageFieldsTest, ConversationIndexesLongerThan30000BytesAreLeftOut) {
  StoreOwner();
  for (size_t size : {30000u, 30001u}) {
    TestItem message = Message();
    message.prop(ExchangeProperties::kConversationIndex, std::string(size, 'c'));
    NewDocument();
    ASSERT_FALSE(m_app.populateMessageProps(m_doc, message.get()).IsError()) << size;
    EXPECT_EQ(size == 30000 ? 1u : 0u, Values("conv_index").size()) << size;
  }
}

// In these cases importStatus follows the kind alone, while migrated also depends on the backup
// set. Without a kind, only a folder outside an import job gets a field, migrated 0.
TEST_F(MessageFieldsTest, MigrationFieldsFollowKindBackupSetAndJob) {
  struct Case {
    const char* name;
    // Tells a missing kind from a kind of 0: for a message, 0 writes both fields and a missing
    // kind writes none.
    bool hasKind;
    // Only the low 32 bits count, read as signed: 4294967296 + 512 gives "512", and -3 stays "-3".
    // Kinds 8 and 512 set migrated to 1; 0 and -3 give 0.
    int64_t kind;
    uint64_t backupSetType;
    bool folder;
    KWOpType opType;
    FieldList fields;
  } cases[] = {
      {"kind 8, user mailbox", true, 8, 1, false, KW_OPTYPE_NONE, {{"migrated", "1"}, {"importStatus", "8"}}},
      {"kind 0, user mailbox", true, 0, 1, false, KW_OPTYPE_NONE, {{"migrated", "0"}, {"importStatus", "0"}}},
      {"negative kind", true, -3, 1, false, KW_OPTYPE_NONE, {{"migrated", "0"}, {"importStatus", "-3"}}},
      {"low 32 bits of the kind", true, (1ll << 32) + 512, 1, false, KW_OPTYPE_NONE,
       {{"migrated", "1"}, {"importStatus", "512"}}},
      {"journal backup set", true, 512, 2, false, KW_OPTYPE_NONE, {{"importStatus", "512"}}},
      {"no kind, message", false, 0, 1, false, KW_OPTYPE_NONE, {}},
      {"no kind, folder", false, 0, 1, true, KW_OPTYPE_NONE, {{"migrated", "0"}}},
      {"no kind, folder of an import job", false, 0, 1, true, KW_OPTYPE_EXCHANGE_IMPORT, {}},
  };
  for (const Case& c : cases) {
    UseJob(c.opType);
    m_app.setBackupSetType(c.backupSetType);
    TestItem item = Message();
    // Gives the item Exchange properties even when no kind follows, so those cases are about the
    // missing kind and not about missing properties.
    item.withProps();
    if (c.hasKind) item.propInteger(ExchangeProperties::kMigrationKind, c.kind);
    // Replaces the flags of 0 set by Message() and so turns the message into a folder.
    if (c.folder) item.objectFlags(0x4000);
    NewDocument();
    ASSERT_FALSE(m_app.populateMigratedProps(m_doc, item.get()).IsError()) << c.name;
    EXPECT_EQ(c.fields, Written()) << c.name;
  }
}

TEST_F(MessageFieldsTest, AFailedModifiedTimeWriteIsLoggedAndEndsTheDocument) {
  StoreOwner();
  // Has to be set before the document is populated, so that the write of this one field fails
  // while the earlier ones go through.
  m_solr.RefuseField("msgmodifiedtime");
  TestItem message = Message();
  // In the full output eDiscoveryType comes right after msgmodifiedtime and cistate near the end.
  // That both are absent shows that writing stopped at the refused field.
  message.withProps().propInteger(ExchangeProperties::kEDiscoveryType, 5);
  const CUrError err = m_app.populateMessageProps(m_doc, message.get());
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_TRUE(m_log.Contains("populateMsgModifiedTime() failed for DocId["));
  EXPECT_TRUE(Values("eDiscoveryType").empty());
  EXPECT_TRUE(Values("cistate").empty());
}

}  // namespace
}  // namespace I2
