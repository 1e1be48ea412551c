// Field tables of the find preparer and the conditions of a data query's
// criteria: names of index fields, ranges, the file/folder type, the
// keyword and the CI/EE status values.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/kw_search_request_preparer_fs_find.h"
#include "search/message_lists.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Criteria;
using databrowse::DataOperator;
using databrowse::FieldCondition;
using databrowse::FilteredBrowseField;
using databrowse::Query;
using DM2ContentIndexing::FieldValue;
using DM2ContentIndexing::KWSearchGroup;

namespace {

// Criterion fields that AddFiltersFromDataQuery treats specially. The numbers are those of the
// `case` labels in ConvertFilterEnumToDm2FieldValue, except 101, which has no entry there and must
// be caught before the conversion.
constexpr int64_t kKeywordField = 30;
constexpr int64_t kTypeField = 38;
constexpr int64_t kCiEeStatusField = 101;
constexpr int64_t kSubclientField = 145;

// Stand in for a side of a range that no criterion limits. The upper one is the largest signed
// 64-bit number, and both are text because condition values are.
const char kOpenLowerBound[] = "0";
const char kOpenUpperBound[] = "9223372036854775807";

// A criterion's first value; null when it has none.
const std::string* FirstValue(const LxMessageBase& condition) {
  const std::vector<std::string>& values = condition.GetTextList(FieldCondition::kValues);
  return values.empty() ? nullptr : &values.front();
}

// Leading blanks skipped; text that is no number reads as 0.
uint64_t ReadUnsigned(const std::string& text) {
  // Trailing text is ignored, so "10 KB" reads as 10.
  const char* start = text.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  // strtoull accepts a minus sign and wraps the result, so "-5" would become a huge number; it
  // reads as 0 instead.
  if (*start == '-') return 0;
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would make
  // a good number look too large.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(start, &end, 10);
  if (end == start) return 0;
  // A number too large for 64 bits is clamped to UINT64_MAX.
  return errno == ERANGE ? UINT64_MAX : value;
}

// Operators 1 and 2 limit a range from above. ApplyBound takes any other operator as a lower
// limit, so its callers must let only range operators (1 to 4) through.
bool SetsUpperBound(int64_t op) { return op == 1 || op == 2; }

// Applies one range criterion to the bounds; a criterion without a value
// leaves its side open.
void ApplyBound(const LxMessageBase& condition, std::string& lower, std::string& upper) {
  // Only the side the operator belongs to is written; the other keeps what an earlier call put
  // there. That is how two criteria build one range in SetRangeFilterValue.
  const int64_t op = condition.GetInt64(FieldCondition::kDataOperator);
  const std::string* value = FirstValue(condition);
  const std::string bound =
      value != nullptr ? adjustBoundary(*value, DataOperator{static_cast<int32_t>(op)}) : "";
  (SetsUpperBound(op) ? upper : lower) = bound;
}

}  // namespace

// Turns exclusive limits into inclusive ones, as the range condition holds only two plain values.
// Operator 1 with "100" gives "99" and operator 3 with "100" gives "101"; values of other
// operators pass through as written.
std::string adjustBoundary(const std::string& value, DataOperator op) {
  if (op == 1) {
    const uint64_t number = ReadUnsigned(value);
    // 0 stays 0, since subtracting from an unsigned zero would wrap to the largest number.
    return std::to_string(number == 0 ? 0 : number - 1);
  }
  if (op == 3) return std::to_string(ReadUnsigned(value) + 1);
  return value;
}

