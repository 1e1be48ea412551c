// Walking the custom fields (name and value pairs) of a search result item.
#pragma once

#include <cstddef>
#include <string>

#include "platform/messages/dm2_content_indexing.h"

namespace DM2ContentIndexing {

// Calls visit(name, value) for every custom field of a result item, in the
// item's order, until visit returns false. An item without custom fields
// calls nothing. Readers that keep the last entry of a name simply let
// later calls overwrite earlier ones.
template <typename Visit>
void ForEachCustomField(const LxMessageBase& item, Visit&& visit) {
  const LxMessageBase* custom = item.FindMessage(GResultItem::kCustomFields);
  if (custom == nullptr) return;
  const size_t count = custom->ListSize(NameValueMaps::kNameValues);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& entry = custom->ListAt(NameValueMaps::kNameValues, i);
    const std::string name = entry.GetString(NameValueMap::kName);
    if (!visit(name, entry.GetString(NameValueMap::kValue))) return;
  }
}

}  // namespace DM2ContentIndexing
