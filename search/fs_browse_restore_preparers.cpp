// Browse, restore and reference-copy preparers: the children of one folder,
// and every version at or below the selected paths.
#include <string>
#include <vector>

#include "platform/files/path_utils.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using databrowse::Query;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// The reference copy wants the size on disk in place of the size in
// kilobytes.
constexpr char kRefCopyResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZE_ON_DISK,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,JOBID,CISTATE,DATE_DELETED,IdxFlags,"
    "KW_OBJECT_GUID";

}  // namespace

const char KwSearchRequestPreparerForFSRestore::kResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,JOBID,CISTATE,DATE_DELETED,IdxFlags,"
    "KW_OBJECT_GUID";

// ---- Browse -----------------------------------------------------------------

CUrError KwSearchRequestPreparerForFSBrowse::AddPathFilters(KWSearchGroup& group,
                                                            BrowseRequest& request) {
  if (request.ListSize(BrowseRequest::kPaths) == 0) return CUrError::Success();
  // The folder as the request writes it: the index stores the parent GUID
  // of the same text.
  const std::string path = request.ListAt(BrowseRequest::kPaths, 0).GetString(BrowsePath::kPath);
  std::string objectGuid;
  GetObjectGuid(path, !caseSensitive, delimiter, objectGuid);
  AppendCondition(group,
                  MakeCondition("PARENT_GUID", 2, {GetUniqueGUID(objectGuid, DbGroupOf(request))}));
  return CUrError::Success();
}

// A folder's listing shows its pseudo items too.
CUrError KwSearchRequestPreparerForFSBrowse::AddPSeudoFilter(KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

// ---- Restore and reference copy ----------------------------------------------

CUrError KwSearchRequestPreparerForFSRestore::SetSearchParameters(SearchProcessingInfo& info,
                                                                  BrowseRequest&) {
  AddAllVersionsParams(info, kResponseFields);
  return CUrError::Success();
}

// All the versions come, so there is no paging.
CUrError KwSearchRequestPreparerForFSRestore::AddSortCriterias(SearchProcessingInfo& info,
                                                               std::vector<Query>&) {
  AddRestoreSortKeys(info);
  return CUrError::Success();
}

// An item matches when it lies below a selected path or is one of them; the
// root and wildcard-only paths select everything and add no condition.
CUrError KwSearchRequestPreparerForFSRestore::AddPathFilters(KWSearchGroup& group,
                                                             BrowseRequest& request) {
  const RecursivePathValues values = RecursivePathValuesOf(request, caseSensitive, delimiter);
  if (!values.paths.empty()) {
    AppendCondition(group, MakeCondition("RECURSIVE_PATH", 0, values.paths));
  }
  if (!values.guids.empty()) {
    AppendCondition(group, MakeCondition("KW_OBJECT_GUID", 0, values.guids));
  }
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSRefCopy::SetSearchParameters(SearchProcessingInfo& info,
                                                                  BrowseRequest&) {
  AddAllVersionsParams(info, kRefCopyResponseFields);
  return CUrError::Success();
}

}  // namespace I2
