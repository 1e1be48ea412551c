// Conversion of search result items into browse data.
#include <gtest/gtest.h>

#include <string>

#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "browse_test_app.h"
#include "result_items.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/idx_metadata.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/plexa_id_mapper.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvancedData;
using databrowse::BrowseData;
using databrowse::BrowseItemFlags;
using DM2ContentIndexing::GResultItem;
using IdxMetadata::IdxMetaData;
using IdxMetadata::ItemMeta;
using testing::AddCustom;
using testing::BrowseTestApp;
using testing::MarkDeleted;

// Checks how a search result item becomes browse data: path and names, sizes, version and location
// fields, flags and links. A test fills an item, sometimes with custom fields, sets the fixture's
// optional inputs (target map, link key, folder sizes) and calls Convert, which builds a new
// application and converter and runs them; small helpers then read the nested messages of the
// result. Some cases need a METADATA custom field, which holds a whole metadata message as text,
// such as the one built here around a link target.
std::string MetadataWithLinkTarget(const std::string& target) {
  IdxMetaData meta;
  meta.GetMessage(IdxMetaData::kItemMeta).SetString(ItemMeta::kLinkTarget, target);
  return meta.ToString();
}

const LxMessageBase& Advanced(BrowseData& data) {
  return data.GetMessage(BrowseData::kAdvancedData);
}
const LxMessageBase& Meta(BrowseData& data) {
  return data.GetMessage(BrowseData::kAdvancedData).GetMessage(BrowseAdvancedData::kMetadata);
}
const LxMessageBase& ItemMetaOf(BrowseData& data) {
  return data.GetMessage(BrowseData::kAdvancedData)
      .GetMessage(BrowseAdvancedData::kMetadata)
      .GetMessage(IdxMetaData::kItemMeta);
}
// Returns the raw value, so a result other than 1 does not tell a flag written as 0 from one not
// written; tests that need a flag to be absent ask isSet instead.
int64_t Flag(BrowseData& data, uint32_t flag) {
  return data.GetMessage(BrowseData::kFlags).GetInt64(flag);
}

class ConverterTest : public ::testing::Test {
 protected:
  // The mapping is static and would otherwise stay in place for tests that run later in the same
  // process.
  void TearDown() override { Utils::PlexaIdMapper::Reset(); }

  // Converts item with a converter of an application with the delimiter.
  CUrError Convert(GResultItem& item, BrowseData& data, char delimiter = '\\',
                   unsigned int toTime = 1000) {
    // A new pair for each call keeps one table row from affecting the next. The application comes
    // first because the converter is given its raw pointer. Both stay in the fixture afterwards,
    // so a test can read the application's recorded operations or convert again with the same
    // converter.
    app = std::make_unique<BrowseTestApp>(1, delimiter);
    converter = std::make_unique<GResultItem2BrowseDataConverter>(nullptr, &request, app.get());
    converter->setToTime(toTime);
    if (targets) converter->SetBrowseViewTargetMap(*targets);
    converter->SetQBrowseViewLink(linkKey);
    converter->setFolderSizeMap(sizes);
    return converter->Convert(item, data);
  }

  databrowse::BrowseRequest request;
  std::unique_ptr<BrowseTestApp> app;
  std::unique_ptr<GResultItem2BrowseDataConverter> converter;
  const BrowseViewTargetMap* targets = nullptr;
  std::string linkKey;
  SolrBrowseFolderSizeMap* sizes = nullptr;
};

TEST_F(ConverterTest, NameFromPathAndLeadingSeparator) {
  struct Case {
    const char* url;
    const char* fileName;
    char delimiter;
    const char* path;
    const char* name;
  } cases[] = {
      {"\\\\data\\dir\\\\file.txt", "", '\\', "data\\dir\\file.txt", "file.txt"},
      {"\\data\\dir\\file.txt", "shown.txt", '\\', "data\\dir\\file.txt", "shown.txt"},
      {"/data/dir/file.txt", "", '/', "/data/dir/file.txt", "file.txt"},
      {"/data/dir/", "", '/', "/data/dir", "dir"},
  };
  // With '\\' as delimiter the leading separators are dropped and a doubled one inside becomes
  // single, while with '/' the leading one stays. A trailing separator goes before the name is
  // taken, so "/data/dir/" gives the path "/data/dir" and the name "dir". A file name in the item
  // wins over the last path part, as "shown.txt" does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    GResultItem item;
    item.SetString(GResultItem::kUrl, c.url);
    item.SetString(GResultItem::kFileName, c.fileName);
    BrowseData data;
    ASSERT_FALSE(Convert(item, data, c.delimiter).IsError());
    EXPECT_EQ(c.path, data.GetString(BrowseData::kPath));
    EXPECT_EQ(c.name, data.GetString(BrowseData::kName));
    EXPECT_EQ(c.name, data.GetString(BrowseData::kDisplayName));
    // No data type is set, so the items count as files, even the one whose URL ends in a
    // separator.
    EXPECT_EQ(1, Flag(data, BrowseItemFlags::kIsFile));
    EXPECT_FALSE(data.GetMessage(BrowseData::kFlags).isSet(BrowseItemFlags::kIsFolder));
  }
}

