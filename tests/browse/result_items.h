// Building search result items for the converter tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages/dm2_content_indexing.h"

namespace I2 {
namespace testing {

// Appends the custom field name=value to the item.
inline void AddCustom(DM2ContentIndexing::GResultItem& item, const std::string& name,
                      const std::string& value) {
  LxMessageBase& entry = item.GetMessage(DM2ContentIndexing::GResultItem::kCustomFields)
                             .AddToList(DM2ContentIndexing::NameValueMaps::kNameValues);
  entry.SetString(DM2ContentIndexing::NameValueMap::kName, name);
  entry.SetString(DM2ContentIndexing::NameValueMap::kValue, value);
}

// Marks the item deleted at the time `when`.
inline void MarkDeleted(DM2ContentIndexing::GResultItem& item, uint32_t when) {
  item.GetMessage(DM2ContentIndexing::GResultItem::kItemInfo)
      .GetMessage(DM2ContentIndexing::ResultItemInfo::kState)
      .SetInt64(DM2ContentIndexing::ResultItemState::kDeleted, 1);
  item.SetUInt32(DM2ContentIndexing::GResultItem::kDateDeleted, when);
}

}  // namespace testing
}  // namespace I2
