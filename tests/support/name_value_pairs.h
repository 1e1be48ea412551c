// The name/value pairs of a web-server item as a test compares them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/messages/app.h"

namespace I2 {
namespace testing {

using NameValuePairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of one name/value list of an item (its values unless another
// list field is named), in order; none when the item has no such list.
inline NameValuePairs PairsOf(const LxMessageBase& item,
                              uint32_t list = App::KWCentralIndexItem::kValue) {
  NameValuePairs pairs;
  const LxMessageBase* maps = item.FindMessage(list);
  if (maps == nullptr) return pairs;
  for (size_t i = 0; i < maps->ListSize(App::NameValueMaps::kNameValues); ++i) {
    const LxMessageBase& pair = maps->ListAt(App::NameValueMaps::kNameValues, i);
    pairs.emplace_back(pair.GetString(App::NameValueMap::kName),
                       pair.GetString(App::NameValueMap::kValue));
  }
  return pairs;
}

}  // namespace testing
}  // namespace I2
