// The result converters of the cloud-database, virtual-server and OneDrive
// applications, and the virtual-server browse that tells its converter when
// the list of machines is browsed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agents/idx_lucene_vsa_app.h"
#include "browse/idx_gresult_item2_cloud_paas_browse_data_converter.h"
#include "browse/idx_gresult_item2_onedrive_browse_data_converter.h"
#include "browse/idx_gresult_item2_vsa_browse_data_converter.h"
#include "browse_operation_fixture.h"
#include "browse_test_app.h"
#include "result_items.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/idx_metadata.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/archive_manager.h"
#include "platform/services/kw_web_srvr_client.h"
#include "platform/services/plexa_id_mapper.h"
#include "platform/services/recording_web_server.h"
#include "search/search_request_view.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvancedData;
using databrowse::BrowseCloudPaaSData;
using databrowse::BrowseData;
using databrowse::BrowseItemFlags;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::NameValueMap;
using IdxMetadata::CloudObjectInfo;
using IdxMetadata::IdxMetaData;
using IdxMetadata::ItemMeta;
using IdxMetadata::UserInfo;
using testing::AddCustom;
using testing::BrowseTestApp;
using testing::MarkDeleted;

// Walks down with the same GetMessage accessor that the tests use to write into fresh messages, so
// a check that advanced data or metadata is absent has to come before this call, on the message
// itself. Below the metadata level, callers use FindMessage when absence matters.
LxMessageBase& Metadata(BrowseData& data) {
  return data.GetMessage(BrowseData::kAdvancedData).GetMessage(BrowseAdvancedData::kMetadata);
}

// ---- Cloud databases --------------------------------------------------------

class CloudPaaSConverterTest : public ::testing::Test {
 protected:
  // Builds a new converter for each item, so no state passes from one conversion to the next. A
  // failed conversion is recorded without stopping the test, and the data is still returned for
  // the caller's own checks.
  BrowseData Convert(GResultItem& item) {
    GResultItem2CloudPaaSBrowseDataConverter converter(nullptr, &request, &app);
    BrowseData data;
    EXPECT_FALSE(converter.Convert(item, data).IsError());
    return data;
  }
  databrowse::BrowseRequest request;
  BrowseTestApp app{200115, '/'};
};

// The url, file name and data type are set on purpose although nothing of them may show up in the
// result. They prove that this converter skips the usual path, name and flags and fills only its
// own record.
TEST_F(CloudPaaSConverterTest, OnlyTheRecordIsWrittenAndOnlyFromSetFields) {
  GResultItem item;
  item.SetString(GResultItem::kUrl, "/db/backup1");
  item.SetString(GResultItem::kFileName, "backup1");
  item.SetInt32(GResultItem::kBackupTime, 1700000001);
  item.SetInt32(GResultItem::kBackupEndTime, 1700000099);
  item.SetInt64(GResultItem::kAfileId, 55);
  // 5 << 33 is 42949672960, whose low 32 bits are zero, so a size squeezed through a 32-bit value
  // on its way would come out as 0.
  item.SetInt64(GResultItem::kSize, int64_t{5} << 33);
  item.SetInt32(GResultItem::kDataType, 4);
  BrowseData data = Convert(item);

  // The fields are tested with isSet on the top-level message before anything is fetched through
  // GetMessage, so the check can't itself bring one of them into being.
  for (uint32_t field : {BrowseData::kPath, BrowseData::kName, BrowseData::kDisplayName,
                         BrowseData::kFlags, BrowseData::kAdvancedData, BrowseData::kSize}) {
    EXPECT_FALSE(data.isSet(field)) << std::hex << field;
  }
  const LxMessageBase* record = data.FindMessage(BrowseData::kCloudPaaSData);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetInt32(BrowseCloudPaaSData::kBackupTime), 1700000001);
  EXPECT_EQ(record->GetInt32(BrowseCloudPaaSData::kBackupEndTime), 1700000099);
  EXPECT_EQ(record->GetInt64(BrowseCloudPaaSData::kArchiveFileId), 55);
  EXPECT_EQ(record->GetInt64(BrowseCloudPaaSData::kBackupSize), int64_t{5} << 33);
  EXPECT_FALSE(record->isSet(BrowseCloudPaaSData::kBackupJobId)) << "the item has no job";

  GResultItem bare;
  const BrowseData empty = Convert(bare);
  // The record has to exist even for an item with nothing set; only its fields depend on the item.
  // Comparing with a default record covers every field at once, including ones this test doesn't
  // name.
  ASSERT_NE(empty.FindMessage(BrowseData::kCloudPaaSData), nullptr);
  EXPECT_TRUE(empty.FindMessage(BrowseData::kCloudPaaSData)
                  ->Equals(BrowseCloudPaaSData()))
      << "nothing set on the item, nothing set in the record";
}

