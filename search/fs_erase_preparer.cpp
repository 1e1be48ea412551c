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
  AddSearchParam(info, "ENABLE_HIGHLIGHTING", "off");
  AddSearchParam(info, "ENABLE_NAVIGATION", "off");
  AddSearchParam(info, "ENABLE_FOLDERBROWSE", "off");
  AddSearchParam(info, "ENABLE_DEFAULTFACETS", "false");
  AddSearchParam(info, "ENABLE_ALL_VERSIONS", "true");
  AddSearchParam(info, "RESPONSE_FIELD_LIST", kEraseResponseFields);
  return CUrError::Success();
}

// Both conditions go whenever the request has a path, also when no path
// gives a value (the root alone).
CUrError KwSearchRequestPreparerForFSErase::AddPathFilters(KWSearchGroup& group,
                                                           BrowseRequest& request) {
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  if (count == 0) return CUrError::Success();
  const std::string dbGroup = DbGroupOf(request);
  std::vector<std::string> paths;
  std::vector<std::string> guids;
  for (size_t i = 0; i < count; ++i) {
    const std::string raw = request.ListAt(BrowseRequest::kPaths, i).GetString(BrowsePath::kPath);
    std::string value;
    if (!RecursiveValue(Utils::FixPath(raw, delimiter), value)) continue;
    guids.push_back(PathUniqueGuid(value, caseSensitive, delimiter, dbGroup));
    paths.push_back(std::move(value));
  }
  AppendCondition(group, MakeCondition("RECURSIVE_PATH", 0, std::move(paths)));
  AppendCondition(group, MakeCondition("KW_OBJECT_GUID", 0, std::move(guids)));
  return CUrError::Success();
}

}  // namespace I2
