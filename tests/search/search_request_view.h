// Building browse requests and reading prepared search requests in the
// preparer tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/kw_entities.h"

namespace I2 {
namespace testing {

// One condition of a search group, as sent.
struct Cond {
  std::string field;
  // Holds the operator number exactly as the request carries it, so tests compare it with a plain
  // number such as the 4 in {"DATE_DELETED", 4, {"0", "1234"}}.
  int64_t op = 0;
  std::vector<std::string> values;
  // Order counts: the values "0", "1234" and "1234", "0" make two unequal conditions, so a test
  // pins the order in which the preparer wrote them.
  bool operator==(const Cond& other) const {
    return field == other.field && op == other.op && values == other.values;
  }
};

// Lets a failed gtest comparison print the condition in readable form, such as {DATE_DELETED, 4,
// [0,1234]}. It has to stay in the namespace of Cond, because gtest finds it by argument-dependent
// lookup.
inline std::ostream& operator<<(std::ostream& out, const Cond& c) {
  out << "{" << c.field << ", " << c.op << ", [";
  for (size_t i = 0; i < c.values.size(); ++i) out << (i ? "," : "") << c.values[i];
  return out << "]}";
}

// Flattens the group's filter into plain values that can be compared without touching the message
// again. The order sent is kept and duplicates stay. A group without a filter and a group whose
// filter lists no field values both give an empty result, so callers can't tell the two apart.
inline std::vector<Cond> CondsOf(const LxMessageBase& group) {
  std::vector<Cond> out;
  const LxMessageBase* filter = group.FindMessage(DM2ContentIndexing::KWSearchGroup::kFilter);
  if (filter == nullptr) return out;
  const size_t n = filter->ListSize(DM2ContentIndexing::KWSearchFilter::kFieldValues);
  for (size_t i = 0; i < n; ++i) {
    const LxMessageBase& fv = filter->ListAt(DM2ContentIndexing::KWSearchFilter::kFieldValues, i);
    Cond c;
    c.field = fv.GetString(DM2ContentIndexing::FieldValue::kField);
    c.op = fv.GetInt64(DM2ContentIndexing::FieldValue::kFieldOperator);
    // A field value without a value list is still reported, with empty values, so a condition sent
    // without values shows up in a comparison instead of vanishing.
    if (const LxMessageBase* values = fv.FindMessage(DM2ContentIndexing::FieldValue::kValues))
      c.values = values->GetTextList(DM2ContentIndexing::ValueList::kValues);
    out.push_back(c);
  }
  return out;
}

// The groups of one list of the search request's filters.
inline std::vector<const LxMessageBase*> Groups(const DM2ContentIndexing::KWSearchReq& search,
                                                uint32_t list) {
  std::vector<const LxMessageBase*> out;
  const LxMessageBase* filters = search.FindMessage(DM2ContentIndexing::KWSearchReq::kFilters);
  if (filters == nullptr) return out;
  // The pointers refer to messages inside the search request and own nothing. They must not be
  // used after the request is gone or its list has been changed.
  for (size_t i = 0; i < filters->ListSize(list); ++i) out.push_back(&filters->ListAt(list, i));
  return out;
}

// Narrows Groups to the file filter list. A request without filters yields an empty vector, which
// tests read as "nothing was prepared".
inline std::vector<const LxMessageBase*> FileGroups(const DM2ContentIndexing::KWSearchReq& s) {
  return Groups(s, DM2ContentIndexing::SearchFilterSet::kFileFilter);
}

// The conditions of the search's only file group; none when it has no file
// group or more than one.
inline std::vector<Cond> SoleFileGroupConds(const DM2ContentIndexing::KWSearchReq& search) {
  const std::vector<const LxMessageBase*> groups = FileGroups(search);
  // Groups are not merged, so a second group turns the result into an empty list. A test that
  // expects two groups has to go through FileGroups and pick one by index.
  return groups.size() == 1 ? CondsOf(*groups[0]) : std::vector<Cond>{};
}

// (param, value) pairs of the processing information, in order.
inline std::vector<std::pair<std::string, std::string>> Params(const LxMessageBase& search) {
  std::vector<std::pair<std::string, std::string>> out;
  const LxMessageBase* info = search.FindMessage(DM2ContentIndexing::KWSearchReq::kProcessingInfo);
  if (info == nullptr) return out;
  const uint32_t list = DM2ContentIndexing::SearchProcessingInfo::kSearchParams;
  // Repeated parameters are kept as separate pairs, which is why the result is a vector and not a
  // map.
  for (size_t i = 0; i < info->ListSize(list); ++i) {
    const LxMessageBase& p = info->ListAt(list, i);
    out.emplace_back(p.GetString(DM2ContentIndexing::SearchParameters::kParam),
                     p.GetString(DM2ContentIndexing::SearchParameters::kValue));
  }
  return out;
}

// Returns the query stored in the request, not a copy, so criteria added through the reference
// become part of the request.
inline LxMessageBase& AddDataQuery(databrowse::BrowseRequest& request, int64_t type = 0) {
  LxMessageBase& query = request.AddToList(databrowse::BrowseRequest::kQueries);
  query.SetInt64(databrowse::Query::kQueryType, type);
  return query;
}

// Each call appends a criterion of its own holding one condition; calling it twice with the same
// field gives two criteria and doesn't extend the first.
inline void AddCriterion(LxMessageBase& query, int64_t field, int64_t op,
                         std::vector<std::string> values) {
  LxMessageBase& cond =
      query.AddToList(databrowse::Query::kCriteria).GetMessage(databrowse::Criteria::kCondition);
  cond.SetInt64(databrowse::FieldCondition::kField, field);
  cond.SetInt64(databrowse::FieldCondition::kDataOperator, op);
  // Assigns the whole list at once. The parameter is taken by value so that it can be moved from
  // here.
  cond.GetTextList(databrowse::FieldCondition::kValues) = std::move(values);
}

// Walks header, request info and index database through the writable accessor, so the caller
// changes the request itself. SetDbGroup builds on this path.
inline LxMessageBase& IndexDb(databrowse::BrowseRequest& request) {
  return request.GetMessage(databrowse::BrowseRequest::kHeader)
      .GetMessage(databrowse::BrowseHeader::kReqInfo)
      .GetMessage(databrowse::BrowseReqInfo::kIndexDb);
}

inline void SetDbGroup(databrowse::BrowseRequest& request, const std::string& group) {
  IndexDb(request).SetString(databrowse::IndexDBInfo::kDbGroup, group);
}

// Stores the 64-bit number unchanged. A caller can therefore put something in the upper half, as
// the synthetic-full tests do to check that only the lower 32 bits are used as the time.
inline void SetToTime(databrowse::BrowseRequest& request, int64_t toTime) {
  request.GetMessage(databrowse::BrowseRequest::kTimeRange)
      .SetInt64(databrowse::TimeRange::kToTime, toTime);
}

// Appends, so several calls give a request with several paths in call order.
inline void AddPath(databrowse::BrowseRequest& request, const std::string& path) {
  request.AddToList(databrowse::BrowseRequest::kPaths)
      .SetString(databrowse::BrowsePath::kPath, path);
}

inline LxMessageBase& Options(databrowse::BrowseRequest& request) {
  return request.GetMessage(databrowse::BrowseRequest::kAdvOptions);
}

}  // namespace testing
}  // namespace I2
