// The search of a SharePoint restore's parent folders: a graph traversal
// from the restore items up their parent links.
#include <string>
#include <vector>

#include "agents/kw_search_request_preparers_sharepoint.h"
#include "platform/files/path_utils.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Query;
using DM2ContentIndexing::FieldValue;
using DM2ContentIndexing::IRBooleanOperator;
using DM2ContentIndexing::KWGraphSearchGroup;
using DM2ContentIndexing::KWSearchFilter;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// The parents are few, so one page holds them all.
constexpr int64_t kParentsPageSize = 100000;
// The search service's flag for a traversal condition.
constexpr int64_t kTraversalConditionFlag = 24;

// The walk climbs through folders only.
KWSearchFilter FolderTraversalFilter() {
  KWSearchFilter filter;
  filter.SetInt64(KWSearchFilter::kFilterOperator, 2);
  FieldValue folders = MakeCondition("DATA_TYPE", 0, {"4"});
  folders.SetInt64(FieldValue::kFieldValueFlag, kTraversalConditionFlag);
  filter.AddToList(KWSearchFilter::kFieldValues, folders);
  return filter;
}

}  // namespace

CUrError KwSearchRequestPreparerForSharePointFetchParentGUID::PrepareKWSearchRequest(
    KWSearchReq& search, BrowseRequest& request) {
  CUrError err = AddGraphFiltersForFetchingParent(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = AddFromToTimeAndJobFilter(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetTovelFilter(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetSearchProcessingInfo(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = SetFileFilters(search, request);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// The walk starts at the restore items by their URL, which keeps its
// leading separator; the root and wildcard-only paths start nowhere.
CUrError KwSearchRequestPreparerForSharePointFetchParentGUID::AddGraphFiltersForFetchingParent(
    KWSearchReq& search, BrowseRequest& request) {
  KWSearchGroup start;
  for (const std::string& path : PathTextsOf(request, false)) {
    std::string folder;
    if (SelectedFolder(Utils::FixPath(path, delimiter), folder)) {
      AddFilterFieldToSearchGroup("CI_URL", folder, start, IRBooleanOperator{0});
    }
  }
  KWGraphSearchGroup graph = MakeGraphGroup("KW_OBJECT_GUID", "PARENT_GUID", start);
  graph.AddToList(KWGraphSearchGroup::kTraversalFilters, FolderTraversalFilter());
  search.GetMessage(KWSearchReq::kFilters).AddToList(SearchFilterSet::kGraphFilter, graph);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForSharePointFetchParentGUID::AddSortCriterias(
    SearchProcessingInfo& info, std::vector<Query>&) {
  AddRestoreSortKeys(info);
  info.SetInt64(SearchProcessingInfo::kPageSize, kParentsPageSize);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForSharePointFetchParentGUID::SetFileFilters(
    KWSearchReq& search, BrowseRequest& request) {
  KWSearchGroup group = MakeSearchGroup(2, 2);
  AppendCondition(group, MakeCondition("DATA_TYPE", 0, {"1", "4"}));
  AddAdditionalFilters(group, request);
  search.GetMessage(KWSearchReq::kFilters).AddToList(SearchFilterSet::kFileFilter, group);
  return CUrError::Success();
}

}  // namespace I2