TEST_F(CloudPaaSConverterTest, CustomPropertiesAreReadByTheirKind) {
  // Numbers are read from the leading digits: "  3 of 4" gives 3 and "failed" gives 0. Flags go
  // through the same reading and then become 0 or 1, so " 12" gives 1 while "true" gives 0. The
  // IdxFlags value 8589934593 is 2^33 + 1, which would shrink to 1 in 32 bits.
  struct Case {
    const char* name;
    const char* value;
    uint32_t field;
    int64_t number;     // numbers and flags (flags as 0 or 1)
    const char* text;   // texts; null for numbers and flags
  } cases[] = {
      {"KeepForever", "1", BrowseCloudPaaSData::kKeepForever, 1, nullptr},
      {"KeepForever", "true", BrowseCloudPaaSData::kKeepForever, 0, nullptr},
      {"IsExternal", " 12", BrowseCloudPaaSData::kIsExternal, 1, nullptr},
      {"LocalCopy", "0", BrowseCloudPaaSData::kLocalCopy, 0, nullptr},
      {"BackupStatus", "failed", BrowseCloudPaaSData::kBackupStatus, 0, nullptr},
      {"BackupStatus", "  3 of 4", BrowseCloudPaaSData::kBackupStatus, 3, nullptr},
      {"BackupStatus", "-2", BrowseCloudPaaSData::kBackupStatus, -2, nullptr},
      {"IdxFlags", "8589934593", BrowseCloudPaaSData::kFlags, 8589934593, nullptr},
      {"IdxMetadata", "<m/>", BrowseCloudPaaSData::kIdxMetadata, 0, "<m/>"},
      {"BackupTagOCID", "ocid1.tag", BrowseCloudPaaSData::kBackupTagOCID, 0, "ocid1.tag"},
      {"DBNodeName", "node-a", BrowseCloudPaaSData::kDbNodeName, 0, "node-a"},
      {"ServiceOCID", "ocid1.svc", BrowseCloudPaaSData::kServiceOCID, 0, "ocid1.svc"},
  };
  GResultItem2CloudPaaSBrowseDataConverter converter(nullptr, &request, &app);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Calls AddCustomProperties directly with a list of one entry and a fresh record, so a field
    // left over from an earlier case can't satisfy a later one.
    std::vector<NameValueMap> fields(1);
    fields[0].SetString(NameValueMap::kName, c.name);
    fields[0].SetString(NameValueMap::kValue, c.value);
    BrowseCloudPaaSData record;
    EXPECT_FALSE(converter.AddCustomProperties(fields, record).IsError());
    // Presence is asserted before the value, because several cases expect 0 and an absent field
    // could read as 0 too. Text without digits still sets the field.
    ASSERT_TRUE(record.isSet(c.field));
    if (c.text != nullptr) {
      EXPECT_EQ(record.GetString(c.field), c.text);
    } else if (c.field == BrowseCloudPaaSData::kBackupStatus) {
      // The backup status is read as a 32-bit field, unlike the other numbers and flags here, so
      // it needs its own branch; -2 checks that the sign survives.
      EXPECT_EQ(record.GetInt32(c.field), c.number);
    } else {
      EXPECT_EQ(record.GetInt64(c.field), c.number);
    }
  }
}