// Several numbers share an index field: 1 and 12 are both MODIFIEDTIME, 26 and 51 both EXT_NAME. A
// number without an entry gives null, which AddFiltersFromDataQuery turns into error 22.
const char* KwSearchRequestPreparerForFSFind::ConvertFilterEnumToDm2FieldValue(
    FilteredBrowseField field) {
  switch (static_cast<uint32_t>(field)) {
    case 0: return "FILE_NAME";
    case 1: return "MODIFIEDTIME";
    case 2: return "SIZEINKB";
    case 12: return "MODIFIEDTIME";
    case 16: return "FILE_FOLDER";
    case 18: return "FILE_ACCESSED_TIME";
    case 19: return "FILE_CREATED_TIME";
    case 20: return "OWNER";
    case 21: return "groupname";
    case 26: return "EXT_NAME";
    case 30: return "FILE_NAME";
    case 38: return "DATA_TYPE";
    case 51: return "EXT_NAME";
    case 65: return "tags";
    case 70: return "Mountpoint";
    case 78: return "KW_OBJECT_GUID";
    case 80: return "CI_URL";
    case 93: return "FILE_CHANGE_TIME";
    case 94: return "CI_STATUS";
    case 100: return "EE_STATUS";
    case 119: return "CM_STATUS";
    case 145: return "APPID";
    default: break;
  }
  EV_LOG(logger, -1, "Received unknown filter field %d", static_cast<int>(field));
  return nullptr;
}

// Kept apart from the filter table because sorting often needs another index field: number 0
// filters on FILE_NAME but sorts on FILE_NAME_STRING, and 20 filters on OWNER but sorts on
// username. Some numbers are in one table only, such as 31 and 32 here or 78 and 145 there, so the
// two cannot stand in for each other.
const char* KwSearchRequestPreparerForFSFind::ConvertSortEnumToDm2FieldValue(
    FilteredBrowseField field) {
  switch (static_cast<uint32_t>(field)) {
    case 0: return "FILE_NAME_STRING";
    case 1: return "MODIFIEDTIME";
    case 2: return "SIZEINKB";
    case 12: return "MODIFIEDTIME";
    case 16: return "FolderName_sort";
    case 18: return "FILE_ACCESSED_TIME";
    case 19: return "FILE_CREATED_TIME";
    case 20: return "username";
    case 21: return "groupname";
    case 26: return "EXT_NAME";
    case 30: return "FILE_NAME_STRING";
    case 31: return "AFILEID";
    case 32: return "AFILEOFFSET";
    case 38: return "DATA_TYPE";
    case 51: return "EXT_NAME";
    case 65: return "tag";
    case 70: return "mountpoint";
    case 80: return "Url_sort";
    case 93: return "FILE_CHANGE_TIME";
    default: break;
  }
  EV_LOG(logger, -1, "Received unknown sort field %d", static_cast<int>(field));
  return nullptr;
}

bool KwSearchRequestPreparerForFSFind::IsRangeOperator(DataOperator op) {
  return op >= 1 && op <= 4;
}

// Makes one two-valued condition from the criterion at `index` and, if it belongs to the same
// range, the one right after it. For field 2, operator 4 with "10" followed by operator 1 with
// "100" gives "10", "99"; the first alone gives "10", "9223372036854775807". `index` must be a
// valid position in `criteria`.
CUrError KwSearchRequestPreparerForFSFind::SetRangeFilterValue(FieldValue& condition,
                                                               uint64_t& index,
                                                               std::vector<Criteria>& criteria) {
  std::string lower;
  std::string upper;
  const LxMessageBase& first = criteria[index].GetMessage(Criteria::kCondition);
  ApplyBound(first, lower, upper);
  if (index + 1 < criteria.size()) {
    const LxMessageBase& next = criteria[index + 1].GetMessage(Criteria::kCondition);
    const int64_t nextOp = next.GetInt64(FieldCondition::kDataOperator);
    // Field numbers are compared, not index names, so neighbours numbered 1 and 12 stay separate
    // conditions although both mean MODIFIEDTIME.
    if (next.GetInt64(FieldCondition::kField) == first.GetInt64(FieldCondition::kField) &&
        IsRangeOperator(DataOperator{static_cast<int32_t>(nextOp)})) {
      ApplyBound(next, lower, upper);
      // `index` is the caller's loop counter. Moving it past the second criterion keeps the loop
      // from adding that one again as a range of its own.
      ++index;
    }
  }
  std::vector<std::string>& values = ValuesOf(condition);
  values.push_back(lower.empty() ? kOpenLowerBound : lower);
  values.push_back(upper.empty() ? kOpenUpperBound : upper);
  return CUrError::Success();
}

