// The SharePoint find preparer: the base of every SharePoint search, with
// its version and object-type conditions, its field names and the group of
// the request's time range and job.
#include <string>

#include "agents/agent_preparer_steps.h"
#include "agents/kw_search_request_preparers_sharepoint.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseRequest;
using databrowse::FilteredBrowseField;
using DM2ContentIndexing::IRBooleanOperator;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// Both converters below test for this field, as filters and sorts use different index fields for
// the title.
constexpr int32_t kTitleField = 54;
constexpr int32_t kWebGuidField = 144;

}  // namespace

KwSearchRequestPreparerForSharePointFind::KwSearchRequestPreparerForSharePointFind(
    char delimiter, bool caseSensitive, SolrBrowseJobInfo* jobInfo)
    : KwSearchRequestPreparerForFSFind(delimiter, caseSensitive, jobInfo), allVersions(false) {}

// InitFlags has to run before the base pipeline, whose parameter and condition steps choose by
// allVersions. The time and job group is added last, apart from the conditions the base collects.
CUrError KwSearchRequestPreparerForSharePointFind::PrepareKWSearchRequest(KWSearchReq& search,
                                                                          BrowseRequest& request) {
  InitFlags(request);
  CUrError err = KwSearchRequestPreparerForFSFind::PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  err = AddFromToTimeAndJobFilter(search, request);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

void KwSearchRequestPreparerForSharePointFind::InitFlags(BrowseRequest& request) {
  const LxMessageBase* options = request.FindMessage(BrowseRequest::kAdvOptions);
  // Assigned outright, so each call replaces the earlier value; missing options, an unset option
  // and a zero all mean latest versions only.
  allVersions = options != nullptr && options->isSet(BrowseAdvOptions::kAllVersions) &&
                options->GetInt64(BrowseAdvOptions::kAllVersions) != 0;
}

// The search for a restore's parent folders calls this step too, from its own pipeline, so a
// change here affects both.
CUrError KwSearchRequestPreparerForSharePointFind::AddFromToTimeAndJobFilter(
    KWSearchReq& search, BrowseRequest& request) {
  const LxMessageBase* range = request.FindMessage(BrowseRequest::kTimeRange);
  // The time range decides whether the group exists at all: without one, neither the job condition
  // nor the hidden filter is added here.
  if (range == nullptr) return CUrError::Success();
  KWSearchGroup group = MakeSearchGroup(2, 2);
  AppendCondition(group, BackupTimeRangeCondition(*range));
  const int64_t jobId = JobIdOf(request);
  // Zero or a negative id means that no job was chosen. Job 812 becomes the condition JOBID with
  // the text "812".
  if (jobId > 0) {
    AddFilterFieldToSearchGroup("JOBID", std::to_string(jobId), group, IRBooleanOperator{2});
  }
  AddHiddenFilter(group, request);
  search.GetMessage(KWSearchReq::kFilters).AddToList(SearchFilterSet::kFileFilter, group);
  return CUrError::Success();
}

// A SharePoint find collapses whatever shouldCollapse says.
CUrError KwSearchRequestPreparerForSharePointFind::SetSearchParameters(SearchProcessingInfo& info,
                                                                       BrowseRequest& request) {
  // Collapsing by KW_TURBO_GUID keeps the versions of an item apart, while KW_OBJECT_GUID folds
  // them into one result.
  AddFindSearchParameters(info, request, allVersions ? "KW_TURBO_GUID" : "KW_OBJECT_GUID");
  return CUrError::Success();
}

const char* KwSearchRequestPreparerForSharePointFind::ConvertFilterEnumToDm2FieldValue(
    FilteredBrowseField field) {
  if (field == kTitleField) return "SPTitle";
  if (field == kWebGuidField) return "SPWebGUID";
  return KwSearchRequestPreparerForFSFind::ConvertFilterEnumToDm2FieldValue(field);
}

const char* KwSearchRequestPreparerForSharePointFind::ConvertSortEnumToDm2FieldValue(
    FilteredBrowseField field) {
  // Sorting by title uses a field of its own, not the SPTitle that filters use. The web GUID has
  // no case here and goes to the base conversion.
  if (field == kTitleField) return "SPTitle_sort";
  return KwSearchRequestPreparerForFSFind::ConvertSortEnumToDm2FieldValue(field);
}

CUrError KwSearchRequestPreparerForSharePointFind::AddAdditionalFilters(KWSearchGroup& group,
                                                                        BrowseRequest&) {
  if (!allVersions) {
    // Operator 4 makes this an exclusion: entries marked false are left out, which is why the
    // value is "false" and not "true".
    AddFilterFieldToSearchGroup("IsLatestVersion", "false", group, IRBooleanOperator{4});
  }
  // Also an exclusion, and applied whether or not all versions are wanted.
  AppendCondition(group, MakeCondition("ObjectType", 4, {"0", "1", "3000", "3001"}));
  return CUrError::Success();
}

// The path itself serves as the unique key; the second argument has no influence.
std::string KwSearchRequestPreparerForSharePointFind::GetUniqueGUID(const std::string& path,
                                                                    const std::string&) {
  return path;
}

}  // namespace I2