// Property names match by exact case: "region" comes after the first "Region" and must not replace
// it, while the second "Region" does. A name that belongs to virtual machines is passed over
// without an error.
TEST_F(CloudPaaSConverterTest, LaterEntriesWinAndUnknownNamesAreIgnored) {
  GResultItem item;
  AddCustom(item, "Region", "eu-1");
  AddCustom(item, "region", "lower-case name");
  AddCustom(item, "VM_NAME", "not a database property");
  AddCustom(item, "Region", "us-2");
  const BrowseData data = Convert(item);
  const LxMessageBase* record = data.FindMessage(BrowseData::kCloudPaaSData);
  ASSERT_NE(record, nullptr);
  BrowseCloudPaaSData expected;
  expected.SetString(BrowseCloudPaaSData::kRegion, "us-2");
  // Whole-record equality shows that the ignored entries left no trace elsewhere, which a check of
  // the region field alone would miss.
  EXPECT_TRUE(record->Equals(expected)) << record->ToXml();
}

// ---- Virtual machines -------------------------------------------------------

class VSAConverterTest : public ::testing::Test {
 protected:
  // The archive-manager table is one shared instance that keeps its times and its list of queries.
  // Without the reset, a count of queries or a fallback time would depend on which tests ran
  // earlier.
  void SetUp() override { Utils::ArchiveManagerTable::Instance().Reset(); }
  // The id mapping is process-wide as well. A mapping such as 7 to 70 left behind would change the
  // deployment id that later tests ask about.
  void TearDown() override {
    Utils::ArchiveManagerTable::Instance().Reset();
    Utils::PlexaIdMapper::Reset();
  }

  // The machine id is given twice, so each path expected to hold 4f2a also checks that the last
  // entry wins over uuid-old.
  GResultItem MachineItem(const std::string& url) {
    GResultItem item;
    item.SetString(GResultItem::kUrl, url);
    AddCustom(item, "VM_UUID", "uuid-old");
    AddCustom(item, "VM_NAME", "web01");
    AddCustom(item, "VM_UUID", "4f2a");
    return item;
  }
  // Each call replaces the application, which destroys the previous one while an older converter
  // may still point to it. Once this has been called again, use only the newest converter. The
  // browse time of 1000 is what the deletion time in the version test is measured against.
  std::unique_ptr<GResultItem2VSABrowseDataConverter> MakeConverter(char delimiter) {
    app = std::make_unique<BrowseTestApp>(106, delimiter);
    auto converter =
        std::make_unique<GResultItem2VSABrowseDataConverter>(nullptr, &request, app.get());
    converter->setToTime(1000);
    return converter;
  }

  databrowse::BrowseRequest request;
  std::unique_ptr<BrowseTestApp> app;
};