TEST_F(ConverterTest, VersionLocationAndIdentities) {
  // The two values differ so that the checks can tell them apart: the entity must carry the mapped
  // id 70, the filter set the item's own number 7.
  Utils::PlexaIdMapper::SetMapping(7, 70);
  GResultItem item;
  item.SetString(GResultItem::kUrl, "/a/f");
  item.SetInt32(GResultItem::kModifiedTime, 11);
  item.SetInt64(GResultItem::kSize, 12);
  item.SetInt32(GResultItem::kBackupTime, 13);
  item.SetInt64(GResultItem::kJobId, 14);
  // This is 4294967311, which does not fit in 32 bits; its low half is the 15 expected below.
  item.SetInt64(GResultItem::kAfileId, (int64_t{1} << 32) | 15);
  item.SetInt64(GResultItem::kAfileOffset, 16);
  item.SetInt32(GResultItem::kSubclientId, 17);
  item.SetInt32(GResultItem::kPlexaNumber, 7);
  item.SetString(GResultItem::kItemGuid, "item-guid");
  item.SetString(GResultItem::kVersionGuid, "version-guid");
  item.SetString(GResultItem::kParentGuid, "parent-guid");
  BrowseData data;
  ASSERT_FALSE(Convert(item, data, '/').IsError());
  EXPECT_EQ(11, data.GetInt32(BrowseData::kModificationTime));
  EXPECT_EQ(12, data.GetInt64(BrowseData::kSize));
  const LxMessageBase& advanced = Advanced(data);
  // The item's one backup time fills both the backup time and the version time.
  EXPECT_EQ(13, advanced.GetInt32(BrowseAdvancedData::kBackupTime));
  EXPECT_EQ(13, advanced.GetInt32(BrowseAdvancedData::kVersionTime));
  EXPECT_EQ(14, advanced.GetInt64(BrowseAdvancedData::kBackupJobId));
  EXPECT_EQ(15, advanced.GetInt32(BrowseAdvancedData::kArchiveFileId)) << "cut to 32 bits";
  EXPECT_EQ(16, advanced.GetInt64(BrowseAdvancedData::kArchiveFileOffset));
  EXPECT_EQ(17, advanced.FindMessage(BrowseAdvancedData::kSubclient)
                    ->GetInt32(KwEntities::SubClientEntity::kApplicationId));
  EXPECT_EQ(70, advanced.FindMessage(BrowseAdvancedData::kPlexa)
                    ->GetInt32(KwEntities::PlexaEntity::kPlexaId));
  EXPECT_EQ(7u, advanced.FindMessage(BrowseAdvancedData::kFilterSet)
                    ->FindMessage(databrowse::BrowseFilterSet::kPlexaFilter)
                    ->GetUInt32(databrowse::PlexaFilter::kPlexaNumber));
  EXPECT_EQ(
      "version-guid",
      Meta(data).FindMessage(IdxMetaData::kDataInfo)->GetString(IdxMetadata::DataInfo::kGuid));
  EXPECT_EQ("item-guid", ItemMetaOf(data).GetString(ItemMeta::kObjectGuid));
  EXPECT_EQ("parent-guid", ItemMetaOf(data).GetString(ItemMeta::kParentGuid));
  EXPECT_EQ(0, advanced.GetInt64(BrowseAdvancedData::kAttributes));
  EXPECT_TRUE(advanced.isSet(BrowseAdvancedData::kAttributes)) << "written also when 0";
}

