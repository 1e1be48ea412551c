// Import jobs file their mailboxes and folders with the GUID repair (PST
// mailboxes with their owner and a fake folder); PST-ingestion jobs name
// the PST file in every document.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "exchange/repair/idx_guid_reparation.h"
#include "tests/exchange/population_fixture.h"

namespace I2 {
namespace {

using IdxMetadata::ExchangeProperties;
using FieldList = std::vector<std::pair<std::string, std::string>>;

// Runs the populate... methods of the application object under import and PST-ingestion job types
// and looks at two results: the records filed for the GUID repair, in m_app.filed, and the fields
// written into the document. A folder or mailbox files a record for itself; when it belongs to a
// PST mailbox, a second record for a fake folder follows, which needs the owner stored beforehand
// under the mailbox GUID. PST-ingestion jobs file nothing here and write the name and GUID of the
// PST file instead.
const char kMailboxRoot[] = "00000000000000000000000000000001";

class ImportFieldsTest : public PopulationTest {
 protected:
  // The base fixture is set up first, since the rest changes the job and the application object it
  // provides. The identity values set here are expected again in the fake folder's record.
  void SetUp() override {
    PopulationTest::SetUp();
    UseJob(KW_OPTYPE_EXCHANGE_IMPORT);
    AppInfo& app = m_app.identity();
    // One more than 2^31, chosen so that it does not fit a signed 32-bit field; the fake folder's
    // record shows what becomes of it.
    app.subclient = {2147483649ull, "SUB-GUID"};
    app.client = {12, "client-guid"};
    app.appType = 137;
    app.plexaNumber = 4;
    // A new key for each test, so an owner stored by one test cannot be found by the test that
    // expects none.
    m_mailbox = FreshKey("MBX");
    m_app.setMailboxGUID(m_mailbox);
  }

  // A PST mailbox item (mailbox property type 8) whose path holds four
  // backslashes.
  TestItem PstMailbox() {
    TestItem item;
    item.path("\\A\\{" + m_mailbox + "}\\Top\\Sub")
        .objectGuid("OBJ-MBX")
        .parentGuid(kMailboxRoot)
        .propInteger(ExchangeProperties::kMailboxPropertyType, 8)
        .propInteger(ExchangeProperties::kMigrationKind, 2)
        .owner("Ann", "ann@x.com", "owner-text");
    return item;
  }
  // Call this before populating anything that leads to a fake folder: the owner is looked up by
  // mailbox GUID, and without it the call fails.
  void StoreOwner() {
    Triplet owner("Ann", "ann@x.com", m_mailbox);
    m_app.addToTripletMap(m_mailbox, owner);
  }

