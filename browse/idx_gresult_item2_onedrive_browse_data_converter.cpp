#include "browse/idx_gresult_item2_onedrive_browse_data_converter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/messages/search_results.h"
#include "platform/messages/idx_metadata.h"

namespace I2 {

namespace {

using databrowse::BrowseAdvancedData;
using databrowse::BrowseData;
using DM2ContentIndexing::GResultItem;
using DM2ContentIndexing::ForEachCustomField;
using IdxMetadata::CloudObjectInfo;
using IdxMetadata::IdxMetaData;
using IdxMetadata::UserInfo;

// A decimal integer as the C library's atoi reads it (leading blanks and a
// sign, trailing text ignored, 0 without digits), kept within the range of
// int so that long digit runs cannot overflow.
int ReadInteger(const std::string& text) {
  return static_cast<int>(std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10),
                                                std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

bool IsObjectType(int value) { return value >= 3 && value <= 5; }

}  // namespace

CUrError GResultItem2OneDriveBrowseDataConverter::Convert(GResultItem& item, BrowseData& data) {
  // What the base could not convert is still sent; the cloud facts below
  // are what the requester needs to place the item.
  GResultItem2BrowseDataConverter::Convert(item, data);

  LxMessageBase& metadata =
      data.GetMessage(BrowseData::kAdvancedData).GetMessage(BrowseAdvancedData::kMetadata);
  const LxMessageBase* info = item.FindMessage(GResultItem::kItemInfo);
  const LxMessageBase* owner =
      info != nullptr ? info->FindMessage(DM2ContentIndexing::ResultItemInfo::kOwner) : nullptr;
  if (owner != nullptr) {
    metadata.GetMessage(IdxMetaData::kCloudInfo)
        .GetMessage(CloudObjectInfo::kOwner)
        .SetString(UserInfo::kName,
                   owner->GetString(DM2ContentIndexing::ResultItemOwner::kOwnerName));
  }
  if (const LxMessageBase* address = item.FindMessage(GResultItem::kUserAddress)) {
    metadata.GetMessage(IdxMetaData::kCloudInfo)
        .GetMessage(CloudObjectInfo::kOwner)
        .SetString(UserInfo::kAddress,
                   address->GetString(DM2ContentIndexing::ResultUserAddress::kAddress));
  }
  if (item.isSet(GResultItem::kParentGuid)) {
    metadata.GetMessage(IdxMetaData::kItemMeta)
        .SetString(IdxMetadata::ItemMeta::kParentGuid, item.GetString(GResultItem::kParentGuid));
  }

  ForEachCustomField(item, [&](const std::string& name, const std::string& value) {
    if (name != "ObjectType") return true;
    const int objectType = ReadInteger(value);
    if (IsObjectType(objectType)) {
      metadata.GetMessage(IdxMetaData::kCloudInfo)
          .SetInt64(CloudObjectInfo::kObjectType, objectType);
    }
    return true;
  });
  return CUrError::Success();
}

}  // namespace I2
