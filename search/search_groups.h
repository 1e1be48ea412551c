// Making the search groups, conditions, search parameters and sort keys the
// preparers send.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/messages/dm2_content_indexing.h"

namespace I2 {

// A group whose filter combines its conditions by filterOperator.
inline DM2ContentIndexing::KWSearchGroup MakeSearchGroup(int64_t groupOperator,
                                                         int64_t filterOperator) {
  DM2ContentIndexing::KWSearchGroup group;
  group.SetInt64(DM2ContentIndexing::KWSearchGroup::kGroupOperator, groupOperator);
  group.GetMessage(DM2ContentIndexing::KWSearchGroup::kFilter)
      .SetInt64(DM2ContentIndexing::KWSearchFilter::kFilterOperator, filterOperator);
  return group;
}

// The values of a condition (made on first use).
inline std::vector<std::string>& ValuesOf(DM2ContentIndexing::FieldValue& condition) {
  return condition.GetMessage(DM2ContentIndexing::FieldValue::kValues)
      .GetTextList(DM2ContentIndexing::ValueList::kValues);
}

// A condition on field; without values it carries no value list.
inline DM2ContentIndexing::FieldValue MakeCondition(const std::string& field, int64_t op,
                                                    std::vector<std::string> values = {}) {
  DM2ContentIndexing::FieldValue condition;
  condition.SetString(DM2ContentIndexing::FieldValue::kField, field);
  condition.SetInt64(DM2ContentIndexing::FieldValue::kFieldOperator, op);
  if (!values.empty()) ValuesOf(condition) = std::move(values);
  return condition;
}

// Appends a copy of condition to the group's filter.
inline void AppendCondition(DM2ContentIndexing::KWSearchGroup& group,
                            const DM2ContentIndexing::FieldValue& condition) {
  group.GetMessage(DM2ContentIndexing::KWSearchGroup::kFilter)
      .AddToList(DM2ContentIndexing::KWSearchFilter::kFieldValues, condition);
}

// Appends the search parameter (param, value) to the processing information.
inline void AddSearchParam(DM2ContentIndexing::SearchProcessingInfo& info, const char* param,
                           const std::string& value) {
  LxMessageBase& entry = info.AddToList(DM2ContentIndexing::SearchProcessingInfo::kSearchParams);
  entry.SetString(DM2ContentIndexing::SearchParameters::kParam, param);
  entry.SetString(DM2ContentIndexing::SearchParameters::kValue, value);
}

// Appends the sort key (field, direction) to the processing information.
inline void AddSortKey(DM2ContentIndexing::SearchProcessingInfo& info, const char* field,
                       int64_t direction) {
  LxMessageBase& key = info.AddToList(DM2ContentIndexing::SearchProcessingInfo::kSortFields);
  key.SetString(DM2ContentIndexing::PagingConfig::kSortBy, field);
  key.SetInt64(DM2ContentIndexing::PagingConfig::kSortDirection, direction);
}

// The switches every file-system search sends first: no highlighting,
// navigation (unless `navigation` says "on"), folder browse or default
// facets, and every version searched.
inline void AddSearchSwitches(DM2ContentIndexing::SearchProcessingInfo& info,
                              const char* navigation = "off") {
  AddSearchParam(info, "ENABLE_HIGHLIGHTING", "off");
  AddSearchParam(info, "ENABLE_NAVIGATION", navigation);
  AddSearchParam(info, "ENABLE_FOLDERBROWSE", "off");
  AddSearchParam(info, "ENABLE_DEFAULTFACETS", "false");
  AddSearchParam(info, "ENABLE_ALL_VERSIONS", "true");
}

// Results sharing the value of field collapse to its latest backup.
inline void AddCollapseParams(DM2ContentIndexing::SearchProcessingInfo& info, const char* field) {
  AddSearchParam(info, "COLLAPSE_FIELD", field);
  AddSearchParam(info, "COLLAPSE_SORT", "BACKUPTIME desc");
}

// One page of up to 100000 results sorted by modification time, whatever
// paging the request asks for: all versions of the items at once.
inline void AddAllVersionsPaging(DM2ContentIndexing::SearchProcessingInfo& info) {
  AddSortKey(info, "MODIFIEDTIME", 0);
  info.SetInt64(DM2ContentIndexing::SearchProcessingInfo::kPageSize, 100000);
}

// Every version, uncollapsed: no collapse pair and no routing key of the
// request, with the given response field list.
inline void AddAllVersionsParams(DM2ContentIndexing::SearchProcessingInfo& info,
                                 const char* responseFields) {
  AddSearchSwitches(info);
  AddSearchParam(info, "RESPONSE_FIELD_LIST", responseFields);
}

// A graph traversal from the items of start along their links: from each
// item's value of fromField to the items whose toField holds it, as far as
// the links go; no traversal filters.
inline DM2ContentIndexing::KWGraphSearchGroup MakeGraphGroup(
    const char* fromField, const char* toField, const DM2ContentIndexing::KWSearchGroup& start) {
  DM2ContentIndexing::KWGraphSearchGroup graph;
  graph.SetString(DM2ContentIndexing::KWGraphSearchGroup::kFromField, fromField);
  graph.SetString(DM2ContentIndexing::KWGraphSearchGroup::kToField, toField);
  graph.SetMessage(DM2ContentIndexing::KWGraphSearchGroup::kStartGroup, start);
  graph.SetInt64(DM2ContentIndexing::KWGraphSearchGroup::kGraphOption, 1);
  return graph;
}

// The versions of one item follow one another, newest first: the order a
// restore reads them in.
inline void AddRestoreSortKeys(DM2ContentIndexing::SearchProcessingInfo& info) {
  AddSortKey(info, "KW_OBJECT_GUID", 1);
  AddSortKey(info, "BACKUPTIME", 1);
}

}  // namespace I2