TEST_F(ConverterTest, CustomFieldsAttributesDeletedAndLinks) {
  struct Case {
    const char* name;
    const char* idxFlags;  // null: no such field
    bool deleted;
    uint32_t dateDeleted;
    const char* linkTarget;  // null: no metadata
    int64_t attributes;
    bool linkPath;
    bool flaggedDeleted;
    const char* shownName;
    bool isLink;
    bool isDevice;
  } cases[] = {
      {"plain", nullptr, false, 0, nullptr, 0, false, false, "x", false, false},
      {"flags not a number", "abc", false, 0, nullptr, 0, false, false, "x", false, false},
      {"not a number, deleted", "abc", true, 999, nullptr, 0x200, false, true, "x", false, false},
      {"bits 0, 3 and 14", "16393", false, 0, nullptr, 0x1C, true, false, "x", false, false},
      {"leading blanks", "  1", false, 0, nullptr, 4, false, false, "x", false, false},
      {"deleted at the browse time", nullptr, true, 1000, nullptr, 0, false, false, "x", false,
       false},
      {"device", nullptr, false, 0, "///device/8,1", 0, false, false, "x -> 8,1", false, true},
      {"symbolic link", nullptr, false, 0, "/tmp/y", 0, false, false, "x -> /tmp/y", true, false},
  };
  // Attributes add up from separate sources. Bit 0 of IdxFlags gives 4, as the "  1" row shows, so
  // in 16393 = 16384 + 8 + 1 the bits 3 and 14 account for the remaining 0x18 of 0x1C, and the
  // link path comes from one of them. Text that is not a number counts as no flags and is not an
  // error; a deleted item still gets its 0x200.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GResultItem item;
    item.SetString(GResultItem::kUrl, "/d/x");
    if (c.idxFlags != nullptr) AddCustom(item, "IdxFlags", c.idxFlags);
    // The deleted state alone is not enough: the deletion must lie before the browse time, 1000 by
    // default. 999 counts as deleted; 1000 does not, and then neither the flag nor the attribute
    // is set.
    if (c.deleted) MarkDeleted(item, c.dateDeleted);
    // A target starting with "///device/" makes the item a device and only the rest, "8,1", is
    // shown after the arrow. The other target makes it a symbolic link and is shown whole.
    if (c.linkTarget != nullptr) AddCustom(item, "METADATA", MetadataWithLinkTarget(c.linkTarget));
    BrowseData data;
    ASSERT_FALSE(Convert(item, data, '/').IsError());
    EXPECT_EQ(c.attributes, Advanced(data).GetInt64(BrowseAdvancedData::kAttributes));
    EXPECT_EQ(c.linkPath, Advanced(data).isSet(BrowseAdvancedData::kLinkPath));
    if (c.linkPath) {
      EXPECT_EQ("/d/x", Advanced(data).GetString(BrowseAdvancedData::kLinkPath));
    }
    EXPECT_EQ(c.flaggedDeleted, Flag(data, BrowseItemFlags::kDeleted) == 1);
    EXPECT_EQ(c.shownName, data.GetString(BrowseData::kName));
    EXPECT_EQ(c.isLink, Flag(data, BrowseItemFlags::kIsLink) == 1);
    EXPECT_EQ(c.isDevice, Flag(data, BrowseItemFlags::kIsDevice) == 1);
  }
}

TEST_F(ConverterTest, NothingIsDeletedAtBrowseTimeZero) {
  GResultItem item;
  item.SetString(GResultItem::kUrl, "/d/x");
  MarkDeleted(item, 0);
  BrowseData data;
  // Deletion time and browse time are both 0, so the deletion is not earlier and the deleted state
  // has no effect.
  ASSERT_FALSE(Convert(item, data, '/', 0).IsError());
  EXPECT_FALSE(data.GetMessage(BrowseData::kFlags).isSet(BrowseItemFlags::kDeleted));
}

TEST_F(ConverterTest, ObjectGuidFromTheLastCustomFieldAndDisplayNameFromMetadata) {
  GResultItem item;
  item.SetString(GResultItem::kUrl, "/d/x");
  item.SetString(GResultItem::kItemGuid, "item-guid");
  IdxMetaData meta;
  meta.GetMessage(IdxMetaData::kItemMeta).SetString(ItemMeta::kDisplayName, "Shown X");
  // Fields are taken in order and a later object guid replaces an earlier one, so "second" wins
  // over "first" and over the item's own guid, even with the metadata read in between. The
  // metadata's display name changes only the display name; the name still comes from the path.
  AddCustom(item, "KW_OBJECT_GUID", "first");
  AddCustom(item, "METADATA", meta.ToString());
  AddCustom(item, "KW_OBJECT_GUID", "second");
  AddCustom(item, "kw_object_guid", "ignored: names compare exactly");
  BrowseData data;
  ASSERT_FALSE(Convert(item, data, '/').IsError());
  EXPECT_EQ("second", ItemMetaOf(data).GetString(ItemMeta::kObjectGuid));
  EXPECT_EQ("Shown X", data.GetString(BrowseData::kDisplayName));
  EXPECT_EQ("x", data.GetString(BrowseData::kName));
}

