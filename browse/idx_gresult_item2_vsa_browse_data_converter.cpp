/*
 * Converts search results from inside a virtual machine, or the machines themselves on a root
 * browse, without running the base conversion. The machine's UUID and name come from custom
 * fields; paths are built with the UUID and display paths with the name. The backup time is that
 * of the archive file, which AfileTime asks of the archive manager and caches per archive file and
 * deployment. Convert then uses the shared FillVersionLocation for the rest of the version data.
 */
#include "browse/idx_gresult_item2_vsa_browse_data_converter.h"

#include <algorithm>
#include <string>

#include "platform/files/path_utils.h"
#include "platform/messages/search_results.h"
#include "platform/messages/idx_metadata.h"
#include "platform/services/archive_manager.h"
#include "platform/services/plexa_id_mapper.h"

namespace I2 {

namespace {

using databrowse::BrowseAdvancedData;
using databrowse::BrowseData;
using databrowse::BrowseItemFlags;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::ForEachCustomField;
using DM2ContentIndexing::ResultItemDeleted;
using IdxMetadata::IdxMetaData;
using IdxMetadata::ItemMeta;

// The root folder of a machine is named with a backslash and shown with a
// slash, whatever the application's delimiter.
constexpr char kRootName[] = "\\";
constexpr char kRootUrl[] = "/";

// Either part stays empty when the item lacks its custom field, and the paths are then built with
// an empty component.
struct Machine {
  std::string uuid;
  std::string name;
};

Machine MachineOf(const GResultItem& item) {
  Machine machine;
  ForEachCustomField(item, [&](const std::string& name, const std::string& value) {
    if (name == "VM_UUID") {
      machine.uuid = value;
    } else if (name == "VM_NAME") {
      machine.name = value;
    }
    // Goes on after a match because both fields are needed; a later entry of the same name
    // replaces an earlier one.
    return true;
  });
  return machine;
}

// The four texts share one type, so swapped arguments would compile: browse path, name, display
// name, display path.
void SetNames(BrowseData& data, const std::string& path, const std::string& name,
              const std::string& displayName, const std::string& displayPath) {
  data.SetString(BrowseData::kPath, path);
  data.SetString(BrowseData::kName, name);
  data.SetString(BrowseData::kDisplayName, displayName);
  data.SetString(BrowseData::kDisplayPath, displayPath);
}

// An item inside a machine: its url may be written with "/" whatever the
// application's delimiter; the browse path then uses the delimiter, and the
// display path keeps the url's own form.
void SetItemNames(const GResultItem& item, const Machine& machine, char delimiter,
                  BrowseData& data) {
  const std::string url = item.GetString(GResultItem::kUrl);
  // A single "/" anywhere in the url decides for "/"; otherwise both paths use the application's
  // delimiter.
  const char urlDelimiter = url.find('/') != std::string::npos ? '/' : delimiter;
  const std::string fixed = Utils::FixPath(url, urlDelimiter);
  std::string name = item.GetString(GResultItem::kFileName);
  if (name.empty()) {
    std::string parent;
    Utils::SplitParentBaseName(fixed, urlDelimiter, parent, name);
  }
  std::string inside = fixed;
  if (urlDelimiter == '/') std::replace(inside.begin(), inside.end(), '/', delimiter);
  // For a fixed url "/etc/hosts", delimiter "\", UUID "U1" and name "web", the path is
  // "\U1\etc\hosts" and the display path "/web/etc/hosts".
  SetNames(data, delimiter + machine.uuid + inside, name, name,
           urlDelimiter + machine.name + fixed);
}

}  // namespace

uint64_t GResultItem2VSABrowseDataConverter::AfileTime(uint64_t afileId, uint64_t deploymentId,
                                                       uint64_t fallback) {
  // The key needs both ids: the same archive file id under another deployment is a separate entry.
  const AfileTimeCache::key_type key(afileId, deploymentId);
  auto found = m_afileTimes.find(key);
  if (found != m_afileTimes.end()) return found->second;
  uint64_t time = fallback;
  ArMgrClientAPI archiveManager;
  GetAfileInfoArgsCC_t request;
  request.afileId = static_cast<uint32_t>(afileId);
  request.deploymentId = static_cast<uint32_t>(deploymentId);
  GetAfileInfoRetCC_t reply;
  if (archiveManager.getAfileInfo(&request, &reply) == 0) time = reply.afileTime;
  // The fallback is cached too, so a failed request is not repeated for this pair, and later calls
  // get the time stored first, whatever fallback they pass.
  m_afileTimes.emplace(key, time);
  return time;
}

CUrError GResultItem2VSABrowseDataConverter::Convert(GResultItem& item, BrowseData& data) {
  const Machine machine = MachineOf(item);
  LxMessageBase& advanced = data.GetMessage(BrowseData::kAdvancedData);
  LxMessageBase& metadata = advanced.GetMessage(BrowseAdvancedData::kMetadata);

  // On a root browse the item stands for its machine: the UUID serves as name, the machine name as
  // display name, and no object GUID is written.
  if (m_isRootBrowse) {
    SetNames(data, m_delimiter + machine.uuid, machine.uuid, machine.name,
             m_delimiter + machine.name);
  } else {
    if (item.GetString(GResultItem::kUrl) == kRootUrl) {
      // The separator is followed by the root folder's own name, which is itself a delimiter. UUID
      // "U1" and name "web" give the path "\U1\\" and the display path "/web//".
      SetNames(data, std::string(kRootName) + machine.uuid + kRootName + kRootName, kRootName,
               kRootUrl, std::string(kRootUrl) + machine.name + kRootUrl + kRootUrl);
    } else {
      SetItemNames(item, machine, m_delimiter, data);
    }
    metadata.GetMessage(IdxMetaData::kItemMeta)
        .SetString(ItemMeta::kObjectGuid, item.GetString(GResultItem::kItemGuid));
  }
  metadata.GetMessage(IdxMetaData::kDataInfo)
      .SetString(IdxMetadata::DataInfo::kGuid, item.GetString(GResultItem::kVersionGuid));

  BrowseItemFlags flags;
  if (item.GetInt32(GResultItem::kDataType) == 4) {
    flags.SetInt64(BrowseItemFlags::kIsFolder, 1);
    // Takes the indexed size as it is; no folder-size map is consulted here.
    metadata.GetMessage(IdxMetaData::kItemMeta)
        .SetInt64(ItemMeta::kFolderSize, item.GetInt64(GResultItem::kSize));
  } else {
    flags.SetInt64(BrowseItemFlags::kIsFile, 1);
  }
  data.SetMessage(BrowseData::kFlags, flags);
  data.SetInt32(BrowseData::kModificationTime, item.GetInt32(GResultItem::kModifiedTime));
  data.SetInt64(BrowseData::kSize, item.GetInt64(GResultItem::kSize));

  const Utils::PlexaIdMapper mapper;
  const int64_t plexaNumber = item.GetInt32(GResultItem::kPlexaNumber);
  const uint64_t deploymentId = mapper.numberToId(static_cast<unsigned long>(plexaNumber));
  // Needs the mapped deployment id, not the number from the item. The item's own backup time is
  // used when the archive manager gives no answer.
  const uint64_t time = AfileTime(static_cast<uint64_t>(item.GetInt64(GResultItem::kAfileId)),
                                  deploymentId, item.GetUInt32(GResultItem::kBackupTime));
  advanced.SetInt32(BrowseAdvancedData::kBackupTime, static_cast<int32_t>(time));
  // Does not touch the backup time, so the archive file's time set above stays.
  FillVersionLocation(item, advanced);

  // Unlike the base conversion, this does not compare the deletion time with the browse time. It
  // has to follow SetMessage, which would otherwise replace the flags.
  if (ResultItemDeleted(item)) {
    data.GetMessage(BrowseData::kFlags).SetInt64(BrowseItemFlags::kDeleted, 1);
  }
  return CUrError::Success();
}

}  // namespace I2
