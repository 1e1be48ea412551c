// SharePoint browse, view-all-versions and restore preparers: the children
// of a folder GUID, the versions of items named by object GUID, and
// everything below the restore paths.
#include <string>
#include <vector>

#include "agents/kw_search_request_preparers_sharepoint.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Query;
using DM2ContentIndexing::FieldValue;
using DM2ContentIndexing::IRBooleanOperator;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

constexpr char kVersionsResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,IdxMetaData,JOBID,CISTATE,"
    "DATE_DELETED,IdxFlags,Version";

// Whether the request's paths are GUIDs (path type 1) and there is one.
bool HasGuidPaths(const BrowseRequest& request) {
  return request.ListSize(BrowseRequest::kPaths) > 0 &&
         request.isSet(BrowseRequest::kPathGuidType) &&
         request.GetInt64(BrowseRequest::kPathGuidType) == 1;
}

}  // namespace

// ---- Browse -----------------------------------------------------------------

CUrError KwSearchRequestPreparerForSharePointBrowse::AddPathFilters(KWSearchGroup& group,
                                                                    BrowseRequest& request) {
  if (!HasGuidPaths(request)) return CUrError::Success();
  return AddFilterFieldToSearchGroup("PARENT_GUID", FirstPathOrRoot(request, delimiter), group,
                                     IRBooleanOperator{2});
}

// A folder lists only the latest version of each item, all versions or not.
CUrError KwSearchRequestPreparerForSharePointBrowse::AddAdditionalFilters(KWSearchGroup& group,
                                                                          BrowseRequest&) {
  return AddFilterFieldToSearchGroup("IsLatestVersion", "false", group, IRBooleanOperator{4});
}

// ---- View all versions --------------------------------------------------------

CUrError KwSearchRequestPreparerForSharePointViewAllVersions::SetSearchParameters(
    SearchProcessingInfo& info, BrowseRequest&) {
  AddSearchSwitches(info);
  AddCollapseParams(info, "Version");
  AddSearchParam(info, "RESPONSE_FIELD_LIST", kVersionsResponseFields);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForSharePointViewAllVersions::AddSortCriterias(
    SearchProcessingInfo& info, std::vector<Query>&) {
  AddAllVersionsPaging(info);
  return CUrError::Success();
}

// The versions of an item are listed whatever the request's criteria say.
CUrError KwSearchRequestPreparerForSharePointViewAllVersions::AddFiltersFromDataQuery(
    KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForSharePointViewAllVersions::AddPathFilters(
    KWSearchGroup& group, BrowseRequest& request) {
  if (HasGuidPaths(request)) {
    AppendCondition(group, MakeCondition("KW_OBJECT_GUID", 0, PathTextsOf(request, true)));
  }
  return CUrError::Success();
}

// Versions of deleted items are listed too.
CUrError KwSearchRequestPreparerForSharePointViewAllVersions::AddDeletedTimeFilter(
    KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

// Every version and every object type.
CUrError KwSearchRequestPreparerForSharePointViewAllVersions::AddAdditionalFilters(
    KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

// ---- Restore ------------------------------------------------------------------

// The restore reads all versions of each item, one per version GUID.
CUrError KwSearchRequestPreparerForSharePointRestore::SetSearchParameters(
    SearchProcessingInfo& info, BrowseRequest&) {
  AddSearchSwitches(info);
  AddSearchParam(info, "COLLAPSE_FIELD", "KW_TURBO_GUID");
  AddSearchParam(info, "RESPONSE_FIELD_LIST", KwSearchRequestPreparerForFSRestore::kResponseFields);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForSharePointRestore::AddSortCriterias(SearchProcessingInfo& info,
                                                                       std::vector<Query>&) {
  AddRestoreSortKeys(info);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForSharePointRestore::AddPathFilters(KWSearchGroup& group,
                                                                     BrowseRequest& request) {
  std::vector<std::string> paths = RecursivePathsOf(request, delimiter);
  if (!paths.empty()) AppendCondition(group, MakeCondition("RECURSIVE_PATH", 0, std::move(paths)));
  return CUrError::Success();
}

// Only what has been written to an archive file can be restored.
CUrError KwSearchRequestPreparerForSharePointRestore::AddAdditionalFilters(KWSearchGroup& group,
                                                                           BrowseRequest&) {
  FieldValue offsets = MakeCondition("AFILEOFFSET", 0, {"0", "*"});
  offsets.SetInt64(FieldValue::kFieldValueFlag, 1);
  AppendCondition(group, offsets);
  return CUrError::Success();
}

}  // namespace I2
