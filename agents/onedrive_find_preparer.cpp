// The OneDrive find preparer: its flags, pipeline, sort, search
// parameters, graph group and facets.
#include <algorithm>
#include <string>
#include <vector>

#include "agents/kw_search_request_preparers_onedrive.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseAdvOptions;
using databrowse::BrowsePaging;
using databrowse::BrowseRequest;
using databrowse::DataParam;
using databrowse::FacetInfo;
using databrowse::Query;
using databrowse::StatsRequest;
using DM2ContentIndexing::IRBooleanOperator;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// The fields the OneDrive result converter reads.
constexpr char kOneDriveResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,JOBID,CISTATE,DATE_DELETED,IdxFlags,"
    "KW_OBJECT_GUID,PARENT_GUID,CUSTODIAN,OWNER,ObjectType";

// With the escapes resolved the text is \**\*. AddGraphFilters compares the first path with it,
// because a search of the whole index needs no folder to start from.
constexpr char kWholeIndexPath[] = "\\**\\*";

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Takes the message base so that it serves both the entries read with ListAt and, as the find_if
// predicate in AddSortCriterias, the elements of a Query vector.
bool IsDataQuery(const LxMessageBase& query) { return query.GetInt64(Query::kQueryType) == 0; }

// The facets every navigating find gets unless a query names them.
std::vector<std::string> DefaultFacets() {
  return {"MODIFIEDTIME", "SIZEINKB", "EXT_NAME", "CUSTODIAN"};
}

}  // namespace

// initFlags only ever turns enableNavigation and useRequestSort on, so the false set here is what
// a request that asks for neither ends up with. A derived preparer may replace collapseField
// before SetSearchParameters reads it.
KwSearchRequestPreparerForOneDriveFind::KwSearchRequestPreparerForOneDriveFind(
    char delimiter, bool caseSensitive, SolrBrowseJobInfo* jobInfo)
    : KwSearchRequestPreparerForFSFind(delimiter, caseSensitive, jobInfo),
      includeParentRecursive(false),
      collapseField("KW_OBJECT_GUID"),
      enableNavigation(false),
      useRequestSort(false) {}

// One data query is enough to turn a switch on: with two data queries whose navigation switches
// are 0 and 1, enableNavigation becomes true. Queries of another type are passed over, whatever
// they carry.
void KwSearchRequestPreparerForOneDriveFind::initFlags(BrowseRequest& request) {
  const LxMessageBase* options = request.FindMessage(BrowseRequest::kAdvOptions);
  includeParentRecursive =
      options != nullptr && options->GetInt64(BrowseAdvOptions::kIncludeParentRecursive) != 0;
  const size_t count = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& query = request.ListAt(BrowseRequest::kQueries, i);
    if (!IsDataQuery(query)) continue;
    if (query.GetInt64(Query::kNavigationSwitch) != 0) enableNavigation = true;
    const LxMessageBase* data = query.FindMessage(Query::kDataParam);
    // The mere presence of a sort parameter counts, not its content.
    if (data != nullptr && data->isSet(DataParam::kSortParam)) useRequestSort = true;
  }
}