  std::string m_mailbox;
};

TEST_F(ImportFieldsTest, OutsideImportJobsNothingIsFiled) {
  // With the owner in place, the empty result can only come from the job type and not from a
  // failed lookup.
  StoreOwner();
  for (KWOpType opType : {KW_OPTYPE_NONE, KW_OPTYPE_DATA_COPY, KW_OPTYPE_PST_INGESTION}) {
    UseJob(opType);
    TestItem item = PstMailbox();
    EXPECT_FALSE(m_app.populateMbxProps(m_doc, item.get()).IsError());
    EXPECT_FALSE(m_app.populateImportJobDocs(m_doc, item.get()).IsError());
  }
  EXPECT_TRUE(m_app.filed.empty());
  EXPECT_TRUE(Written().empty());
}

TEST_F(ImportFieldsTest, AFolderOfAnOrdinaryMailboxFilesOneRecord) {
  TestItem folder;
  folder.path("\\A\\{" + m_mailbox + "}\\Inbox\\Sub\\Deep")
      .objectFlags(0x4000)
      .objectGuid("OBJ-F")
      .parentGuid("PAR-F")
      .propInteger(ExchangeProperties::kMigrationKind, 4);
  ASSERT_FALSE(m_app.populateFolderProps(m_doc, folder.get()).IsError());
  ASSERT_EQ(1u, m_app.filed.size());
  EXPECT_EQ(JobId(), m_app.filed[0].first);
  const DocumentInfo& record = m_app.filed[0].second;
  EXPECT_EQ(m_mailbox, record.mailboxGUID);
  EXPECT_EQ("\\A\\{" + m_mailbox + "}\\Inbox\\Sub\\Deep", record.lnks);
  EXPECT_EQ("OBJ-F", record.objectGUID);
  EXPECT_EQ("PAR-F", record.parentGUID);
  EXPECT_EQ(IdxMetadata::ObjectGUIDCorrection, record.migrated);
  EXPECT_EQ(JobId(), record.mbxObject.jobId);
  EXPECT_EQ(0, record.mbxObject.documentType);
  EXPECT_FALSE(record.mailboxInfo.isSet);
  // The path after the mailbox is split at its last backslash: "Deep" is the folder's own name and
  // "Inbox\Sub" is where it lies.
  EXPECT_EQ((FieldList{{"conv", "Deep"}, {"folder", "Inbox\\Sub"}}), Written());
}

TEST_F(ImportFieldsTest, APstMailboxFilesItsOwnerAndThenItsFakeFolder) {
  StoreOwner();
  TestItem item = PstMailbox();
  ASSERT_FALSE(m_app.populateMbxProps(m_doc, item.get()).IsError());
  // Fatal, because both entries are indexed below. The order matters too: the item's own record
  // first, the fake folder second.
  ASSERT_EQ(2u, m_app.filed.size());

  const DocumentInfo& own = m_app.filed[0].second;
  EXPECT_EQ("OBJ-MBX", own.objectGUID);
  EXPECT_EQ(IdxMetadata::ParentGUIDCorrection, own.migrated);
  EXPECT_TRUE(own.mailboxInfo.isSet);
  EXPECT_EQ("owner-text", own.mailboxInfo.mailboxGUID);
  EXPECT_EQ("Ann", own.mailboxInfo.displayName);
  EXPECT_EQ("ann@x.com", own.mailboxInfo.smtpAddress);
  EXPECT_EQ(8, own.mailboxInfo.mailboxType);

  // The fake folder's path is the item's path without its last part, "\Sub".
  const std::string lnks = "\\A\\{" + m_mailbox + "}\\Top";
  EXPECT_EQ(JobId(), m_app.filed[1].first);
  const DocumentInfo& fake = m_app.filed[1].second;
  EXPECT_EQ(m_mailbox, fake.mailboxGUID);
  EXPECT_EQ(lnks, fake.lnks);
  // The object GUID is computed from the path alone, and the parent is the mailbox itself, so the
  // fake folder hangs directly under the mailbox.
  EXPECT_EQ(IdxGUIDReparation::GetExMbObjectGUID(lnks), fake.objectGUID);
  EXPECT_EQ(64u, fake.objectGUID.size());
  EXPECT_EQ(m_mailbox, fake.parentGUID);
  EXPECT_EQ(IdxMetadata::PstFakeFolderInjection, fake.migrated);
  EXPECT_FALSE(fake.mailboxInfo.isSet);
  const MbxObject& facts = fake.mbxObject;
  EXPECT_EQ(static_cast<int32_t>(kStartTime), facts.backupStartTime);
  EXPECT_EQ(static_cast<int32_t>(kEndTime), facts.backupEndTime);
  EXPECT_EQ(JobId(), facts.jobId);
  // The subclient id 2147483649 narrowed to signed 32 bits: 2147483649 - 4294967296 = -2147483647.
  EXPECT_EQ(-2147483647, facts.appId);
  EXPECT_EQ("SUB-GUID", facts.appGUID);
  EXPECT_EQ(137, facts.appType);
  EXPECT_EQ(12, facts.clientId);
  EXPECT_EQ(4, facts.plexaNumber);
  // The kind of the item that led to the fake folder, here a mailbox (5). When a folder leads to
  // it, the value is 4.
  EXPECT_EQ(5, facts.documentType);
  EXPECT_EQ(3, facts.further);
  EXPECT_EQ(1, facts.itemState);
  EXPECT_EQ("Ann (ann@x.com)", facts.ownerDisplayName);
  EXPECT_TRUE(Written().empty());
}

// On cloud both ids carry the lower-case mailbox GUID and "!" in front. In Solr's composite ids
// the part before "!" decides the shard, so documents with the same prefix stay together.
TEST_F(ImportFieldsTest, AFolderOfAPstMailboxFilesItselfAndTheFakeFolderOnCloudDecorated) {
  UseKind(SOLR_CLOUD);
  StoreOwner();
  TestItem folder;
  folder.path("\\A\\{" + m_mailbox + "}\\Top\\Sub\\F")
      .objectFlags(0x4000)
      .objectGuid("OBJ-F")
      .parentGuid("PAR-F")
      .propInteger(ExchangeProperties::kMailboxPropertyType, 8);
  ASSERT_FALSE(m_app.populateFolderProps(m_doc, folder.get()).IsError());
  ASSERT_EQ(2u, m_app.filed.size());
  // The folder's own record carries no owner even though its mailbox is a PST mailbox; only the
  // mailbox item's record does.
  EXPECT_FALSE(m_app.filed[0].second.mailboxInfo.isSet);
  const DocumentInfo& fake = m_app.filed[1].second;
  std::string lower = m_mailbox;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(lower + "!" + IdxGUIDReparation::GetExMbObjectGUID(fake.lnks), fake.objectGUID);
  EXPECT_EQ(lower + "!" + lower, fake.parentGUID);
  EXPECT_EQ(4, fake.mbxObject.documentType);
}

TEST_F(ImportFieldsTest, APathOfThreeBackslashesGivesNoFakeFolder) {
  TestItem item = PstMailbox();
  // Replaces the path set by PstMailbox. No owner is stored here, yet the call succeeds, because
  // without a fake folder the owner is not needed.
  item.path("\\A\\{" + m_mailbox + "}\\Top");
  ASSERT_FALSE(m_app.populateMbxProps(m_doc, item.get()).IsError());
  EXPECT_EQ(1u, m_app.filed.size());
}

// The item's own record is filed before the owner is looked up, so the error does not take it
// back: a caller that sees 1011 must expect one record to be there already.
TEST_F(ImportFieldsTest, APstMailboxWithoutStoredOwnerFailsAfterItsOwnRecord) {
  TestItem item = PstMailbox();
  const CUrError err = m_app.populateMbxProps(m_doc, item.get());
  EXPECT_EQ(1011, FXErrorUtil::GetErrNo(err));
  EXPECT_NE(std::string::npos, err.AsString().find("Triplet info is missing for mxbGUID[" + m_mailbox + "]"));
  ASSERT_EQ(1u, m_app.filed.size());
  EXPECT_TRUE(m_app.filed[0].second.mailboxInfo.isSet);
}

TEST_F(ImportFieldsTest, PstIngestionDocumentsNameThePstFile) {
  struct Case {
    const char* name;
    KWOpType opType;
    bool pst;
    const char* pstName;
    const char* pstGuid;
    FieldList fields;
  } cases[] = {
      {"both", KW_OPTYPE_PST_INGESTION, true, "box.pst", "PST-G", {{"pstname", "box.pst"}, {"pstguid", "PST-G"}}},
      {"GUID only", KW_OPTYPE_PST_INGESTION, true, nullptr, "PST-G", {{"pstguid", "PST-G"}}},
      {"no PST object", KW_OPTYPE_PST_INGESTION, false, nullptr, nullptr, {}},
      {"not a PST-ingestion job", KW_OPTYPE_EXCHANGE_IMPORT, true, "box.pst", "PST-G", {}},
  };
  for (const Case& c : cases) {
    UseJob(c.opType);
    NewDocument();
    TestItem item;
    // Makes the Exchange properties present in every case, so the "no PST object" row tests the
    // missing PST object and not missing properties.
    item.withProps();
    if (c.pst) {
      LxMessageBase& pst = item.propObject(ExchangeProperties::kPst);
      // A null leaves the field unset, which is not the same as an empty text; an unset field must
      // produce no entry in the document.
      if (c.pstName) pst.SetString(IdxMetadata::PstInfo::kName, c.pstName);
      if (c.pstGuid) pst.SetString(IdxMetadata::PstInfo::kGuid, c.pstGuid);
    }
    ASSERT_FALSE(m_app.populatePSTIngestionProps(m_doc, item.get()).IsError()) << c.name;
    EXPECT_EQ(c.fields, Written()) << c.name;
  }
}

}  // namespace
}  // namespace I2