TEST_F(VSAConverterTest, PathsAndNamesFollowTheMachine) {
  // The path uses the application's delimiter, while the display path keeps the separator of the
  // url: "/etc//ssh/sshd.conf" on a backslash application gives \4f2a\etc\ssh\sshd.conf and
  // /web01/etc/ssh/sshd.conf, with the doubled slash collapsed in both. The path is built on the
  // machine id and the display path on the machine name. A root browse ignores the url and returns
  // the machine itself.
  struct Case {
    const char* what;
    bool rootBrowse;
    char delimiter;
    const char* url;
    const char* fileName;
    const char* path;
    const char* name;
    const char* displayName;
    const char* displayPath;
  } cases[] = {
      {"root browse", true, '\\', "C:\\any", "", "\\4f2a", "4f2a", "web01", "\\web01"},
      {"root browse, slash application", true, '/', "/", "", "/4f2a", "4f2a", "web01", "/web01"},
      {"a machine's root folder", false, '\\', "/", "", "\\4f2a\\\\", "\\", "/", "/web01//"},
      {"backslash url", false, '\\', "\\C\\Users\\\\a.txt", "", "\\4f2a\\C\\Users\\a.txt",
       "a.txt", "a.txt", "\\web01\\C\\Users\\a.txt"},
      {"forward-slash url on a backslash application", false, '\\', "/etc//ssh/sshd.conf", "",
       "\\4f2a\\etc\\ssh\\sshd.conf", "sshd.conf", "sshd.conf", "/web01/etc/ssh/sshd.conf"},
      {"file name given", false, '\\', "/etc/x", "shown", "\\4f2a\\etc\\x", "shown", "shown",
       "/web01/etc/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto converter = MakeConverter(c.delimiter);
    // Must be set before Convert, since it decides whether the item stands for a machine or for a
    // file inside one.
    converter->SetIsRootBrowse(c.rootBrowse);
    GResultItem item = MachineItem(c.url);
    // Most cases set an empty file name, which counts as not given: the name then comes from the
    // last part of the url. A given name such as "shown" replaces both names but leaves the path
    // as it is.
    item.SetString(GResultItem::kFileName, c.fileName);
    item.SetString(GResultItem::kItemGuid, "item-guid");
    item.SetString(GResultItem::kVersionGuid, "version-guid");
    BrowseData data;
    ASSERT_FALSE(converter->Convert(item, data).IsError());
    EXPECT_EQ(data.GetString(BrowseData::kPath), c.path);
    EXPECT_EQ(data.GetString(BrowseData::kName), c.name);
    EXPECT_EQ(data.GetString(BrowseData::kDisplayName), c.displayName);
    EXPECT_EQ(data.GetString(BrowseData::kDisplayPath), c.displayPath);
    LxMessageBase& meta = Metadata(data);
    EXPECT_EQ(meta.GetMessage(IdxMetaData::kDataInfo).GetString(IdxMetadata::DataInfo::kGuid),
              "version-guid");
    const LxMessageBase* itemMeta = meta.FindMessage(IdxMetaData::kItemMeta);
    // The version guid is expected in both modes, but the object guid only outside a root browse,
    // where the row describes a file or folder and not the machine. Item metadata may exist in a
    // root browse as long as that guid is unset.
    if (c.rootBrowse) {
      EXPECT_TRUE(itemMeta == nullptr || !itemMeta->isSet(ItemMeta::kObjectGuid));
    } else {
      ASSERT_NE(itemMeta, nullptr);
      EXPECT_EQ(itemMeta->GetString(ItemMeta::kObjectGuid), "item-guid");
    }
  }
}

TEST_F(VSAConverterTest, VersionFactsKindAndDeletedFlag) {
  // Maps deployment number 7 to id 70, yet the filter set below must still show 7: the mapping is
  // not applied to the number that is reported.
  Utils::PlexaIdMapper::SetMapping(7, 70);
  auto converter = MakeConverter('\\');
  GResultItem item = MachineItem("/data");
  item.SetInt32(GResultItem::kDataType, 4);
  item.SetInt64(GResultItem::kSize, 4096);
  item.SetInt32(GResultItem::kModifiedTime, 11);
  item.SetInt32(GResultItem::kBackupTime, 13);
  item.SetInt64(GResultItem::kJobId, 14);
  // The value is 4294967311, and the result shows 15: only the low 32 bits reach the archive file
  // id of the advanced data.
  item.SetInt64(GResultItem::kAfileId, (int64_t{1} << 32) | 15);
  item.SetInt64(GResultItem::kAfileOffset, 16);
  item.SetInt32(GResultItem::kSubclientId, 17);
  item.SetInt32(GResultItem::kPlexaNumber, 7);
  AddCustom(item, "IdxFlags", "16393");  // not read by this converter
  MarkDeleted(item, 5000);               // after the browse time
  BrowseData data;
  ASSERT_FALSE(converter->Convert(item, data).IsError());

  // Data type 4 makes the item a folder, and the file flag is left unset instead of being written
  // as 0. The item further down has no data type and comes out as a file.
  EXPECT_EQ(data.GetMessage(BrowseData::kFlags).GetInt64(BrowseItemFlags::kIsFolder), 1);
  EXPECT_FALSE(data.GetMessage(BrowseData::kFlags).isSet(BrowseItemFlags::kIsFile));
  EXPECT_EQ(data.GetMessage(BrowseData::kFlags).GetInt64(BrowseItemFlags::kDeleted), 1)
      << "deleted whatever the browse time";
  // For a folder the size is reported twice, as the folder size in the item metadata and as the
  // plain size.
  EXPECT_EQ(Metadata(data).GetMessage(IdxMetaData::kItemMeta).GetInt64(ItemMeta::kFolderSize),
            4096);
  EXPECT_EQ(data.GetInt64(BrowseData::kSize), 4096);
  EXPECT_EQ(data.GetInt32(BrowseData::kModificationTime), 11);
  const LxMessageBase& advanced = data.GetMessage(BrowseData::kAdvancedData);
  // The table was reset and no time was registered for this archive file, so the item's own backup
  // time of 13 is used.
  EXPECT_EQ(advanced.GetInt32(BrowseAdvancedData::kBackupTime), 13) << "no archive-manager time";
  EXPECT_EQ(advanced.GetInt64(BrowseAdvancedData::kBackupJobId), 14);
  EXPECT_EQ(advanced.GetInt32(BrowseAdvancedData::kArchiveFileId), 15);
  EXPECT_EQ(advanced.GetInt64(BrowseAdvancedData::kArchiveFileOffset), 16);
  EXPECT_EQ(advanced.FindMessage(BrowseAdvancedData::kSubclient)
                ->GetInt32(KwEntities::SubClientEntity::kApplicationId),
            17);
  EXPECT_EQ(advanced.FindMessage(BrowseAdvancedData::kFilterSet)
                ->FindMessage(databrowse::BrowseFilterSet::kPlexaFilter)
                ->GetUInt32(databrowse::PlexaFilter::kPlexaNumber),
            7u);
  for (uint32_t field : {BrowseAdvancedData::kVersionTime, BrowseAdvancedData::kAttributes,
                         BrowseAdvancedData::kLinkPath, BrowseAdvancedData::kPlexa}) {
    EXPECT_FALSE(advanced.isSet(field)) << std::hex << field;
  }

  // Goes through the same converter as the deleted folder before it, so the folder and deleted
  // marks of one item must not carry over to the next.
  GResultItem file = MachineItem("/data/f");
  BrowseData fileData;
  ASSERT_FALSE(converter->Convert(file, fileData).IsError());
  EXPECT_EQ(fileData.GetMessage(BrowseData::kFlags).GetInt64(BrowseItemFlags::kIsFile), 1);
  EXPECT_FALSE(fileData.GetMessage(BrowseData::kFlags).isSet(BrowseItemFlags::kDeleted));
}

TEST_F(VSAConverterTest, TheArchiveManagerIsAskedOncePerArchiveFileAndDeployment) {
  Utils::PlexaIdMapper::SetMapping(7, 70);
  Utils::ArchiveManagerTable& archiveManager = Utils::ArchiveManagerTable::Instance();
  // The time is registered under id 70, not number 7, so it is found only if the converter maps
  // the number before it asks.
  archiveManager.SetAfileTime(15, 70, 1600000000);
  auto converter = MakeConverter('\\');
  // The order of the rows matters, because the converter remembers answers by archive file and
  // deployment. The five items hold three different pairs, (15, 7), (16, 7) and (15, 8), hence
  // three queries. A missing answer is remembered too: the fourth item shows 300 from the third,
  // not its own 400.
  struct Item {
    int64_t afileId;
    int32_t plexaNumber;
    int32_t backupTime;
    int32_t shown;
  } items[] = {
      {15, 7, 100, 1600000000},  // asked, answered
      {15, 7, 200, 1600000000},  // cached
      {16, 7, 300, 300},         // asked, unknown: its own time is kept...
      {16, 7, 400, 300},         // ...for the later items of that archive file
      {15, 8, 500, 500},         // another deployment: asked again
  };
  for (const Item& i : items) {
    GResultItem item = MachineItem("/f");
    item.SetInt64(GResultItem::kAfileId, i.afileId);
    item.SetInt32(GResultItem::kPlexaNumber, i.plexaNumber);
    item.SetInt32(GResultItem::kBackupTime, i.backupTime);
    BrowseData data;
    ASSERT_FALSE(converter->Convert(item, data).IsError());
    EXPECT_EQ(data.GetMessage(BrowseData::kAdvancedData).GetInt32(BrowseAdvancedData::kBackupTime),
              i.shown)
        << i.backupTime;
  }
  // Takes a copy of the query list, so the extra conversion at the end of the test doesn't change
  // what is checked here.
  const std::vector<GetAfileInfoArgsCC_t> asked = archiveManager.InfoQueries();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].afileId, 15u);
  EXPECT_EQ(asked[0].deploymentId, 70u) << "the deployment id, not its number";
  EXPECT_EQ(asked[1].afileId, 16u);
  // Number 8 has no mapping, so the number itself is used as the deployment id.
  EXPECT_EQ(asked[2].deploymentId, 8u);

  // A new request (a new converter) asks again.
  auto next = MakeConverter('\\');
  // Repeats the pair (15, 7), which the first converter had already answered from its cache.
  // Another query for it shows that the cache belongs to the converter and is not shared.
  GResultItem item = MachineItem("/f");
  item.SetInt64(GResultItem::kAfileId, 15);
  item.SetInt32(GResultItem::kPlexaNumber, 7);
  BrowseData data;
  ASSERT_FALSE(next->Convert(item, data).IsError());
  // The list of queries was not reset in between, so the count is the three from before plus one.
  EXPECT_EQ(archiveManager.InfoQueries().size(), 4u);
}