CUrError KwSearchRequestPreparerForOneDriveFind::PrepareKWSearchRequest(KWSearchReq& search,
                                                                        BrowseRequest& request) {
  // The flags come first because the sort, parameter, path, graph and facet steps all read them.
  initFlags(request);
  CUrError err = KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  // The graph group and the facets are added to the search that the base has already filled; a
  // failure in any step ends the preparation there.
  err = AddGraphFilters(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = AddFacets(search, request);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForOneDriveFind::AddSortCriterias(SearchProcessingInfo& info,
                                                                  std::vector<Query>& queries) {
  // A sort in any data query hands the whole step to the base class. The code below runs only when
  // no data query brings one.
  if (useRequestSort) {
    CUrError err = KwSearchRequestPreparerForFSFind::AddSortCriterias(info, queries);
    if (err.IsError()) return FXPUSH(err);
    return CUrError::Success();
  }
  // Paging comes from the first data query alone. If that one has none, page size and start index
  // are left as they were, even when a later query has paging.
  auto data = std::find_if(queries.begin(), queries.end(), IsDataQuery);
  if (data != queries.end()) {
    const LxMessageBase* param = data->FindMessage(Query::kDataParam);
    const LxMessageBase* paging =
        param != nullptr ? param->FindMessage(DataParam::kPaging) : nullptr;
    if (paging != nullptr) {
      info.SetInt64(SearchProcessingInfo::kPageSize, paging->GetInt64(BrowsePaging::kPageSize));
      // The first item is passed on unchanged as an offset in items, not as a page number: page
      // size 50 with first item 100 gives a start index of 100.
      info.SetInt64(SearchProcessingInfo::kStartIndex, paging->GetInt64(BrowsePaging::kFirstItem));
    }
  }
  // Stands outside the paging checks, so the sort key is set even for a request without queries.
  AddSortKey(info, "FILE_FOLDER", 0);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForOneDriveFind::SetSearchParameters(SearchProcessingInfo& info,
                                                                     BrowseRequest& request) {
  AddSearchParam(info, "ENABLE_HIGHLIGHTING", "false");
  AddSearchParam(info, "ENABLE_NAVIGATION", TrueFalse(enableNavigation));
  AddSearchParam(info, "ENABLE_FOLDERBROWSE", "false");
  AddSearchParam(info, "ENABLE_DEFAULTFACETS", "false");
  AddSearchParam(info, "ENABLE_ALL_VERSIONS", "true");
  // The field says which results count as the same item, and the descending sort below puts the
  // latest MODIFIEDTIME first among them. Change the two together.
  AddSearchParam(info, "COLLAPSE_FIELD", collapseField);
  AddSearchParam(info, "COLLAPSE_SORT", "MODIFIEDTIME desc");
  AddSearchParam(info, "RESPONSE_FIELD_LIST", kOneDriveResponseFields);
  AddSearchParam(info, "INCLUDE_PARENT_RECURSIVE", TrueFalse(includeParentRecursive));
  AddRequestRoutingKey(info, request);
  return CUrError::Success();
}

// Everything below the folders: the items whose parent links lead up to
// one of them.
CUrError KwSearchRequestPreparerForOneDriveFind::AddGraphFilters(KWSearchReq& search,
                                                                 BrowseRequest& request) {
  // AddPathFilters tests the same flag the other way round, so at most one of the two steps limits
  // the find by its paths.
  if (includeParentRecursive) return CUrError::Success();
  if (request.ListSize(BrowseRequest::kPaths) == 0) return CUrError::Success();
  // Only the first path is compared. If it stands for the whole index, no graph group is added,
  // even when further paths name folders.
  if (FirstPathOrRoot(request, delimiter) == kWholeIndexPath) return CUrError::Success();
  KWSearchGroup start;
  for (const std::string& folder : PathTextsOf(request, false)) {
    AddFilterFieldToSearchGroup("KW_OBJECT_GUID", folder, start, IRBooleanOperator{2});
  }
  // The order of the two field names sets the direction. Swapped, as in the SharePoint search for
  // parent folders, the walk would climb from the start items instead of descending.
  search.GetMessage(KWSearchReq::kFilters)
      .AddToList(SearchFilterSet::kGraphFilter,
                 MakeGraphGroup("PARENT_GUID", "KW_OBJECT_GUID", start));
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForOneDriveFind::AddFacets(KWSearchReq& search,
                                                           BrowseRequest& request) {
  // With navigation off, facets that a query names itself are not passed on either.
  if (!enableNavigation) return CUrError::Success();
  std::vector<std::string> defaults = DefaultFacets();
  LxMessageBase& facets = search.GetMessage(KWSearchReq::kStatsRequest);
  const size_t count = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& query = request.ListAt(BrowseRequest::kQueries, i);
    const LxMessageBase* asked =
        IsDataQuery(query) ? query.FindMessage(Query::kStatsRequest) : nullptr;
    if (asked == nullptr) continue;
    for (size_t f = 0; f < asked->ListSize(StatsRequest::kFacets); ++f) {
      const LxMessageBase& facet = asked->ListAt(StatsRequest::kFacets, f);
      facets.AddToList(StatsRequest::kFacets, facet);
      const std::string name = facet.GetString(FacetInfo::kName);
      // A facet the request names replaces the default of that name. Asking for SIZEINKB leaves
      // MODIFIEDTIME, EXT_NAME and CUSTODIAN to be added after it. The match is exact, letter case
      // included, and a name that is no default removes nothing.
      defaults.erase(std::remove(defaults.begin(), defaults.end(), name), defaults.end());
    }
  }
  // Runs after all queries have been read, since any of them may strike out a default.
  for (const std::string& name : defaults) {
    FacetInfo facet;
    facet.SetString(FacetInfo::kName, name);
    facets.AddToList(StatsRequest::kFacets, facet);
  }
  return CUrError::Success();
}

}  // namespace I2