// Only the first query of type 0 supplies conditions; the loop returns with its result. Without
// such a query the group is left untouched, so the default DATA_TYPE condition of the overload
// below is not added either.
CUrError KwSearchRequestPreparerForFSFind::AddFiltersFromDataQuery(KWSearchGroup& group,
                                                                   BrowseRequest& request) {
  const size_t queries = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < queries; ++i) {
    LxMessageBase& entry = request.ListAt(BrowseRequest::kQueries, i);
    if (entry.GetInt64(Query::kQueryType) != 0) continue;
    Query* query = dynamic_cast<Query*>(&entry);
    if (query == nullptr) return FXERR(22, "Data query of an unexpected class");
    return AddFiltersFromDataQuery(group, *query);
  }
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::AddFiltersFromDataQuery(KWSearchGroup& group,
                                                                   Query& query) {
  // The loop works on a copy of the criteria, which gives SetRangeFilterValue a vector in which to
  // look one entry ahead.
  std::vector<Criteria> criteria = CopyMessageList<Criteria>(query, Query::kCriteria);
  bool typed = false;
  for (uint64_t i = 0; i < criteria.size(); ++i) {
    const LxMessageBase& condition = criteria[i].GetMessage(Criteria::kCondition);
    const int64_t number = condition.GetInt64(FieldCondition::kField);
    // SetTovelFilter reads this criterion for the security filter. Let through, it would also
    // become an APPID condition here.
    if (number == kSubclientField) continue;
    if (number == kCiEeStatusField) {
      // The values are kept for later: SetFileFilters tests them after this method has run and
      // gives them a group of their own.
      ciEeStatusValues = condition.GetTextList(FieldCondition::kValues);
      continue;
    }
    const int32_t field = static_cast<int32_t>(number);
    const char* name = ConvertFilterEnumToDm2FieldValue(FilteredBrowseField{field});
    // Conditions added before the unknown field stay in `group`, so the caller must drop the group
    // on an error, as SetFileFilters does.
    if (name == nullptr) return FXERR(22, "Failed to convert filter field %d", field);
    if (*name == '\0') continue;

    FieldValue result = MakeCondition(name, 0);
    const std::string* first = FirstValue(condition);
    const int64_t op = condition.GetInt64(FieldCondition::kDataOperator);
    if (number == kTypeField) {
      // The type arrives as a word and is compared without regard to case: "File" becomes "1" and
      // "folder" becomes "4".
      if (first != nullptr && strcasecmp(first->c_str(), "file") == 0) ValuesOf(result) = {"1"};
      if (first != nullptr && strcasecmp(first->c_str(), "folder") == 0) ValuesOf(result) = {"4"};
      AppendCondition(group, result);
      typed = true;
    } else if (number == kKeywordField) {
      // The keyword adds no condition to the group; it is only stored in the member, and `result`
      // is dropped.
      if (first != nullptr) keyword = *first;
    } else if (IsRangeOperator(DataOperator{static_cast<int32_t>(op)})) {
      // May advance `i` by one when the next criterion closes the same range.
      SetRangeFilterValue(result, i, criteria);
      AppendCondition(group, result);
    } else {
      ValuesOf(result) = condition.GetTextList(FieldCondition::kValues);
      AppendCondition(group, result);
    }
  }
  // With no type criterion, both type values the loop can produce are asked for.
  if (!typed) {
    AppendCondition(group, MakeCondition("DATA_TYPE", 0, {"1", "4"}));
  }
  return CUrError::Success();
}

}  // namespace I2
