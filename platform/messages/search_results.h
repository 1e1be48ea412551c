// Reading a search response: its result items, their deleted state and
// their custom fields (name and value pairs), and its statistics.
#pragma once

#include <cstddef>
#include <string>

#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"

#pragma GCC visibility push(default)

namespace DM2ContentIndexing {

// The number of result items the response carries (not its total hits).
inline size_t ResultItemCount(const KWSearchResp& response) {
  const LxMessageBase* set = response.FindMessage(KWSearchResp::kResultSet);
  return set != nullptr ? set->ListSize(ResultSet::kItems) : 0;
}

// The i-th result item, i below ResultItemCount; null when that entry is a
// message of another class.
inline const GResultItem* ResultItemAt(const KWSearchResp& response, size_t i) {
  const LxMessageBase& set = *response.FindMessage(KWSearchResp::kResultSet);
  return dynamic_cast<const GResultItem*>(&set.ListAt(ResultSet::kItems, i));
}
inline GResultItem* ResultItemAt(KWSearchResp& response, size_t i) {
  LxMessageBase& set = response.GetMessage(KWSearchResp::kResultSet);
  return dynamic_cast<GResultItem*>(&set.ListAt(ResultSet::kItems, i));
}

// The first statistics of the response's facet results for field; null
// without one.
inline const LxMessageBase* FirstStatsOf(const KWSearchResp& response, const std::string& field) {
  const LxMessageBase* facets = response.FindMessage(KWSearchResp::kFacetResults);
  const size_t count = facets != nullptr ? facets->ListSize(databrowse::FacetResults::kStats) : 0;
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& stats = facets->ListAt(databrowse::FacetResults::kStats, i);
    if (stats.GetString(databrowse::StatsInfo::kStatsField) == field) return &stats;
  }
  return nullptr;
}

// Whether the index marks the result item deleted.
inline bool ResultItemDeleted(const GResultItem& item) {
  const LxMessageBase* info = item.FindMessage(GResultItem::kItemInfo);
  const LxMessageBase* state =
      info != nullptr ? info->FindMessage(ResultItemInfo::kState) : nullptr;
  return state != nullptr && state->GetInt64(ResultItemState::kDeleted) != 0;
}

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

#pragma GCC visibility pop
