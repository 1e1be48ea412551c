// View-all-versions preparer: every version of the items a request names,
// one result per version, oldest modification first, in one page.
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

constexpr char kAllVersionsResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,IdxMetaData,JOBID,CISTATE,"
    "DATE_DELETED,IdxFlags";

}  // namespace

// Results sharing a version GUID collapse to the latest backup of it.
CUrError KwSearchRequestPreparerForFSViewAllVersions::SetSearchParameters(
    SearchProcessingInfo& info, BrowseRequest&) {
  AddSearchSwitches(info);
  AddCollapseParams(info, "KW_TURBO_GUID");
  AddSearchParam(info, "RESPONSE_FIELD_LIST", kAllVersionsResponseFields);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSViewAllVersions::AddSortCriterias(SearchProcessingInfo& info,
                                                                       std::vector<Query>&) {
  AddAllVersionsPaging(info);
  return CUrError::Success();
}

// Versions of every data type are listed: the data query takes no part.
CUrError KwSearchRequestPreparerForFSViewAllVersions::AddFiltersFromDataQuery(KWSearchGroup&,
                                                                              BrowseRequest&) {
  return CUrError::Success();
}

// Versions of deleted items are listed too.
CUrError KwSearchRequestPreparerForFSViewAllVersions::AddDeletedTimeFilter(KWSearchGroup&,
                                                                           BrowseRequest&) {
  return CUrError::Success();
}

// Versions paths are left to the operation, which reads their numbers.
CUrError KwSearchRequestPreparerForFSViewAllVersions::AddPathFilters(KWSearchGroup& group,
                                                                     BrowseRequest& request) {
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  if (count == 0) return CUrError::Success();
  const std::string dbGroup = DbGroupOf(request);
  std::vector<std::string> guids;
  for (size_t i = 0; i < count; ++i) {
    const std::string fixed = Utils::FixPath(
        request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath), delimiter);
    if (isVersionsPath(fixed.c_str(), nullptr)) continue;
    guids.push_back(PathUniqueGuid(fixed, caseSensitive, delimiter, dbGroup));
  }
  AppendCondition(group, MakeCondition("KW_OBJECT_GUID", 0, std::move(guids)));
  return CUrError::Success();
}

}  // namespace I2
