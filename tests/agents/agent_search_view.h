// Reading the parts of prepared search requests the agent preparers add:
// sort keys, paging, graph groups and facets (the conditions and
// parameters through search/search_request_view.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "search/search_request_view.h"

namespace I2 {
namespace testing {

typedef std::vector<std::pair<std::string, int64_t>> SortKeys;
typedef std::vector<std::pair<std::string, std::string>> ParamList;

inline const LxMessageBase* InfoOf(const DM2ContentIndexing::KWSearchReq& search) {
  return search.FindMessage(DM2ContentIndexing::KWSearchReq::kProcessingInfo);
}

inline SortKeys SortKeysOf(const DM2ContentIndexing::KWSearchReq& search) {
  using DM2ContentIndexing::PagingConfig;
  using DM2ContentIndexing::SearchProcessingInfo;
  SortKeys keys;
  const LxMessageBase* info = InfoOf(search);
  if (info == nullptr) return keys;
  for (size_t i = 0; i < info->ListSize(SearchProcessingInfo::kSortFields); ++i) {
    const LxMessageBase& key = info->ListAt(SearchProcessingInfo::kSortFields, i);
    keys.emplace_back(key.GetString(PagingConfig::kSortBy),
                      key.GetInt64(PagingConfig::kSortDirection));
  }
  return keys;
}

// A field of the processing information; -1 when it is not set.
inline int64_t InfoField(const DM2ContentIndexing::KWSearchReq& search, uint32_t id) {
  const LxMessageBase* info = InfoOf(search);
  return info != nullptr && info->isSet(id) ? info->GetInt64(id) : -1;
}

// The value of the search parameter; "<none>" when it is not sent.
inline std::string ParamOf(const DM2ContentIndexing::KWSearchReq& search, const std::string& name) {
  for (const auto& param : Params(search))
    if (param.first == name) return param.second;
  return "<none>";
}

// The conditions of every file group, group by group.
inline std::vector<std::vector<Cond>> FileGroupConds(
    const DM2ContentIndexing::KWSearchReq& search) {
  std::vector<std::vector<Cond>> groups;
  for (const LxMessageBase* group : FileGroups(search)) groups.push_back(CondsOf(*group));
  return groups;
}

// The conditions group of a find-pipeline request (its first file group).
inline std::vector<Cond> Conditions(const DM2ContentIndexing::KWSearchReq& search) {
  const std::vector<std::vector<Cond>> groups = FileGroupConds(search);
  return groups.empty() ? std::vector<Cond>{} : groups[0];
}

// The browse-path group of a find-pipeline request (its second file group).
inline std::vector<Cond> PathConds(const DM2ContentIndexing::KWSearchReq& search) {
  const std::vector<std::vector<Cond>> groups = FileGroupConds(search);
  return groups.size() < 2 ? std::vector<Cond>{} : groups[1];
}

// The first condition on field in the conditions; one with an empty field
// when there is none.
inline Cond CondNamed(const std::vector<Cond>& conds, const std::string& field) {
  for (const Cond& c : conds)
    if (c.field == field) return c;
  return Cond();
}

// The request's graph groups.
inline std::vector<const LxMessageBase*> GraphGroups(
    const DM2ContentIndexing::KWSearchReq& search) {
  return Groups(search, DM2ContentIndexing::SearchFilterSet::kGraphFilter);
}

// The names of the request's facets, in order.
inline std::vector<std::string> FacetNames(const DM2ContentIndexing::KWSearchReq& search) {
  std::vector<std::string> names;
  const LxMessageBase* stats = search.FindMessage(DM2ContentIndexing::KWSearchReq::kStatsRequest);
  if (stats == nullptr) return names;
  for (size_t i = 0; i < stats->ListSize(databrowse::StatsRequest::kFacets); ++i)
    names.push_back(stats->ListAt(databrowse::StatsRequest::kFacets, i)
                        .GetString(databrowse::FacetInfo::kName));
  return names;
}

inline void SetTimeRange(databrowse::BrowseRequest& request, int64_t from, int64_t to) {
  LxMessageBase& range = request.GetMessage(databrowse::BrowseRequest::kTimeRange);
  range.SetInt64(databrowse::TimeRange::kFromTime, from);
  range.SetInt64(databrowse::TimeRange::kToTime, to);
}

inline void SetRoutingKey(databrowse::BrowseRequest& request, const std::string& key) {
  request.GetMessage(databrowse::BrowseRequest::kAdvConfig)
      .SetString(databrowse::BrowseAdvConfig::kRoutingKey, key);
}

}  // namespace testing
}  // namespace I2
