// The virtual-server browse preparer (the pipeline, the one group of
// conditions and the parameters all three preparers share) and the
// view-all-versions preparer.
#include <string>
#include <vector>

#include "agents/agent_preparer_steps.h"
#include "agents/kw_search_request_preparers_vsa.h"
#include "platform/files/path_utils.h"
#include "search/search_groups.h"

namespace I2 {

using databrowse::BrowsePath;
using databrowse::BrowseRequest;
using databrowse::PathGuid;
using databrowse::Query;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;

namespace {

// The fields the virtual-server result converter reads.
constexpr char kVsaResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,KWSTUB,DATA_TYPE,APPID,VM_UUID,VM_NAME,JOBID,CISTATE";

// Items in this state are never listed.
constexpr char kExcludedState[] = "3334";

// The parent of every machine's top-level items.
constexpr char kTopLevelParent[] = "5";

constexpr int64_t kEquals = 2;

// An empty result means that the path carries no GUID; both callers test for it and fall back to
// something else.
std::string PathGuidOf(const LxMessageBase& path) {
  const LxMessageBase* guid = path.FindMessage(BrowsePath::kPathGuid);
  return guid != nullptr ? guid->GetString(PathGuid::kContentId) : "";
}

void AddEquals(KWSearchGroup& group, const char* field, const std::string& value) {
  AppendCondition(group, MakeCondition(field, kEquals, {value}));
}

// The machine id of a fixed path: from position 1 up to the next delimiter.
std::string MachineIdOf(const std::string& fixedPath, char delimiter) {
  // For \vm1\docs the next delimiter is at 4, so 3 characters from position 1 give vm1. For \vm1
  // nothing is found, the count becomes huge and substr stops at the end of the text, again giving
  // vm1. A lone delimiter gives an empty id.
  if (fixedPath.size() <= 1) return "";
  return fixedPath.substr(1, fixedPath.find(delimiter, 1) - 1);
}

}  // namespace

// ---- Browse -------------------------------------------------------------------------

CUrError KwSearchRequestPreparerForVSABrowse::PrepareKWSearchRequest(KWSearchReq& search,
                                                                     BrowseRequest& request) {
  // The preparer passes itself to the shared pipeline, so that the steps a derived preparer
  // overrides take effect there.
  CUrError err = PrepareAgentSearch(*this, search, request);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForVSABrowse::SetFileFilters(KWSearchReq& search,
                                                             BrowseRequest& request) {
  // All conditions go into this one group, which is added to the search only at the end. If the
  // data query conditions fail, the search gets no file filter from here.
  KWSearchGroup conditions = MakeSearchGroup(2, 2);
  AddDeletedTimeFilter(conditions, request);
  AddPathFilters(conditions, request);
  CUrError err = AddDataQueryConditions(*this, conditions, search, request);
  if (err.IsError()) return FXPUSH(err);
  const int64_t jobId = JobIdOf(request);
  // A job id of zero or less stands for no job and adds no condition.
  if (jobId > 0) AddEquals(conditions, "JOBID", std::to_string(jobId));
  AddHiddenFilter(conditions, request);
  search.GetMessage(KWSearchReq::kFilters).AddToList(SearchFilterSet::kFileFilter, conditions);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForVSABrowse::AddDeletedTimeFilter(KWSearchGroup& group,
                                                                   BrowseRequest&) {
  // Despite the method's name no time is read: operator 4 excludes the one state, whatever the
  // request says.
  AppendCondition(group, MakeCondition("CISTATE", 4, {kExcludedState}));
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForVSABrowse::AddPathFilters(KWSearchGroup& group,
                                                             BrowseRequest& request) {
  if (request.ListSize(BrowseRequest::kPaths) == 0) return CUrError::Success();
  // A root browse names no machine, so it matches the top-level items of all of them;
  // SetSearchParameters then groups the results to one per machine.
  if (isRootBrowse) {
    AddEquals(group, "PARENT_GUID", kTopLevelParent);
    return CUrError::Success();
  }
  // Only the first path is browsed; further ones are ignored.
  const LxMessageBase& path = request.ListAt(BrowseRequest::kPaths, 0);
  const std::string machine =
      MachineIdOf(Utils::FixPath(path.GetString(BrowsePath::kPath), delimiter), delimiter);
  if (!machine.empty()) AddEquals(group, "VM_UUID", machine);
  const std::string guid = PathGuidOf(path);
  // The folder is chosen by its GUID, not by the path text, which only supplies the machine. Path
  // \vm1 without a GUID gives VM_UUID vm1 and PARENT_GUID 5, the top level of that machine.
  AddEquals(group, "PARENT_GUID", guid.empty() ? kTopLevelParent : guid);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForVSABrowse::SetSearchParameters(SearchProcessingInfo& info,
                                                                  BrowseRequest& request) {
  // Only the first data query decides about navigation and facets; without one both stay off.
  const Query* query = FirstDataQuery(request);
  const bool navigation = query != nullptr && query->GetInt64(Query::kNavigationSwitch) != 0;
  const bool facets = query != nullptr && query->FindMessage(Query::kStatsRequest) != nullptr;
  AddSearchParam(info, "ENABLE_HIGHLIGHTING", "off");
  AddSearchParam(info, "ENABLE_NAVIGATION", navigation ? "on" : "off");
  AddSearchParam(info, "ENABLE_FOLDERBROWSE", "off");
  // The default facets are wanted only if the query brings no facet request of its own. With
  // navigation off neither parameter is sent.
  if (navigation) {
    AddSearchParam(info, "ENABLE_DEFAULTFACETS", facets ? "off" : "on");
    AddSearchParam(info, "SHOW_FILES_ONLY", "true");
  }
  AddSearchParam(info, "ENABLE_MIXEDVIEWSEARCH", "true");
  if (isRootBrowse) {
    // One result per virtual machine.
    AddSearchParam(info, "GROUP_RESULTS_BY", "VMUniqueIdentifier");
    AddSearchParam(info, "GROUP_LIMIT", "1");
  }
  AddSearchParam(info, "RESPONSE_FIELD_LIST", kVsaResponseFields);
  return CUrError::Success();
}

// ---- View all versions ----------------------------------------------------------------

CUrError KwSearchRequestPreparerForVSAViewAllVersions::SetSearchParameters(
    SearchProcessingInfo& info, BrowseRequest&) {
  // The browse version is not called, so its navigation and grouping parameters are not set here.
  AddAllVersionsParams(info, kVsaResponseFields);
  return CUrError::Success();
}

CUrError KwSearchRequestPreparerForVSAViewAllVersions::AddSortCriterias(SearchProcessingInfo& info,
                                                                        std::vector<Query>&) {
  // The query list is ignored: sort and paging from the request play no part.
  AddAllVersionsPaging(info);
  return CUrError::Success();
}

// Versions paths are left to the operation, which reads their numbers.
CUrError KwSearchRequestPreparerForVSAViewAllVersions::AddPathFilters(KWSearchGroup& group,
                                                                      BrowseRequest& request) {
  // Unlike the browse, this goes through all paths, and each adds its own conditions to the same
  // group.
  const size_t count = request.ListSize(BrowseRequest::kPaths);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& path = request.ListAt(BrowseRequest::kPaths, i);
    const std::string guid = PathGuidOf(path);
    if (!guid.empty()) {
      // A GUID identifies the item by itself, so the path text is not looked at any further.
      AddEquals(group, "CONTENTID", guid);
      continue;
    }
    const std::string fixed = Utils::FixPath(path.GetString(BrowsePath::kPath), delimiter);
    if (isVersionsPath(fixed.c_str(), nullptr)) continue;
    // The search starts at 1 to step over the leading delimiter. A path such as \vm1 has no second
    // one, names a machine but no item, and is skipped.
    const size_t end = fixed.find(delimiter, 1);
    if (end == std::string::npos) continue;
    const std::string machine = MachineIdOf(fixed, delimiter);
    if (!machine.empty()) AddEquals(group, "VM_UUID", machine);
    // The rest keeps its leading delimiter: \vm1\docs\a.txt gives VM_UUID vm1 and CI_URL
    // \docs\a.txt.
    AddEquals(group, "CI_URL", fixed.substr(end));
  }
  return CUrError::Success();
}

}  // namespace I2