TEST_F(ConverterTest, FolderSizeFromTheMapWhenAttached) {
  DM2ContentIndexing::KWSearchResp response;
  LxMessageBase& stats = response.GetMessage(DM2ContentIndexing::KWSearchResp::kFacetResults)
                             .AddToList(databrowse::FacetResults::kStats);
  stats.SetString(databrowse::StatsInfo::kStatsField, "SIZEINKB");
  LxMessageBase& group = stats.AddToList(databrowse::StatsInfo::kGroups)
                             .AddToList(databrowse::StatsGroup::kGroupItems);
  group.SetString(databrowse::GroupItem::kName, "sub");
  // The sum is taken over without scaling: 4096 here is 4096 in the converted item.
  group.GetMessage(databrowse::GroupItem::kStatsValue)
      .SetDouble(databrowse::StatsValue::kSum, 4096);

  // The browse path as the request writes it, the folder as the index does.
  const struct {
    const char* browsePath;
    char delimiter;
    const char* url;
  } cases[] = {
      {"/d", '/', "/d/sub"},
      {"/d//", '/', "/d/sub"},
      {"/", '/', "/sub"},
      {"\\C:\\dir", '\\', "\\C:\\dir\\sub"},
      {"C:\\dir\\", '\\', "\\C:\\dir\\sub"},
      {"\\\\C:\\dir", '\\', "\\C:\\dir\\sub"},
      {"\\", '\\', "\\sub"},
  };
  // The map joins the browse path and the group name "sub" into the key by which the folder is
  // found, so different spellings must end up the same. "/d" and "/d//" both lead to "/d/sub", and
  // the three spellings of the C: path, with no, one or two leading separators, lead to
  // "\C:\dir\sub".
  for (const auto& c : cases) {
    SolrBrowseFolderSizeMap map;
    ASSERT_FALSE(map.Populate(c.browsePath, response, c.delimiter).IsError());
    // Without the map the item's own size, 10, is used, which shows that the 4096 really comes
    // from the lookup.
    for (bool withMap : {false, true}) {
      SCOPED_TRACE(std::string(c.browsePath) + (withMap ? " with map" : " without map"));
      sizes = withMap ? &map : nullptr;
      GResultItem item;
      item.SetString(GResultItem::kUrl, c.url);
      // Type 4 is what makes the item a folder in this test; its size then goes to both the size
      // and the folder size.
      item.SetInt32(GResultItem::kDataType, 4);
      item.SetInt64(GResultItem::kSize, 10);
      BrowseData data;
      ASSERT_FALSE(Convert(item, data, c.delimiter).IsError());
      const int64_t expected = withMap ? 4096 : 10;
      EXPECT_EQ(expected, data.GetInt64(BrowseData::kSize));
      EXPECT_EQ(expected, ItemMetaOf(data).GetInt64(ItemMeta::kFolderSize));
      EXPECT_EQ(1, Flag(data, BrowseItemFlags::kIsFolder));
      EXPECT_FALSE(data.GetMessage(BrowseData::kFlags).isSet(BrowseItemFlags::kIsFile));
    }
  }
}

