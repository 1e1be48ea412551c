// The synthetic-full preparer: the whole index's item versions within the
// file-system retention rules of the request.
#include <string>
#include <vector>

#include "platform/services/retention_util.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseRequest;
using databrowse::Query;
using databrowse::TimeRange;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// The restore list with the size on disk before the object GUID.
constexpr char kSynthFullResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,JOBID,CISTATE,DATE_DELETED,IdxFlags,"
    "SIZE_ON_DISK,KW_OBJECT_GUID";

// Gives 0 when the request has no time range. The 64-bit field is narrowed to 32 bits, the width
// the retention rules take.
uint32_t RequestToTime(const BrowseRequest& request) {
  const LxMessageBase* range = request.FindMessage(BrowseRequest::kTimeRange);
  return range != nullptr ? static_cast<uint32_t>(range->GetInt64(TimeRange::kToTime)) : 0;
}

}  // namespace

CUrError KwSearchRequestPreparerForFSSynthFull::PrepareKWSearchRequest(KWSearchReq& search,
                                                                       BrowseRequest& request) {
  // The rules must be loaded before the pipeline runs, because AddFiltersFromDataQuery reads
  // m_rules during it. They are kept in the object, so one preparer must not work on two requests
  // at the same time.
  CUrError err = RetentionUtil::GetFSRetentionRules(request, RequestToTime(request), m_rules);
  if (err.IsError()) return FXPUSH(err);
  return KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
}

CUrError KwSearchRequestPreparerForFSSynthFull::SetSearchParameters(SearchProcessingInfo& info,
                                                                    BrowseRequest&) {
  // Replaces the find's parameters altogether. The request is not read, so the routing key of its
  // advanced configuration is not passed on here.
  AddAllVersionsParams(info, kSynthFullResponseFields);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSSynthFull::AddSortCriterias(SearchProcessingInfo& info,
                                                                 std::vector<Query>& queries) {
  // Takes the sort keys and paging of the restore preparer instead of those of the find.
  return KwSearchRequestPreparerForFSRestore::AddSortCriterias(info, queries);
}

CUrError KwSearchRequestPreparerForFSSynthFull::AddViewIdFilter(KWSearchGroup& group,
                                                                BrowseRequest&) {
  // Names the wanted views, unlike the application size, which excludes two and takes the rest.
  AppendCondition(group, MakeCondition("IdxViewId", 0, {"default", "SmartContent"}));
  return CUrError::Success();
}

// The retention cutoff takes the place of the request's data queries.
CUrError KwSearchRequestPreparerForFSSynthFull::AddFiltersFromDataQuery(KWSearchGroup& group,
                                                                        BrowseRequest&) {
  const uint32_t cutoff = m_rules.deletedItemRetentionTime;
  // A cutoff of 0 means that no condition is added, and deleted items then stay in whatever their
  // age. A cutoff of 5000 sends the values "0" and "5000".
  if (cutoff != 0) {
    AppendCondition(group, MakeCondition("DATE_DELETED", 4, {"0", std::to_string(cutoff)}));
  }
  return CUrError::Success();
}

// Paths in the request have no effect, since a synthetic full covers the whole index.
CUrError KwSearchRequestPreparerForFSSynthFull::AddPathFilters(KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSSynthFull::SetCommonFilters(KWSearchReq& search,
                                                                 BrowseRequest& request) {
  // Names the find's version directly, so that one defined by the restore preparer in between
  // would be passed over. Steps called from there still reach the overrides of this class.
  return KwSearchRequestPreparerForFSFind::SetCommonFilters(search, request);
}

// Deleted items are judged by the retention cutoff alone; a second condition on the deletion time
// could drop items that the rules still keep.
CUrError KwSearchRequestPreparerForFSSynthFull::AddDeletedTimeFilter(KWSearchGroup&,
                                                                     BrowseRequest&) {
  return CUrError::Success();
}

// Adds no condition on hidden items, so they are not filtered out.
CUrError KwSearchRequestPreparerForFSSynthFull::AddHiddenFilter(KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

// The end of the time range serves only to work out the retention rules. It does not limit the
// backup times of the versions found.
CUrError KwSearchRequestPreparerForFSSynthFull::AddFromToTimeFilter(KWSearchGroup&,
                                                                    BrowseRequest&) {
  return CUrError::Success();
}

}  // namespace I2
