// Building search result items for the converter and export tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/messages/dm2_content_indexing.h"

namespace I2 {
namespace testing {

// Appends the custom field name=value to the item (a result item, or a
// result-set entry read as a plain message).
inline void AddCustom(LxMessageBase& item, const std::string& name, const std::string& value) {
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

// The item as one line of a staged export: its XML form and a newline.
inline std::string ExportLine(const DM2ContentIndexing::GResultItem& item) {
  std::string xml;
  EXPECT_FALSE(item.Serialize(xml).IsError());
  return xml + "\n";
}

}  // namespace testing
}  // namespace I2