TEST_F(ConverterTest, FolderLinksCoverPathsOnlyAtABoundary) {
  BrowseViewTargetMap map;
  map["K1"].type = browseViewTarget_t::kFolderLink;
  map["K1"].target = "/data/share";
  map["K2"].type = browseViewTarget_t::kFolderLink;
  map["K2"].target = "/data";
  // Has the same target as K2 but is not a folder link, so it must not take part: "/data/y" has to
  // come out under K2.
  map["K0"].type = browseViewTarget_t::kWhereClause;
  map["K0"].target = "/data";
  targets = &map;
  struct Case {
    const char* url;
    const char* path;
    const char* targetPath;  // null: no link recorded
  } cases[] = {
      {"/data/share/x", "K1/x", "/data/share/x"},
      {"/data/y", "K2/y", "/data/y"},
      {"/data", "K2", "/data"},
      {"/database/z", "/database/z", nullptr},
      {"/other/w", "/other/w", nullptr},
  };
  // The covered start of the path is replaced by the link's key, and the original path is recorded
  // as the target path. "/data/share/x" lies under both targets and goes to K1. "/database/z"
  // begins with "/data" too, but the next character is no separator, so it stays unchanged and no
  // link is recorded.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    GResultItem item;
    item.SetString(GResultItem::kUrl, c.url);
    BrowseData data;
    ASSERT_FALSE(Convert(item, data, '/').IsError());
    EXPECT_EQ(c.path, data.GetString(BrowseData::kPath));
    const LxMessageBase* link = Meta(data).FindMessage(IdxMetaData::kBrowseViewLink);
    EXPECT_EQ(c.targetPath != nullptr, link != nullptr);
    if (c.targetPath != nullptr && link != nullptr) {
      EXPECT_EQ(c.targetPath, link->GetString(IdxMetadata::BrowseViewLink::kTargetPath));
    }
  }
}

TEST_F(ConverterTest, ItemsOfALinkRequestGoDirectlyUnderItsKey) {
  linkKey = "\\{20d03aa2-7726-42d8-8381-fdda7a8a1c47}\\Pics%";
  GResultItem item;
  item.SetString(GResultItem::kUrl, "\\photos\\2019\\a.jpg");
  BrowseData data;
  ASSERT_FALSE(Convert(item, data, '\\').IsError());
  // Only the last part of the item's path is kept: "\photos\2019" is dropped and "a.jpg" is put
  // right after the key, which is used as it stands, including its '%'.
  EXPECT_EQ(linkKey + "\\a.jpg", data.GetString(BrowseData::kPath));
  EXPECT_EQ(linkKey + "\\a.jpg", data.GetString(BrowseData::kDisplayPath));
}

TEST_F(ConverterTest, UnreadableMetadataIs1001WithTheDataKept) {
  GResultItem item;
  item.SetString(GResultItem::kUrl, "/d/x");
  item.SetInt64(GResultItem::kSize, 12);
  item.SetInt32(GResultItem::kBackupTime, 13);
  item.SetInt64(GResultItem::kAfileId, 15);
  AddCustom(item, "METADATA", "<not metadata");
  AddCustom(item, "KW_OBJECT_GUID", "never read");
  BrowseData data;
  CUrError err = Convert(item, data, '/');
  // Path, name, size, backup time and archive file id are filled in before the custom fields are
  // read, so they survive the failure. The flags come later and are therefore missing, which a
  // caller that keeps such an item has to expect.
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(err));
  EXPECT_NE(std::string::npos, err.AsString().find("Failed to unserialize Indexing Metadata"));
  EXPECT_EQ("/d/x", data.GetString(BrowseData::kPath));
  EXPECT_EQ("x", data.GetString(BrowseData::kName));
  EXPECT_EQ(12, data.GetInt64(BrowseData::kSize));
  EXPECT_EQ(13, Advanced(data).GetInt32(BrowseAdvancedData::kBackupTime));
  EXPECT_EQ(15, Advanced(data).GetInt32(BrowseAdvancedData::kArchiveFileId));
  EXPECT_FALSE(data.isSet(BrowseData::kFlags)) << "the conversion stopped at the metadata";
}

TEST_F(ConverterTest, ABrowseViewLinkItemTakesItsTargetsProperties) {
  GResultItem item;
  item.SetString(GResultItem::kUrl, "/d/link");
  // 16 is bit 4 alone, which makes the converter call the application to fetch the target's
  // properties. The item sets no size, so the 777 below cannot come from it.
  AddCustom(item, "IdxFlags", "16");
  BrowseData data;
  ASSERT_FALSE(Convert(item, data, '/').IsError());
  EXPECT_EQ(std::vector<std::string>{"FetchPropertiesFromBrowseViewLinkTarget"}, app->Operations());
  EXPECT_EQ(777, data.GetInt64(BrowseData::kSize));

  // The prepared failure belongs to the current application, so the next conversion calls the
  // converter directly; the fixture's Convert would replace the application and lose it. The error
  // is passed on and the flags are not written.
  app->results["FetchPropertiesFromBrowseViewLinkTarget"] = FXERR(22, "no target");
  BrowseData failed;
  converter->SetQBrowseViewLink("");
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(converter->Convert(item, failed)));
  EXPECT_FALSE(failed.isSet(BrowseData::kFlags));
}

}  // namespace
}  // namespace I2