// ---- OneDrive ---------------------------------------------------------------

class OneDriveConverterTest : public ::testing::Test {
 protected:
  // Hands the error back instead of checking it, so that each test can stop on a failed conversion
  // before it reads the data.
  CUrError Convert(GResultItem& item, BrowseData& data) {
    GResultItem2OneDriveBrowseDataConverter converter(nullptr, &request, &app);
    return converter.Convert(item, data);
  }
  databrowse::BrowseRequest request;
  BrowseTestApp app{200118, '\\'};
};

TEST_F(OneDriveConverterTest, ObjectTypeIsSetOnlyForDriveObjectTypes) {
  // Only 3, 4 and 5 are accepted in these cases. Values are applied in order: "5" then "3" ends as
  // 3, but "3" then "9" stays 3, because a rejected value doesn't clear an accepted one. " +5
  // items" reads as 5, and the twenty-digit number is too large for 64 bits and sets nothing.
  struct Case {
    std::vector<const char*> values;
    int64_t objectType;  // 0: left unset
  } cases[] = {
      {{"4"}, 4}, {{"2"}, 0}, {{"6"}, 0}, {{"5", "3"}, 3}, {{"3", "9"}, 3},
      {{" +5 items"}, 5}, {{"four"}, 0}, {{"99999999999999999999"}, 0},
  };
  for (const Case& c : cases) {
    GResultItem item;
    item.SetString(GResultItem::kUrl, "\\drive\\doc.txt");
    std::string trace;
    for (const char* value : c.values) {
      AddCustom(item, "ObjectType", value);
      trace += std::string(value) + ";";
    }
    SCOPED_TRACE(trace);
    BrowseData data;
    ASSERT_FALSE(Convert(item, data).IsError());
    // The url's leading separator is dropped in the path. Checking it in each case shows that an
    // unusable object type doesn't stop the rest of the conversion.
    EXPECT_EQ(data.GetString(BrowseData::kPath), "drive\\doc.txt") << "the base conversion ran";
    const LxMessageBase* cloud = Metadata(data).FindMessage(IdxMetaData::kCloudInfo);
    if (c.objectType == 0) {
      EXPECT_TRUE(cloud == nullptr || !cloud->isSet(CloudObjectInfo::kObjectType));
    } else {
      ASSERT_NE(cloud, nullptr);
      EXPECT_EQ(cloud->GetInt64(CloudObjectInfo::kObjectType), c.objectType);
    }
  }
}

