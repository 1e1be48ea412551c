// File filters of the find preparer: the conditions every result meets, the
// browse-path group and the CI/EE status group.
#include <string>
#include <vector>

#include "fs/browse_request_access.h"
#include "platform/base/ur_string.h"
#include "platform/files/path_utils.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer_fs_find.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::AfileFilter;
using databrowse::AFileFilterEntry;
using databrowse::BrowseAdvConfig;
using databrowse::BrowseAdvOptions;
using databrowse::BrowseFilterSet;
using databrowse::BrowseHeader;
using databrowse::BrowsePath;
using databrowse::BrowseReqInfo;
using databrowse::BrowseRequest;
using databrowse::IndexDBInfo;
using databrowse::JobFilter;
using databrowse::TimeRange;
using DM2ContentIndexing::IRBooleanOperator;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;

namespace {

// Passes null on, so look-ups can be chained through nested messages and a gap at any level ends
// as null.
const LxMessageBase* Find(const LxMessageBase* parent, uint32_t id) {
  return parent != nullptr ? parent->FindMessage(id) : nullptr;
}

int64_t IntOf(const LxMessageBase* message, uint32_t id) {
  return message != nullptr ? message->GetInt64(id) : 0;
}

// An option sent explicitly as 0 counts the same as one not sent.
bool IsSetNonZero(const LxMessageBase* message, uint32_t id) {
  return message != nullptr && message->isSet(id) && message->GetInt64(id) != 0;
}

void AddCondition(KWSearchGroup& group, const char* field, int64_t op,
                  std::vector<std::string> values) {
  AppendCondition(group, MakeCondition(field, op, std::move(values)));
}

// Keeps the low 32 bits and prints them unsigned: -1 becomes "4294967295". AddAfilesFilter writes
// archive file ids the same way.
std::string Time32(int64_t value) { return std::to_string(static_cast<uint32_t>(value)); }

const LxMessageBase* FilterSet(const BrowseRequest& request) {
  return Find(request.FindMessage(BrowseRequest::kAdvConfig), BrowseAdvConfig::kFilterSet);
}

}  // namespace

// Builds up to three groups: the conditions, the paths and, if asked for, the CI/EE status. Other
// preparers redefine single steps to change the outcome; the browse preparer, for example,
// replaces AddPSeudoFilter with one that adds nothing.
CUrError KwSearchRequestPreparerForFSFind::SetFileFilters(KWSearchReq& search,
                                                          BrowseRequest& request) {
  KWSearchGroup conditions = MakeSearchGroup(2, 2);
  AddViewIdFilter(conditions, request);
  AddDeletedTimeFilter(conditions, request);
  AddACLFilter(conditions, request);
  // Besides adding conditions, this step fills `ciEeStatusValues`, so it must run before the test
  // of that member below.
  CUrError err = AddFiltersFromDataQuery(conditions, request);
  // Leaving here, before anything is added to `filters`, keeps a half-filled group out of the
  // search.
  if (err.IsError()) return FXPUSH(err);
  AddFilterPathsFilter(conditions, request);
  AddAfilesFilter(conditions, request);
  AddPSeudoFilter(conditions, request);
  AddIsVisibleFilter(conditions, request);
  AddHiddenFilter(conditions, request);
  AddAdditionalFilters(conditions, request);
  AddFromToTimeFilter(conditions, request);
  LxMessageBase& filters = search.GetMessage(KWSearchReq::kFilters);
  filters.AddToList(SearchFilterSet::kFileFilter, conditions);

  // Paths need their own group because their operator comes from GetPathFiltersOperator, while the
  // conditions above use a fixed one. The group is added even when AddPathFilters leaves it empty,
  // as the filtered browse does.
  KWSearchGroup paths = MakeSearchGroup(2, GetPathFiltersOperator());
  AddPathFilters(paths, request);
  filters.AddToList(SearchFilterSet::kFileFilter, paths);

  if (!ciEeStatusValues.empty()) {
    // The status conditions are joined by operator 0 instead of the 2 used for the general
    // conditions, so they cannot share that group.
    KWSearchGroup status = MakeSearchGroup(2, 0);
    AddCIOrEEFilters(status);
    filters.AddToList(SearchFilterSet::kFileFilter, status);
  }
  return CUrError::Success();
}

