// Statistics preparers of the cloud-laptop figures: the application size,
// the size of the latest backup day and the time of the last backup, each
// one statistics entry over the plain files of the index.
#include <string>
#include <vector>

#include "search/kw_search_request_preparers_fs.h"
#include "search/search_groups.h"
#include "search/stats_entries.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Query;
using databrowse::StatsGroup;
using databrowse::StatsInfo;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// Runs the find pipeline and then appends one statistics entry to the finished search: a sum of
// sizes, a sum for the newest day, or the highest tick value. The steps redefined here are called
// from within that pipeline and widen or narrow what is counted. The entry is appended last, so a
// failed pipeline leaves none behind.
constexpr int64_t kStatsSiteMode = 6;

}  // namespace

// ---- Application size ------------------------------------------------------------

CUrError KwSearchRequestPreparerForFSQuota::PrepareKWSearchRequest(KWSearchReq& search,
                                                                   BrowseRequest& request) {
  CUrError err = KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  AppendStats(search, MakeStats("Size", "sum"));
  return CUrError::Success();
}

// The find's version sets the paging as well as the sort keys, so page size and start index also
// stay unset here. The figure comes from the statistics entry and needs no order.
CUrError KwSearchRequestPreparerForFSQuota::AddSortCriterias(SearchProcessingInfo&,
                                                             std::vector<Query>&) {
  return CUrError::Success();
}

// Every view but the two that hold no backed-up data.
CUrError KwSearchRequestPreparerForFSQuota::AddViewIdFilter(KWSearchGroup& group, BrowseRequest&) {
  // Operator 4 excludes the listed values, where 0, as in the data-type condition below, selects
  // them.
  AppendCondition(group, MakeCondition("IdxViewId", 4, {"Troubleshooting", "JOBINFO"}));
  return CUrError::Success();
}

// Plain files only, whatever the request's data queries ask.
CUrError KwSearchRequestPreparerForFSQuota::AddFiltersFromDataQuery(KWSearchGroup& group,
                                                                    BrowseRequest&) {
  AppendCondition(group, MakeCondition("DATA_TYPE", 0, {"1"}));
  return CUrError::Success();
}

// The request's paths are ignored: the sum covers the whole index even when a folder is named.
CUrError KwSearchRequestPreparerForFSQuota::AddPathFilters(KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

void KwSearchRequestPreparerForFSQuota::SetSiteMode(KWSearchReq& search, BrowseRequest&) {
  search.SetInt64(KWSearchReq::kSiteMode, kStatsSiteMode);
}

// The request's time range does not limit the sum either.
CUrError KwSearchRequestPreparerForFSQuota::AddFromToTimeFilter(KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

// ---- Size of the latest backup day ---------------------------------------------

CUrError KwSearchRequestPreparerForFSBackupStats::PrepareKWSearchRequest(KWSearchReq& search,
                                                                         BrowseRequest& request) {
  CUrError err = KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  StatsInfo stats = MakeStats("Size", "sum");
  LxMessageBase& day = stats.AddToList(StatsInfo::kGroups);
  day.SetString(StatsGroup::kGroupField, "BackupStartDay");
  // "index" orders the groups by the day itself, not by the sum. With descending order and a limit
  // of 1 only the newest day remains: for days 3, 4 and 5 with sums 10, 50 and 20 the result is
  // 20, not 50.
  day.SetString(StatsGroup::kSortBy, "index");
  day.SetString(StatsGroup::kSortOrder, "desc");
  day.SetInt64(StatsGroup::kGroupOption, 1);
  day.SetInt64(StatsGroup::kLimit, 1);
  AppendStats(search, stats);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSBackupStats::SetSearchParameters(SearchProcessingInfo& info,
                                                                      BrowseRequest& request) {
  // The find's parameters come first, so the response fields and the routing key are kept and the
  // facet switch is merely added.
  KwSearchRequestPreparerForFSFind::SetSearchParameters(info, request);
  AddSearchParam(info, "ENABLE_JSON_FACET", "true");
  return CUrError::Success();
}

// Deleted items and every version count towards the backups.
CUrError KwSearchRequestPreparerForFSBackupStats::AddDeletedTimeFilter(KWSearchGroup&,
                                                                       BrowseRequest&) {
  return CUrError::Success();
}

// Leaves out the custom filters of the find, so they cannot take versions out of the sum.
CUrError KwSearchRequestPreparerForFSBackupStats::SetCustomFilters(KWSearchReq&, BrowseRequest&) {
  return CUrError::Success();
}

// Collapsing would keep one result per object and lose the sizes of its other versions. An item
// backed up with sizes 10 and 12 must add 22.
bool KwSearchRequestPreparerForFSBackupStats::shouldCollapse() { return false; }

// ---- Time of the last backup ---------------------------------------------------

CUrError KwSearchRequestPreparerForFSBackupTimeStats::PrepareKWSearchRequest(
    KWSearchReq& search, BrowseRequest& request) {
  CUrError err = KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  // The entry has no groups, so it yields a single maximum over everything the filters match.
  AppendStats(search, MakeStats("GLOBAL_TICKS", "max"));
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSBackupTimeStats::SetSearchParameters(
    SearchProcessingInfo& info, BrowseRequest& request) {
  // Calls the find's version by name and adds nothing to it, so this search carries no
  // ENABLE_JSON_FACET from here.
  KwSearchRequestPreparerForFSFind::SetSearchParameters(info, request);
  return CUrError::Success();
}

}  // namespace I2
