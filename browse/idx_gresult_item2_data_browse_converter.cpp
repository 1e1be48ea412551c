/*
 * Turns a file-like search result into browse data, and the size statistics of a reply into top
 * and bottom results. Convert works in place on messages nested inside the output, so its order
 * matters: the custom fields can replace the whole metadata and are read before anything else is
 * written there, and the path is moved under a browse-view link before folder sizes are looked up
 * by it. AddTopBottomResult applies the same link placement to statistics entries and collects
 * them in the converter. The delimiter, link key, targets, browse time and folder-size map are
 * shared by these paths and have to be set before converting.
 */
#include "browse/idx_gresult_item2_data_browse_converter.h"

#include <cctype>

#include "fs/cloud_laptop_stats.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ur_utils.h"
#include "platform/files/path_utils.h"
#include "platform/messages/search_results.h"
#include "platform/messages/idx_metadata.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/plexa_id_mapper.h"
#include "search/path_values.h"

namespace I2 {

namespace {

using databrowse::BrowseAdvancedData;
using databrowse::BrowseData;
using databrowse::BrowseFilterSet;
using databrowse::BrowseItemFlags;
using databrowse::PlexaFilter;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::ForEachCustomField;
using DM2ContentIndexing::ResultItemDeleted;
using IdxMetadata::IdxMetaData;
using IdxMetadata::ItemMeta;

constexpr char kDevicePrefix[] = "///device/";
// Leaves out the terminating NUL, giving 10 characters for "///device/".
constexpr size_t kDevicePrefixSize = sizeof(kDevicePrefix) - 1;

// The custom fields conversion reads, with later entries of a name winning.
struct CustomFields {
  uint32_t flags = 0;
  // Convert presets this with the item's own GUID, which stays when no "KW_OBJECT_GUID" entry is
  // found.
  std::string objectGuid;
};

// An unsigned decimal number after leading blanks, kept to 32 bits; text
// that is not a number gives 0.
uint32_t ParseFlagWord(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so "4294967297" gives 1. Digits are read up to the
    // first other character: "12abc" gives 12, and "-1" gives 0 because the sign is not accepted.
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return value;
}

// Step 7: walks the custom fields; a "METADATA" value replaces metadata.
CUrError ReadCustomFields(const GResultItem& item, LxMessageBase& metadata, CustomFields& out) {
  // The callback can return just a bool, so a parse failure is carried out through this captured
  // variable.
  CUrError result = CUrError::Success();
  ForEachCustomField(item, [&](const std::string& name, const std::string& value) {
    if (name == "METADATA") {
      // Parsed into a separate object so that a failed parse leaves metadata as it was.
      IdxMetaData parsed;
      const int ret = parsed.unserialize(value.c_str());
      if (ret != 0) {
        result = FXERR(1001, "Failed to unserialize Indexing Metadata, ret [%d]", ret);
        return false;
      }
      metadata = parsed;
    } else if (name == "IdxFlags") {
      out.flags = ParseFlagWord(value);
    } else if (name == "KW_OBJECT_GUID") {
      out.objectGuid = value;
    }
    return true;
  });
  return result;
}

// Steps 5 and 6: times, size and where the version lies.
void FillVersion(const GResultItem& item, BrowseData& data) {
  data.SetInt32(BrowseData::kModificationTime, item.GetInt32(GResultItem::kModifiedTime));
  data.SetInt64(BrowseData::kSize, item.GetInt64(GResultItem::kSize));
  LxMessageBase& advanced = data.GetMessage(BrowseData::kAdvancedData);
  const int32_t backupTime = item.GetInt32(GResultItem::kBackupTime);
  advanced.SetInt32(BrowseAdvancedData::kBackupTime, backupTime);
  advanced.SetInt32(BrowseAdvancedData::kVersionTime, backupTime);
  FillVersionLocation(item, advanced);
}

// Step 15: deleted in the index, and before the browse time.
bool DeletedBefore(const GResultItem& item, unsigned int toTime) {
  // The comparison is strict: an item deleted at 100 is not reported for a browse time of 100, but
  // is for 101. With the initial browse time of 0 nothing counts as deleted, so setToTime has to
  // come first.
  return ResultItemDeleted(item) && item.GetUInt32(GResultItem::kDateDeleted) < toTime;
}

// Step 16: the attribute bits of the flag word and the deleted state.
int64_t Attributes(uint32_t flags, bool deleted) {
  // The added values are distinct bits, so adding equals or-ing them. A flag word of 9 (bits 0 and
  // 3) gives 4 + 8 = 12, and a deleted item with it gives 0x20C.
  int64_t attributes = 0;
  if (Utils::TestBit(flags, kIdxFlagAttribute4)) attributes += 4;
  if (Utils::TestBit(flags, kIdxFlagAttribute0x10)) attributes += 0x10;
  if (Utils::TestBit(flags, kIdxFlagLinkPath)) attributes += 8;
  if (deleted) attributes += 0x200;
  return attributes;
}

}  // namespace

void FillVersionLocation(const GResultItem& item, LxMessageBase& advanced) {
  advanced.SetInt64(BrowseAdvancedData::kBackupJobId, item.GetInt64(GResultItem::kJobId));
  advanced.SetInt32(BrowseAdvancedData::kArchiveFileId,
                    static_cast<int32_t>(item.GetInt64(GResultItem::kAfileId)));
  advanced.SetInt64(BrowseAdvancedData::kArchiveFileOffset,
                    item.GetInt64(GResultItem::kAfileOffset));
  advanced.GetMessage(BrowseAdvancedData::kSubclient)
      .SetInt32(KwEntities::SubClientEntity::kApplicationId,
                item.GetInt32(GResultItem::kSubclientId));
  // Stores the deployment number as the item holds it; the mapped id is a separate field that
  // Convert fills.
  advanced.GetMessage(BrowseAdvancedData::kFilterSet)
      .GetMessage(BrowseFilterSet::kPlexaFilter)
      .SetUInt32(PlexaFilter::kPlexaNumber, item.GetUInt32(GResultItem::kPlexaNumber));
}

// The delimiter is taken from the app parameter, not from m_app: members are initialised in
// declaration order, and m_app comes after m_delimiter.
GResultItem2BrowseDataConverter::GResultItem2BrowseDataConverter(IndexingJobInfo* jobInfo,
                                                                 databrowse::BrowseRequest* request,
                                                                 IdxLuceneFSApp* app)
    : m_delimiter(app != nullptr ? app->GetDelimiter() : '\\'),
      m_jobInfo(jobInfo),
      m_app(app),
      m_request(request) {}

GResultItem2BrowseDataConverter::~GResultItem2BrowseDataConverter() = default;

bool GResultItem2BrowseDataConverter::MapFolderLink(std::string& path,
                                                    LxMessageBase& metadata) const {
  for (const auto& entry : m_targets) {
    const browseViewTarget_t& target = entry.second;
    // An empty target would be a prefix of any path, so it is skipped along with the where-clause
    // targets.
    if (target.type != browseViewTarget_t::kFolderLink || target.target.empty()) continue;
    const std::string& base = target.target;
    if (path.compare(0, base.size(), base) != 0) continue;
    // With target "\docs", "\docs\a" is covered but "\docs2" is not. The size test comes first so
    // that the last operand indexes path only when it is longer than base.
    const bool boundary = path.size() == base.size() || base.back() == m_delimiter ||
                          path[base.size()] == m_delimiter;
    if (!boundary) continue;
    // The real path has to be recorded before the next statement overwrites it.
    metadata.GetMessage(IdxMetaData::kBrowseViewLink)
        .SetString(IdxMetadata::BrowseViewLink::kTargetPath, path);
    // Key "\View" with target "\docs" turns "\docs\a.txt" into "\View\a.txt". Returning here means
    // that later targets are not tried, even if a longer one would also match.
    path = entry.first + path.substr(base.size());
    return true;
  }
  return false;
}

CUrError GResultItem2BrowseDataConverter::Convert(GResultItem& item, BrowseData& data) {
  // Steps 1 to 4: path and name.
  std::string path = Utils::BrowseReplyPath(item.GetString(GResultItem::kUrl), m_delimiter);
  std::string name = item.GetString(GResultItem::kFileName);
  std::string parent;
  std::string base;
  Utils::SplitParentBaseName(path, m_delimiter, parent, base);
  // The base name of the path stands in for a missing file name. The name is settled before any
  // link placement, so moving the path later does not change it.
  if (name.empty()) name = base;
  data.SetString(BrowseData::kPath, path);
  data.SetString(BrowseData::kName, name);
  data.SetString(BrowseData::kDisplayName, name);
  FillVersion(item, data);

  LxMessageBase& advanced = data.GetMessage(BrowseData::kAdvancedData);
  LxMessageBase& metadata = advanced.GetMessage(BrowseAdvancedData::kMetadata);
  CustomFields custom;
  // Set before the custom fields are read so that a "KW_OBJECT_GUID" entry can override it.
  custom.objectGuid = item.GetString(GResultItem::kItemGuid);
  // Has to precede the other metadata writes, since a "METADATA" entry replaces the whole message
  // and would discard them. On failure the path, names, times and version location are already in
  // data, but the kind is not.
  CUrError err = ReadCustomFields(item, metadata, custom);
  if (err.IsError()) return FXPUSH(err);

  // Step 8: the display name the index recorded.
  if (const LxMessageBase* meta = metadata.FindMessage(IdxMetaData::kItemMeta)) {
    if (meta->isSet(ItemMeta::kDisplayName)) {
      data.SetString(BrowseData::kDisplayName, meta->GetString(ItemMeta::kDisplayName));
    }
  }

  // Step 9: placement under browse-view links.
  if (m_linkKey.empty()) {
    // MapFolderLink rewrites the local path as well, and the folder-size lookup below relies on
    // that.
    if (MapFolderLink(path, metadata)) data.SetString(BrowseData::kPath, path);
  } else {
    // Under a link key the item's own folders are dropped: "\a\b\c.txt" with key "\Link" becomes
    // "\Link\c.txt".
    path = m_linkKey + m_delimiter + base;
    data.SetString(BrowseData::kPath, path);
    data.SetString(BrowseData::kDisplayPath, path);
  }

  // Step 10: identities.
  metadata.GetMessage(IdxMetaData::kDataInfo)
      .SetString(IdxMetadata::DataInfo::kGuid, item.GetString(GResultItem::kVersionGuid));
  LxMessageBase& itemMeta = metadata.GetMessage(IdxMetaData::kItemMeta);
  // Overwrites whatever object GUID the parsed metadata carried.
  itemMeta.SetString(ItemMeta::kObjectGuid, custom.objectGuid);
  if (item.isSet(GResultItem::kParentGuid)) {
    itemMeta.SetString(ItemMeta::kParentGuid, item.GetString(GResultItem::kParentGuid));
  }

  // Step 11: kind and size.
  BrowseItemFlags flags;
  if (item.GetInt32(GResultItem::kDataType) == 4) {
    flags.SetInt64(BrowseItemFlags::kIsFolder, 1);
    int64_t size = item.GetInt64(GResultItem::kSize);
    // The map is asked with the path after link placement. Without a map the indexed size stands,
    // and either value replaces the size FillVersion wrote.
    if (m_folderSizes != nullptr)
      size = static_cast<int64_t>(m_folderSizes->GetSize(path, m_delimiter));
    itemMeta.SetInt64(ItemMeta::kFolderSize, size);
    data.SetInt64(BrowseData::kSize, size);
  } else {
    flags.SetInt64(BrowseItemFlags::kIsFile, 1);
  }

  // Step 12: an item that is a browse-view link shows its target's properties.
  if (Utils::TestBit(custom.flags, kIdxFlagBrowseViewLink)) {
    // The kind flags are still in a local variable here, so an error leaves data without the flags
    // set above.
    err = m_app != nullptr ? m_app->FetchPropertiesFromBrowseViewLinkTarget(data, m_request)
                           : FXERR(22, "No application to fetch link-target properties");
    if (err.IsError()) return FXPUSH(err);
  }

  // Step 13: device files and symbolic links.
  std::string target = itemMeta.GetString(ItemMeta::kLinkTarget);
  if (!target.empty()) {
    // A target shorter than the prefix simply compares unequal. "///device/sda1" on an item named
    // "disk" gives the name "disk -> sda1"; the display name is left alone.
    if (target.compare(0, kDevicePrefixSize, kDevicePrefix) == 0) {
      target.erase(0, kDevicePrefixSize);
      flags.SetInt64(BrowseItemFlags::kIsDevice, 1);
    } else {
      flags.SetInt64(BrowseItemFlags::kIsLink, 1);
    }
    data.SetString(BrowseData::kName, data.GetString(BrowseData::kName) + " -> " + target);
  }

  // Steps 14 to 18.
  data.SetMessage(BrowseData::kFlags, flags);
  const bool deleted = DeletedBefore(item, m_toTime);
  // Set on the message inside data, because the local flags were already handed over. The same
  // result feeds the attributes, so flag and attribute bit agree.
  if (deleted) data.GetMessage(BrowseData::kFlags).SetInt64(BrowseItemFlags::kDeleted, 1);
  advanced.SetInt64(BrowseAdvancedData::kAttributes, Attributes(custom.flags, deleted));
  if (Utils::TestBit(custom.flags, kIdxFlagLinkPath)) {
    // Reads the path back from data, so the link path reflects the placement made in step 9.
    advanced.SetString(BrowseAdvancedData::kLinkPath, data.GetString(BrowseData::kPath));
  }
  const Utils::PlexaIdMapper mapper;
  const int64_t plexaNumber = item.GetInt32(GResultItem::kPlexaNumber);
  advanced.GetMessage(BrowseAdvancedData::kPlexa)
      .SetInt32(KwEntities::PlexaEntity::kPlexaId,
                static_cast<int32_t>(mapper.numberToId(static_cast<unsigned long>(plexaNumber))));
  return CUrError::Success();
}

void GResultItem2BrowseDataConverter::ConvertToTopBottomResults(
    databrowse::BrowseRequest& request, DM2ContentIndexing::KWSearchResp& response) {
  // The sizes per child of the size-distribution reply.
  const LxMessageBase* stats = DM2ContentIndexing::FirstStatsOf(response, "SIZEINKB");
  // A reply without these statistics adds no results.
  if (stats == nullptr) return;
  const std::string root = Utils::FixPath(FirstPathOrRoot(request, m_delimiter), m_delimiter);
  const size_t groups = stats->ListSize(databrowse::StatsInfo::kGroups);
  // The groups are flattened into one list, which is appended to m_topBottom; results of earlier
  // calls stay in it.
  for (size_t g = 0; g < groups; ++g) {
    const LxMessageBase& group = stats->ListAt(databrowse::StatsInfo::kGroups, g);
    const size_t items = group.ListSize(databrowse::StatsGroup::kGroupItems);
    for (size_t i = 0; i < items; ++i) {
      const LxMessageBase& entry = group.ListAt(databrowse::StatsGroup::kGroupItems, i);
      AddTopBottomResult(root, entry);
    }
  }
}

void GResultItem2BrowseDataConverter::AddTopBottomResult(const std::string& root,
                                                         const LxMessageBase& entry) {
  const std::string name = entry.GetString(databrowse::GroupItem::kName);
  // A one-character root is already the delimiter: "\" and "a" give "\a", while "\docs" and "a"
  // give "\docs\a".
  std::string path = root.size() == 1 ? root + name : root + m_delimiter + name;
  BrowseData data;
  LxMessageBase& metadata =
      data.GetMessage(BrowseData::kAdvancedData).GetMessage(BrowseAdvancedData::kMetadata);
  if (m_linkKey.empty()) {
    MapFolderLink(path, metadata);
  } else {
    std::string parent;
    std::string base;
    Utils::SplitParentBaseName(path, m_delimiter, parent, base);
    path = m_linkKey + m_delimiter + base;
  }
  const LxMessageBase* value = entry.FindMessage(databrowse::GroupItem::kStatsValue);
  // An entry without a statistics value is kept, with size 0.
  const uint64_t size =
      value != nullptr ? StatsFigureUInt64(value->GetDouble(databrowse::StatsValue::kSum)) : 0;
  data.SetString(BrowseData::kPath, path);
  data.SetString(BrowseData::kName, name);
  data.SetInt64(BrowseData::kSize, static_cast<int64_t>(size));
  data.SetString(BrowseData::kDisplayName, name);
  data.SetString(BrowseData::kDisplayPath, path);
  BrowseItemFlags flags;
  // Looked up by the path after link placement, as in Convert. Without a map the result is marked
  // as a file.
  if (m_folderSizes != nullptr && m_folderSizes->Exists(path, m_delimiter)) {
    flags.SetInt64(BrowseItemFlags::kIsFolder, 1);
    metadata.GetMessage(IdxMetaData::kItemMeta)
        .SetInt64(ItemMeta::kFolderSize, static_cast<int64_t>(size));
  } else {
    flags.SetInt64(BrowseItemFlags::kIsFile, 1);
  }
  data.SetMessage(BrowseData::kFlags, flags);
  // Moves data away, so it has to be the last use of data and of the metadata reference into it.
  m_topBottom.push_back(std::move(data));
}

}  // namespace I2
