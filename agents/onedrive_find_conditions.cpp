// Conditions of the OneDrive find: the field names and item types of the
// criteria, the backup-time range and the paths.
#include <strings.h>

#include <string>
#include <vector>

#include "agents/kw_search_request_preparers_onedrive.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Criteria;
using databrowse::FieldCondition;
using databrowse::FilteredBrowseField;
using databrowse::Query;
using DM2ContentIndexing::FieldValue;
using DM2ContentIndexing::KWSearchGroup;

namespace {

constexpr int64_t kCustodianField = 61;
constexpr int64_t kObjectGuidField = 78;
constexpr int64_t kArchiveFileField = 31;
constexpr int64_t kItemTypeField = 38;
constexpr int64_t kUrlField = 80;
// The criterion operator that asks for the archive files not named.
constexpr int64_t kNotInOperator = 13;

// The "IdxFlags" values of one item-type name (any letter case).
std::vector<std::string> ItemTypeFlags(const std::string& name) {
  const char* text = name.c_str();
  if (strcasecmp(text, "file") == 0) return {"0"};
  if (strcasecmp(text, "folder") == 0) return {"1"};
  if (strcasecmp(text, "mailbox") == 0) return {"3"};
  if (strcasecmp(text, "filefolder") == 0) return {"0", "1"};
  return {};
}

FieldValue ArchiveFileCondition(const LxMessageBase& criterion) {
  const int64_t op = criterion.GetInt64(FieldCondition::kDataOperator) == kNotInOperator ? 4 : 0;
  return MakeCondition("AFILEID", op, criterion.GetTextList(FieldCondition::kValues));
}

// Appended even when no value names a type: the requester asked for types.
FieldValue ItemTypeCondition(const LxMessageBase& criterion) {
  FieldValue condition = MakeCondition("IdxFlags", 0);
  for (const std::string& name : criterion.GetTextList(FieldCondition::kValues)) {
    for (std::string& flag : ItemTypeFlags(name)) ValuesOf(condition).push_back(std::move(flag));
  }
  return condition;
}

}  // namespace

const char* KwSearchRequestPreparerForOneDriveFind::ConvertFilterEnumToDm2FieldValue(
    FilteredBrowseField field) {
  switch (static_cast<int64_t>(field)) {
    case kCustodianField: return "CUSTODIAN";
    case kObjectGuidField: return "KW_OBJECT_GUID";
    // Made into conditions by AddFiltersFromDataQuery (31, 38) or ignored (80).
    case kArchiveFileField:
    case kItemTypeField:
    case kUrlField: return "";
    default: return KwSearchRequestPreparerForFSFind::ConvertFilterEnumToDm2FieldValue(field);
  }
}

CUrError KwSearchRequestPreparerForOneDriveFind::AddFiltersFromDataQuery(KWSearchGroup& group,
                                                                         Query& query) {
  const size_t count = query.ListSize(Query::kCriteria);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase* criterion =
        query.ListAt(Query::kCriteria, i).FindMessage(Criteria::kCondition);
    if (criterion == nullptr) continue;
    const int64_t field = criterion->GetInt64(FieldCondition::kField);
    if (field == kArchiveFileField) AppendCondition(group, ArchiveFileCondition(*criterion));
    if (field == kItemTypeField) AppendCondition(group, ItemTypeCondition(*criterion));
  }
  CUrError err = KwSearchRequestPreparerForFSFind::AddFiltersFromDataQuery(group, query);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForOneDriveFind::AddFromToTimeFilter(KWSearchGroup& group,
                                                                     BrowseRequest& request) {
  const LxMessageBase* range = request.FindMessage(BrowseRequest::kTimeRange);
  if (range != nullptr) AppendCondition(group, BackupTimeRangeCondition(*range));
  return CUrError::Success();
}

// Without the option the graph group does the work.
CUrError KwSearchRequestPreparerForOneDriveFind::AddPathFilters(KWSearchGroup& group,
                                                                BrowseRequest& request) {
  if (includeParentRecursive) {
    AppendCondition(group, MakeCondition("KW_OBJECT_GUID", 0, PathTextsOf(request, true)));
  }
  return CUrError::Success();
}

}  // namespace I2