// The unreadable metadata comes before the object type in the list, so the type, the owner and the
// parent guid must all be written in spite of that failure.
TEST_F(OneDriveConverterTest, OwnerAndTypeSurviveMetadataThatCannotBeRead) {
  GResultItem item;
  item.SetString(GResultItem::kUrl, "\\drive\\doc.txt");
  item.SetString(GResultItem::kParentGuid, "parent-guid");
  item.GetMessage(GResultItem::kItemInfo)
      .GetMessage(DM2ContentIndexing::ResultItemInfo::kOwner)
      .SetString(DM2ContentIndexing::ResultItemOwner::kOwnerName, "Ann Lee");
  // The owner's name and address come from two separate parts of the item, the item info and the
  // user address, and have to meet in one owner message.
  item.GetMessage(GResultItem::kUserAddress)
      .SetString(DM2ContentIndexing::ResultUserAddress::kAddress, "ann@example.test");
  AddCustom(item, "METADATA", "<<< not metadata");
  AddCustom(item, "ObjectType", "3");
  BrowseData data;
  ASSERT_FALSE(Convert(item, data).IsError()) << "the base's failure is not passed on";
  EXPECT_EQ(data.GetString(BrowseData::kPath), "drive\\doc.txt");
  const LxMessageBase& meta = Metadata(data);
  const LxMessageBase* cloud = meta.FindMessage(IdxMetaData::kCloudInfo);
  ASSERT_NE(cloud, nullptr);
  EXPECT_EQ(cloud->GetInt64(CloudObjectInfo::kObjectType), 3);
  ASSERT_NE(cloud->FindMessage(CloudObjectInfo::kOwner), nullptr);
  EXPECT_EQ(cloud->FindMessage(CloudObjectInfo::kOwner)->GetString(UserInfo::kName), "Ann Lee");
  EXPECT_EQ(cloud->FindMessage(CloudObjectInfo::kOwner)->GetString(UserInfo::kAddress),
            "ann@example.test");
  EXPECT_EQ(meta.FindMessage(IdxMetaData::kItemMeta)->GetString(ItemMeta::kParentGuid),
            "parent-guid");
}

