// Filtered-browse and find-by-GUID preparers: a find whose folder is a
// search parameter, and a look-up of items by their version GUIDs.
#include <string>
#include <vector>

#include "platform/base/ev_debug.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search/path_values.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using databrowse::PathGuid;
using databrowse::Query;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// Every match, in one page.
constexpr int64_t kFindByGuidPageSize = 2147483647;

}  // namespace

// ---- Filtered browse ---------------------------------------------------------------

// The folder (the request's first path as written; the root without one)
// goes to the search service as the unique GUID it lists the children of.
CUrError KwSearchRequestPreparerForFSFilteredBrowse::SetSearchParameters(SearchProcessingInfo& info,
                                                                         BrowseRequest& request) {
  KwSearchRequestPreparerForFSFind::SetSearchParameters(info, request);
  const std::string folder = FirstPathOrRoot(request, delimiter);
  AddSearchParam(info, "FILTERED_BROWSE",
                 PathUniqueGuid(folder, caseSensitive, delimiter, DbGroupOf(request)));
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFilteredBrowse::AddPathFilters(KWSearchGroup&,
                                                                    BrowseRequest&) {
  return CUrError::Success();
}

// ---- Find by GUID ----------------------------------------------------------------

CUrError KwSearchRequestPreparerForFSFindByGuid::AddSortCriterias(SearchProcessingInfo& info,
                                                                  std::vector<Query>&) {
  info.SetInt64(SearchProcessingInfo::kPageSize, kFindByGuidPageSize);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFindByGuid::AddPathFilters(KWSearchGroup& group,
                                                                BrowseRequest& request) {
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase* pathGuid =
        request.ListAt(BrowseRequest::kPaths, i).FindMessage(BrowsePath::kPathGuid);
    if (pathGuid == nullptr) continue;
    const std::string guid = pathGuid->GetString(PathGuid::kGuid);
    EV_LOG(logger, 3, "Lookup by Turbo Guid [%s]", guid.c_str());
    AppendCondition(group, MakeCondition("KW_TURBO_GUID", 2, {guid}));
  }
  return CUrError::Success();
}

// Deleted items are found too.
CUrError KwSearchRequestPreparerForFSFindByGuid::AddDeletedTimeFilter(KWSearchGroup&,
                                                                      BrowseRequest&) {
  return CUrError::Success();
}

}  // namespace I2
