// Erase preparer: every item at or below the request's paths, found by path
// and by object GUID, with the few fields the erase needs.
#include <string>
#include <vector>

#include "platform/files/path_utils.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

constexpr char kEraseResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID";

}  // namespace

// Every version is erased: no collapse and no routing key of the request.
CUrError KwSearchRequestPreparerForFSErase::SetSearchParameters(SearchProcessingInfo& info,
                                                                BrowseRequest&) {
  AddAllVersionsParams(info, kEraseResponseFields);
  return CUrError::Success();
}

// Both conditions go whenever the request has a path, also when no path
// gives a value (the root alone).
CUrError KwSearchRequestPreparerForFSErase::AddPathFilters(KWSearchGroup& group,
                                                           BrowseRequest& request) {
  if (request.ListSize(BrowseRequest::kPaths) == 0) return CUrError::Success();
  RecursivePathValues values = RecursivePathValuesOf(request, caseSensitive, delimiter);
  AppendCondition(group, MakeCondition("RECURSIVE_PATH", 0, std::move(values.paths)));
  AppendCondition(group, MakeCondition("KW_OBJECT_GUID", 0, std::move(values.guids)));
  return CUrError::Success();
}

}  // namespace I2