TEST_F(OneDriveConverterTest, AnItemWithoutOwnerGetsNoOwner) {
  GResultItem item;
  item.SetString(GResultItem::kUrl, "\\drive\\doc.txt");
  // Setting a state creates the item info without an owner inside it. The presence of item info
  // alone must not lead to an owner, nor to an empty cloud info.
  item.GetMessage(GResultItem::kItemInfo)
      .GetMessage(DM2ContentIndexing::ResultItemInfo::kState)
      .SetInt64(DM2ContentIndexing::ResultItemState::kDeleted, 0);
  BrowseData data;
  ASSERT_FALSE(Convert(item, data).IsError());
  EXPECT_EQ(Metadata(data).FindMessage(IdxMetaData::kCloudInfo), nullptr);
}

// ---- The virtual-server browse ------------------------------------------------

// The virtual-server application of application type 106.
struct VSAApp : IdxLuceneVSAApp {
  // The fixture holds the application as a plain member and default-constructs it, so the type
  // number has to be bound here.
  VSAApp() : IdxLuceneVSAApp(106) {}
};

class VSABrowseTest : public testing::BrowseOperationFixture<VSAApp> {
 protected:
  void SetUp() override {
    Utils::ArchiveManagerTable::Instance().Reset();
    BrowseOperationFixture::SetUp();
    // A failed ASSERT in the base only returns from the base's own SetUp, so this check is needed
    // to keep from going on with a half-built session.
    if (HasFatalFailure()) return;
    request.AddToList(databrowse::BrowseRequest::kQueries)
        .SetString(databrowse::Query::kQueryId, "q1");
    // The scripted search gives the same single hit whatever it is asked. A difference between the
    // replied paths therefore comes from the conversion, not from the search results.
    web.Handle(KwWebSrvrClient::kSearch, [](const LxMessageBase&, LxMessageBase* reply) {
      reply->GetMessage(DM2ContentIndexing::KWSearchResp::kResultInfo)
          .SetInt64(DM2ContentIndexing::ResultInfo::kTotalHits, 1);
      GResultItem item;
      item.SetString(GResultItem::kUrl, "/etc");
      AddCustom(item, "VM_UUID", "4f2a");
      AddCustom(item, "VM_NAME", "web01");
      reply->GetMessage(DM2ContentIndexing::KWSearchResp::kResultSet)
          .AddToList(DM2ContentIndexing::ResultSet::kItems, item);
      return CUrError::Success();
    });
  }
  void TearDown() override {
    BrowseOperationFixture::TearDown();
    Utils::ArchiveManagerTable::Instance().Reset();
  }

