// Folder-size, size-distribution and fetch-size preparers: "Size" summed
// below one folder (the request's first path; the root without one), per
// child, per child largest first, or in all.
//
// Paths are matched level by level: the index field "slevel_Url_<k>" holds
// the k-th component (from 0) of an item's path. A component is sent inside
// double quotes with '\' and '"' escaped, so that no name can end the
// quoted value or add query syntax.
#include <string>
#include <vector>

#include "platform/files/path_utils.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search/path_values.h"
#include "search/search_groups.h"
#include "search/stats_entries.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::GroupLimit;
using databrowse::Query;
using databrowse::StatsGroup;
using databrowse::StatsInfo;
using DM2ContentIndexing::KWSearchFilter;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

constexpr char kLevelField[] = "slevel_Url_";
constexpr int64_t kLevelOperator = 2;

bool IsRoot(const std::string& path) { return path == "\\" || path == "/"; }

std::string LevelField(size_t level) { return kLevelField + std::to_string(level); }

// The level of the folder's children: the number of delimiters in the path
// (empty components included), 0 for the root.
size_t ChildLevel(const std::string& path, char delimiter) {
  if (IsRoot(path)) return 0;
  size_t count = 0;
  for (char c : path) count += c == delimiter ? 1 : 0;
  return count;
}

// One condition per non-empty component of path, at its level; the number
// of components.
size_t AddLevelConditions(KWSearchGroup& group, const std::string& path, char delimiter) {
  size_t level = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(delimiter, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      const std::string component = path.substr(start, end - start);
      AppendCondition(group,
                      MakeCondition(LevelField(level++), kLevelOperator, {QuotedValue(component)}));
    }
    start = end + 1;
  }
  return level;
}

// The group limit of the request's last top-or-bottom query; false without
// one.
bool TopBottomLimit(const BrowseRequest& request, int32_t& limit) {
  bool found = false;
  const size_t count = request.ListSize(BrowseRequest::kQueries);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& query = request.ListAt(BrowseRequest::kQueries, i);
    if (query.GetInt64(Query::kQueryType) != 2) continue;
    const LxMessageBase* groupLimit = query.FindMessage(Query::kGroupLimit);
    limit =
        static_cast<int32_t>(groupLimit != nullptr ? groupLimit->GetInt64(GroupLimit::kLimit) : 0);
    found = true;
  }
  return found;
}

}  // namespace

// ---- Folder size -----------------------------------------------------------------

CUrError KwSearchRequestPreparerForFSFolderSize::PrepareKWSearchRequest(KWSearchReq& search,
                                                                        BrowseRequest& request) {
  CUrError err = KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  const std::string path = Utils::FixPath(FirstPathOrRoot(request, delimiter), delimiter);
  StatsInfo stats = MakeStats("Size", "sum");
  stats.AddToList(StatsInfo::kGroups)
      .SetString(StatsGroup::kGroupField, LevelField(ChildLevel(path, delimiter)));
  AppendStats(search, stats);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFolderSize::AddSortCriterias(SearchProcessingInfo&,
                                                                  std::vector<Query>&) {
  return CUrError::Success();
}

// The folder's components, and something two levels down: a child counts
// with what lies in its subfolders.
CUrError KwSearchRequestPreparerForFSFolderSize::AddPathFilters(KWSearchGroup& group,
                                                                BrowseRequest& request) {
  const std::string path = Utils::FixPath(FirstPathOrRoot(request, delimiter), delimiter);
  if (IsRoot(path)) return CUrError::Success();
  const size_t components = AddLevelConditions(group, path, delimiter);
  AppendCondition(group, MakeCondition(LevelField(components + 1), kLevelOperator, {"*"}));
  return CUrError::Success();
}

DM2ContentIndexing::IRBooleanOperator
KwSearchRequestPreparerForFSFolderSize::GetPathFiltersOperator() {
  return DM2ContentIndexing::IRBooleanOperator{2};
}

// ---- Size distribution -----------------------------------------------------------

CUrError KwSearchRequestPreparerForFSSizeDistrib::PrepareKWSearchRequest(KWSearchReq& search,
                                                                         BrowseRequest& request) {
  CUrError err = KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  const std::string path = FirstPathOrRoot(request, delimiter);
  StatsInfo stats = MakeStats("Size", "sum");
  LxMessageBase& children = stats.AddToList(StatsInfo::kGroups);
  children.SetString(StatsGroup::kGroupField, LevelField(ChildLevel(path, delimiter)));
  children.SetString(StatsGroup::kSortBy, "sum");
  children.SetString(StatsGroup::kSortOrder, "desc");
  int32_t limit = 0;
  if (TopBottomLimit(request, limit)) children.SetInt64(StatsGroup::kLimit, limit);
  AppendStats(search, stats);
  return CUrError::Success();
}

// The folder's components as the request writes them; everything at the
// child level and below counts.
CUrError KwSearchRequestPreparerForFSSizeDistrib::AddPathFilters(KWSearchGroup& group,
                                                                 BrowseRequest& request) {
  group.GetMessage(KWSearchGroup::kFilter).SetInt64(KWSearchFilter::kFilterOperator, 2);
  const std::string path = FirstPathOrRoot(request, delimiter);
  if (IsRoot(path)) return CUrError::Success();
  AddLevelConditions(group, path, delimiter);
  return CUrError::Success();
}

// ---- Fetch size ------------------------------------------------------------------

CUrError KwSearchRequestPreparerForFSFetchSize::PrepareKWSearchRequest(KWSearchReq& search,
                                                                       BrowseRequest& request) {
  CUrError err = KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  AppendStats(search, MakeStats("Size", "sum"));
  return CUrError::Success();
}

}  // namespace I2
