// OneDrive browse and view-all-versions preparers: the children of a
// folder, and the versions of the items the paths name.
#include <string>
#include <vector>

#include "agents/kw_search_request_preparers_onedrive.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Query;
using DM2ContentIndexing::IRBooleanOperator;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// Path type of paths that are turbo GUIDs.
constexpr int64_t kTurboGuidPaths = 2;

}  // namespace

// ---- Browse -----------------------------------------------------------------

CUrError KwSearchRequestPreparerForOneDriveBrowse::AddPathFilters(KWSearchGroup& group,
                                                                  BrowseRequest& request) {
  // Without a path no PARENT_GUID condition is added, so this step alone does not narrow the
  // search to one folder.
  if (request.ListSize(BrowseRequest::kPaths) == 0) return CUrError::Success();
  return AddFilterFieldToSearchGroup("PARENT_GUID", FirstPathOrRoot(request, delimiter), group,
                                     IRBooleanOperator{2});
}

// A folder lists its own children: no walk below them.
CUrError KwSearchRequestPreparerForOneDriveBrowse::AddGraphFilters(KWSearchReq&, BrowseRequest&) {
  return CUrError::Success();
}

// The find pipeline calls this step after the graph step. Left empty, it keeps facets out of the
// request even when a data query has switched navigation on.
CUrError KwSearchRequestPreparerForOneDriveBrowse::AddFacets(KWSearchReq&, BrowseRequest&) {
  return CUrError::Success();
}

// ---- View all versions --------------------------------------------------------

KwSearchRequestPreparerForOneDriveViewAllVersions::
    KwSearchRequestPreparerForOneDriveViewAllVersions(char delimiter, bool caseSensitive,
                                                      SolrBrowseJobInfo* jobInfo)
    : KwSearchRequestPreparerForOneDriveBrowse(delimiter, caseSensitive, jobInfo),
      versionCollapseField("KW_TURBO_GUID") {}

CUrError KwSearchRequestPreparerForOneDriveViewAllVersions::SetSearchParameters(
    SearchProcessingInfo& info, BrowseRequest& request) {
  // This has to come before the base call, which writes COLLAPSE_FIELD from this member. With the
  // constructor's KW_OBJECT_GUID the versions of one item would collapse into a single result.
  collapseField = versionCollapseField;
  KwSearchRequestPreparerForOneDriveBrowse::SetSearchParameters(info, request);
  // The flag is read from the request by initFlags, so it is only meaningful once
  // PrepareKWSearchRequest has started; until then it is false.
  if (includeParentRecursive) AddSearchParam(info, "INCLUDE_ALL_VERSIONS", "true");
  return CUrError::Success();
}

// The request's sort and paging do not apply: every version at once.
CUrError KwSearchRequestPreparerForOneDriveViewAllVersions::AddSortCriterias(
    SearchProcessingInfo& info, std::vector<Query>&) {
  AddAllVersionsPaging(info);
  return CUrError::Success();
}

// The path type picks the field: type 2 compares the paths with KW_TURBO_GUID, anything else with
// KW_OBJECT_GUID.
CUrError KwSearchRequestPreparerForOneDriveViewAllVersions::AddPathFilters(
    KWSearchGroup& group, BrowseRequest& request) {
  if (request.ListSize(BrowseRequest::kPaths) == 0) return CUrError::Success();
  // A request that leaves the path type unset falls through to the object GUID branches.
  if (request.isSet(BrowseRequest::kPathGuidType) &&
      request.GetInt64(BrowseRequest::kPathGuidType) == kTurboGuidPaths) {
    AppendCondition(group, MakeCondition("KW_TURBO_GUID", 0, PathTextsOf(request, false)));
  } else if (!includeParentRecursive) {
    // Only the first path counts here. For paths A and B this asks for A alone, while the branch
    // below puts both A and B into one condition.
    AddFilterFieldToSearchGroup("KW_OBJECT_GUID", FirstPathOrRoot(request, delimiter), group,
                                IRBooleanOperator{2});
  } else {
    AppendCondition(group, MakeCondition("KW_OBJECT_GUID", 0, PathTextsOf(request, true)));
  }
  return CUrError::Success();
}

}  // namespace I2