// The first source that has something wins: the single view name, then the list of names, then the
// built-in views. Names from the request replace the built-in views and are not added to them.
CUrError KwSearchRequestPreparerForFSFind::AddViewIdFilter(KWSearchGroup& group,
                                                           BrowseRequest& request) {
  const LxMessageBase* config = request.FindMessage(BrowseRequest::kAdvConfig);
  const std::string viewName =
      config != nullptr ? config->GetString(BrowseAdvConfig::kViewName) : "";
  std::vector<std::string> views;
  if (!viewName.empty()) {
    views.push_back(viewName);
  } else if (config != nullptr && !config->GetTextList(BrowseAdvConfig::kViewNames).empty()) {
    views = config->GetTextList(BrowseAdvConfig::kViewNames);
  } else {
    views.push_back("default");
    // Troubleshooting mode matters only for the built-in views: it makes them "default",
    // "Troubleshooting", "SystemState". A request that names its views gets just those.
    if (IntOf(request.FindMessage(BrowseRequest::kAdvOptions),
              BrowseAdvOptions::kTroubleshootingMode) != 0) {
      views.push_back("Troubleshooting");
    }
    views.push_back("SystemState");
  }
  AddCondition(group, "IdxViewId", 0, std::move(views));
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::AddDeletedTimeFilter(KWSearchGroup& group,
                                                                BrowseRequest& request) {
  // When deleted items are to be shown, the condition is left out altogether.
  if (IsSetNonZero(request.FindMessage(BrowseRequest::kAdvOptions), BrowseAdvOptions::kShowDeleted))
    return CUrError::Success();
  // The end of the browse time range becomes the second value: an end of 1700000000 gives "0",
  // "1700000000". Without a time range the end reads as 0 and the condition is still added.
  const int64_t toTime = IntOf(request.FindMessage(BrowseRequest::kTimeRange), TimeRange::kToTime);
  AddCondition(group, "DATE_DELETED", 4, {"0", Time32(toTime)});
  return CUrError::Success();
}

// The same tokens are used twice, to match the read list and to rule out items through the deny
// list. A request whose ACL text is not set gets neither condition.
CUrError KwSearchRequestPreparerForFSFind::AddACLFilter(KWSearchGroup& group,
                                                        BrowseRequest& request) {
  const LxMessageBase* info =
      Find(request.FindMessage(BrowseRequest::kHeader), BrowseHeader::kReqInfo);
  if (info == nullptr || !info->isSet(BrowseReqInfo::kAclText)) return CUrError::Success();
  std::vector<std::string> tokens;
  for (const CUrString& token : CUrString(info->GetString(BrowseReqInfo::kAclText)).Tokenize(" "))
    tokens.emplace_back(token.c_str(), static_cast<size_t>(token.GetLength()));
  // `tokens` is copied here, not moved, because the deny condition below needs it again.
  AddCondition(group, "FILE_READACLS", 0, tokens);
  AddCondition(group, "FILE_DENYACLS", 4, tokens);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::AddFilterPathsFilter(KWSearchGroup& group,
                                                                BrowseRequest& request) {
  const size_t count = request.ListSize(BrowseRequest::kFilterPaths);
  // Returning early avoids a RECURSIVE_PATH condition without values.
  if (count == 0) return CUrError::Success();
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) {
    const std::string path =
        request.ListAt(BrowseRequest::kFilterPaths, i).GetString(BrowsePath::kPath);
    // Filter paths are brought into shape with the preparer's own delimiter before they are
    // compared with the index.
    paths.push_back(Utils::FixPath(path, delimiter));
  }
  // The paths are ones to leave out, hence operator 4, while the restore preparer selects by the
  // same field with operator 0.
  AddCondition(group, "RECURSIVE_PATH", 4, std::move(paths));
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::AddAfilesFilter(KWSearchGroup& group,
                                                           BrowseRequest& request) {
  // The archive file list sits three levels deep, in the filter set of the advanced configuration.
  // If any level is missing the count is 0 and no condition is added.
  const LxMessageBase* afiles = Find(FilterSet(request), BrowseFilterSet::kAfileFilter);
  const size_t count = afiles != nullptr ? afiles->ListSize(AfileFilter::kAfileEntries) : 0;
  if (count == 0) return CUrError::Success();
  std::vector<std::string> ids;
  for (size_t i = 0; i < count; ++i) {
    const int64_t id =
        afiles->ListAt(AfileFilter::kAfileEntries, i).GetInt64(AFileFilterEntry::kAfileId);
    ids.push_back(Time32(id));
  }
  AddCondition(group, "AFILEID", 0, std::move(ids));
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::AddPSeudoFilter(KWSearchGroup& group, BrowseRequest&) {
  // Operator 4 excludes: items whose IdxIsPseudo is "true" do not come back. The visibility,
  // deny-list and filter-path conditions use it the same way.
  AddCondition(group, "IdxIsPseudo", 4, {"true"});
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::AddIsVisibleFilter(KWSearchGroup& group,
                                                              BrowseRequest&) {
  // Written as an exclusion of "false", not as a demand for "true".
  AddCondition(group, "IS_VISIBLE", 4, {"false"});
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForFSFind::AddHiddenFilter(KWSearchGroup& group,
                                                           BrowseRequest& request) {
  const LxMessageBase* options = request.FindMessage(BrowseRequest::kAdvOptions);
  // Hidden items are filtered only on request, and both showing hidden items and troubleshooting
  // mode override that request. Without advanced options the first test fails and nothing is
  // added.
  if (IsSetNonZero(options, BrowseAdvOptions::kFilterHidden) &&
      IntOf(options, BrowseAdvOptions::kShowHidden) == 0 &&
      IntOf(options, BrowseAdvOptions::kTroubleshootingMode) == 0) {
    AddFilterFieldToSearchGroup("Hidden", "true", group, IRBooleanOperator{3});
  }
  return CUrError::Success();
}

// An empty step that a derived preparer can fill; SetFileFilters calls it after the hidden-item
// filter and before the time range.
CUrError KwSearchRequestPreparerForFSFind::AddAdditionalFilters(KWSearchGroup&, BrowseRequest&) {
  return CUrError::Success();
}

// The backup time limits the search only for cloud laptops, and only when the request has a time
// range and no job filter with a positive job id. The local tests come first, so the
// management-server helper is asked only when its answer matters.
CUrError KwSearchRequestPreparerForFSFind::AddFromToTimeFilter(KWSearchGroup& group,
                                                               BrowseRequest& request) {
  const LxMessageBase* range = request.FindMessage(BrowseRequest::kTimeRange);
  if (range == nullptr) return CUrError::Success();
  const LxMessageBase* jobFilter = Find(FilterSet(request), BrowseFilterSet::kJobFilter);
  // A job id of 0 or less counts as no job filter, and the time range may still apply.
  if (jobFilter != nullptr && jobFilter->isSet(JobFilter::kJobId) &&
      jobFilter->GetInt64(JobFilter::kJobId) > 0) {
    return CUrError::Success();
  }
  const LxMessageBase* indexDb = BrowseAccess::FindIndexDb(request);
  const std::string dbGroup = indexDb != nullptr ? indexDb->GetString(IndexDBInfo::kDbGroup) : "";
  // Starts as false, so a call that fails without setting it leaves the search without a time
  // condition.
  bool cloudLaptop = false;
  Utils::ZentraCallHelper::Instance(false)->IsCloudLaptop(dbGroup, cloudLaptop);
  if (!cloudLaptop) return CUrError::Success();
  AppendCondition(group, BackupTimeRangeCondition(*range));
  return CUrError::Success();
}

// The start of the range comes first and the end second, both as unsigned 32-bit numbers:
// 1700000000 to 1700086400 gives "1700000000", "1700086400".
DM2ContentIndexing::FieldValue BackupTimeRangeCondition(const LxMessageBase& timeRange) {
  return MakeCondition("BACKUPTIME", 2,
                       {Time32(timeRange.GetInt64(TimeRange::kFromTime)),
                        Time32(timeRange.GetInt64(TimeRange::kToTime))});
}

// Both fields are tested against the same values, those of criterion 101. SetFileFilters calls
// this only when there are some, so neither condition is empty.
CUrError KwSearchRequestPreparerForFSFind::AddCIOrEEFilters(KWSearchGroup& group) {
  AddCondition(group, "CI_STATUS", 0, ciEeStatusValues);
  AddCondition(group, "EE_STATUS", 0, ciEeStatusValues);
  return CUrError::Success();
}

}  // namespace I2