  // Ends the reply before reading what was sent, so call it once per response handler and after
  // the browse. Paths from all messages go into one list, which keeps the tests independent of how
  // rows are split among messages.
  std::vector<std::string> RepliedPaths() {
    replies->SendEndResponse();
    std::vector<std::string> paths;
    for (const auto& sent : server.SentMessages(kHandle)) {
      for (size_t i = 0; i < sent->ListSize(databrowse::BrowseResponse::kBrowseData); ++i)
        paths.push_back(sent->ListAt(databrowse::BrowseResponse::kBrowseData, i)
                            .GetString(BrowseData::kPath));
    }
    return paths;
  }

};

// The root flag reaches both the converter (the replied paths) and the
// browse preparer (the search groups its results by machine).
TEST_F(VSABrowseTest, OnlyTheBareRootBrowsesTheListOfMachines) {
  // Only a path of exactly one separator, of either kind, counts as the root. "//" and a missing
  // path don't, and they get the folder inside the machine, \4f2a\etc, instead of the machine
  // \4f2a.
  struct Case {
    const char* firstPath;  // null: no path
    const char* replied;
    bool groupedByMachine;
  } cases[] = {
      {"\\", "\\4f2a", true},
      {"/", "\\4f2a", true},
      {"\\4f2a", "\\4f2a\\etc", false},
      {"x", "\\4f2a\\etc", false},
      {"//", "\\4f2a\\etc", false},
      {nullptr, "\\4f2a\\etc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstPath != nullptr ? c.firstPath : "no path");
    // Recorded calls pile up over the loop, so each case compares with the count taken before its
    // own browse.
    const size_t searchesBefore = web.Calls(KwWebSrvrClient::kSearch).size();
    // The request is reused, and adding to the list appends. Without the clear, the first case's
    // path would stay in front and decide the later cases.
    request.Clear(databrowse::BrowseRequest::kPaths);
    if (c.firstPath != nullptr) {
      request.AddToList(databrowse::BrowseRequest::kPaths)
          .SetString(databrowse::BrowsePath::kPath, c.firstPath);
    }
    // Drops the messages of the previous case, because RepliedPaths reads whatever is held for the
    // handle and each case expects exactly one path.
    server.TakeSentMessages(kHandle);
    replies = std::make_unique<BrowseResponseHandler>(session, "tag", "session");
    ASSERT_FALSE(app.ProcessBrowseReq(&request, replies.get()).IsError());
    EXPECT_EQ(RepliedPaths(), std::vector<std::string>{c.replied});
    const auto searches = web.Calls(KwWebSrvrClient::kSearch);
    ASSERT_EQ(searches.size(), searchesBefore + 1) << "one search per browse";
    const auto params = testing::Params(*searches.back().request);
    const std::pair<std::string, std::string> grouping{"GROUP_RESULTS_BY", "VMUniqueIdentifier"};
    // Name and value are matched as a pair, and a root browse must carry the grouping exactly
    // once, so a duplicated parameter fails as well.
    EXPECT_EQ(std::count(params.begin(), params.end(), grouping), c.groupedByMachine ? 1 : 0);
  }
}

// The path is a bare root, but the converter handed in is the general one, which has no notion of
// a list of machines. The browse must accept it and leave its result as the plain url path.
TEST_F(VSABrowseTest, ARootBrowseLeavesOtherConvertersAlone) {
  request.AddToList(databrowse::BrowseRequest::kPaths)
      .SetString(databrowse::BrowsePath::kPath, "\\");
  std::unique_ptr<GResultItem2BrowseDataConverter> converter =
      std::make_unique<GResultItem2BrowseDataConverter>(&jobInfo, &request, &app);
  ASSERT_FALSE(app.Browse(request, replies.get(), converter).IsError());
  EXPECT_EQ(RepliedPaths(), std::vector<std::string>{"/etc"}) << "converted as the base does";
}

}  // namespace
}  // namespace I2
