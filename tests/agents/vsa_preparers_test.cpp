// The virtual-server preparers: the one group of conditions each makes of a
// browse request (machine, folder and parent of the paths, job, hidden
// items) and the search parameters, sort and paging that go with it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agents/kw_search_request_preparers_vsa.h"
#include "platform/base/ur_error.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/zentra_call_helper.h"
#include "search/search_request_view.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;
using testing::AddCriterion;
using testing::AddDataQuery;
using testing::AddPath;
using testing::Cond;
using testing::CondsOf;
using testing::FileGroups;
using testing::Groups;
using testing::Params;
using testing::SoleFileGroupConds;

// A list of pairs rather than a map, so that comparing two of them checks the order of the
// parameters too and would show a name given twice.
typedef std::vector<std::pair<std::string, std::string>> ParamList;

// kBrowse and kRootBrowse share one preparer class and differ only in a flag set by Make; the
// other two values each have a class of their own.
enum class Kind { kBrowse, kRootBrowse, kFind, kVersions };

// Compared as one string with the RESPONSE_FIELD_LIST parameter, so the order of the names and the
// commas between them count as much as the names themselves.
const char kResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,KWSTUB,DATA_TYPE,APPID,VM_UUID,VM_NAME,JOBID,CISTATE";

// The condition every case of kPathCases starts with, whatever the preparer and even when the
// request holds no path.
const Cond kState{"CISTATE", 4, {"3334"}};
// What a browse puts in place of a parent GUID when its path carries none. It depends on a path
// being there at all: a browse of an empty path has this condition, a browse without paths does
// not.
const Cond kTopLevel{"PARENT_GUID", 2, {"5"}};
// Expected right after the data query's own criterion, before the job and hidden-item conditions,
// although the test that uses it never asks for a data type.
const Cond kAnyType{"DATA_TYPE", 0, {"1", "4"}};

// A condition on a single value with operator 2, the form that the machine, folder, content and
// job conditions share.
Cond Equals(const std::string& field, const std::string& value) { return {field, 2, {value}}; }

// Makes the preparer under test and returns it through the find preparer's type, to which all
// three classes convert. The job information is passed on as a plain pointer: it stays the
// caller's, may be null, and has to outlive the use of the preparer.
std::unique_ptr<KwSearchRequestPreparerForFSFind> Make(Kind kind, SolrBrowseJobInfo* jobInfo) {
  switch (kind) {
    case Kind::kFind:
      return std::make_unique<KwSearchRequestPreparerForVSAFind>('\\', false, jobInfo);
    case Kind::kVersions:
      return std::make_unique<KwSearchRequestPreparerForVSAViewAllVersions>('\\', false, jobInfo);
    case Kind::kBrowse:
    // Both browse kinds leave the switch here and are made below, where the flag tells them apart.
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // new Kind.
    case Kind::kRootBrowse: break;
  }
  auto browse = std::make_unique<KwSearchRequestPreparerForVSABrowse>('\\', false, jobInfo);
  browse->SetIsRootBrowse(kind == Kind::kRootBrowse);
  return browse;
}

// Adds a path together with the GUID of its content. A browse takes that GUID as the parent:
// "\vm1\dir" with "g-7" gives PARENT_GUID "g-7", where the path alone would give the top level.
// View all versions looks up CONTENTID by it and leaves out the machine and folder conditions.
void AddPathWithGuid(BrowseRequest& request, const std::string& path, const std::string& guid) {
  LxMessageBase& entry = request.AddToList(BrowseRequest::kPaths);
  entry.SetString(databrowse::BrowsePath::kPath, path);
  entry.GetMessage(databrowse::BrowsePath::kPathGuid)
      .SetString(databrowse::PathGuid::kContentId, guid);
}

// Sets the job filter deep inside the request's advanced configuration. A job id of 0 or -1 adds
// no condition; 7 adds JOBID "7" after the path conditions.
void SetJobId(BrowseRequest& request, int64_t jobId) {
  request.GetMessage(BrowseRequest::kAdvConfig)
      .GetMessage(databrowse::BrowseAdvConfig::kFilterSet)
      .GetMessage(databrowse::BrowseFilterSet::kJobFilter)
      .SetInt64(databrowse::JobFilter::kJobId, jobId);
}

// Tests shape `request`, call Prepare and then look at `search`. Both are made anew for each test,
// as gtest builds one fixture object per test.
class VSAPreparersTest : public ::testing::Test {
 protected:
  // The call helper is a single instance shared by the whole test program, so it is reset before
  // and after each test to keep state from passing between tests in either direction.
  void SetUp() override { Utils::ZentraCallHelper::Instance()->Reset(); }
  void TearDown() override { Utils::ZentraCallHelper::Instance()->Reset(); }

  CUrError Prepare(Kind kind, SolrBrowseJobInfo* jobInfo = nullptr) {
    // Starts from an empty search each time, so that tests preparing in a loop don't see groups or
    // parameters of the round before. The request is left alone; a loop that needs a new one has
    // to clear it itself.
    search = KWSearchReq();
    // The preparer is a temporary that lives until the end of this statement, so what the tests
    // check afterwards is what it wrote into `search`.
    return Make(kind, jobInfo)->PrepareKWSearchRequest(search, request);
  }

  BrowseRequest request;
  KWSearchReq search;
};

// One browse request's paths (and, for some, its other parts) and the
// conditions that the preparer of `kind` makes of them.
struct PathCase {
  const char* name;
  Kind kind;
  // Run on an empty request just before the preparation; it adds the paths and whatever else the
  // case needs.
  std::function<void(BrowseRequest&)> shape;
  // The complete list in its expected order: a missing, additional or misplaced condition fails
  // the case.
  std::vector<Cond> conditions;
};

// The returned function keeps its own copy of the paths, because it is stored in kPathCases and
// runs long after the argument is gone. Paths({}) adds no path, while Paths({""}) adds one empty
// path, and a browse treats the two differently.
std::function<void(BrowseRequest&)> Paths(std::vector<std::string> paths) {
  return [paths](BrowseRequest& request) {
    for (const std::string& path : paths) AddPath(request, path);
  };
}

// Like Paths, it captures copies, since the strings made for the call end with the table entry's
// initialization.
std::function<void(BrowseRequest&)> PathWithGuid(const std::string& path,
                                                 const std::string& guid) {
  return [path, guid](BrowseRequest& request) { AddPathWithGuid(request, path, guid); };
}

// The path is the same for every job id, so the cases differ in nothing but the job condition at
// the end.
std::function<void(BrowseRequest&)> JobId(int64_t jobId) {
  return [jobId](BrowseRequest& request) {
    AddPath(request, "\\vm1");
    SetJobId(request, jobId);
  };
}

// The same path gives different folder conditions by preparer. For "\vm1\dir\f" a find asks CI_URL
// for "dir\f", view all versions for "\dir\f" with its leading separator, and a browse doesn't use
// the folder's name at all. Browse and find read the first path only, view all versions adds
// conditions for each. A "*" as the machine adds no VM_UUID condition. The entries copy kState and
// kTopLevel when the program starts, so those constants must stay defined above the table.
const PathCase kPathCases[] = {
    // Browse.
    {"root", Kind::kRootBrowse, Paths({"\\"}), {kState, kTopLevel}},
    {"root without a path", Kind::kRootBrowse, Paths({}), {kState}},
    {"no path", Kind::kBrowse, Paths({}), {kState}},
    {"a machine's top level", Kind::kBrowse, Paths({"\\vm1"}),
     {kState, Equals("VM_UUID", "vm1"), kTopLevel}},
    {"a folder by its GUID", Kind::kBrowse, PathWithGuid("\\vm1\\dir", "g-7"),
     {kState, Equals("VM_UUID", "vm1"), Equals("PARENT_GUID", "g-7")}},
    {"a machine's top level with its GUID", Kind::kBrowse, PathWithGuid("\\vm1", "g-1"),
     {kState, Equals("VM_UUID", "vm1"), Equals("PARENT_GUID", "g-1")}},
    {"doubled and trailing separators", Kind::kBrowse, Paths({"\\\\vm1\\\\dir\\"}),
     {kState, Equals("VM_UUID", "vm1"), kTopLevel}},
    {"only the first path", Kind::kBrowse, Paths({"\\vm1\\a", "\\vm2\\b"}),
     {kState, Equals("VM_UUID", "vm1"), kTopLevel}},
    {"empty path", Kind::kBrowse, Paths({""}), {kState, kTopLevel}},
    {"one-character path", Kind::kBrowse, Paths({"x"}), {kState, kTopLevel}},
    {"the root, not as root browse", Kind::kBrowse, Paths({"\\\\"}), {kState, kTopLevel}},
    // Browse: the job filter.
    {"job 0", Kind::kBrowse, JobId(0), {kState, Equals("VM_UUID", "vm1"), kTopLevel}},
    {"job -1", Kind::kBrowse, JobId(-1), {kState, Equals("VM_UUID", "vm1"), kTopLevel}},
    {"job 7", Kind::kBrowse, JobId(7),
     {kState, Equals("VM_UUID", "vm1"), kTopLevel, Equals("JOBID", "7")}},
    // Find: whole-tree patterns.
    {"whole tree \\", Kind::kFind, Paths({"\\"}), {kState}},
    {"whole tree empty", Kind::kFind, Paths({""}), {kState}},
    {"whole tree /", Kind::kFind, Paths({"/"}), {kState}},
    {"whole tree \\**\\*", Kind::kFind, Paths({"\\**\\*"}), {kState}},
    {"whole tree /**/*", Kind::kFind, Paths({"/**/*"}), {kState}},
    {"whole tree \\*\\*\\**\\*", Kind::kFind, Paths({"\\*\\*\\**\\*"}), {kState}},
    {"whole tree /*/*/**/*", Kind::kFind, Paths({"/*/*/**/*"}), {kState}},
    {"no find path", Kind::kFind, Paths({}), {kState}},
    // Find: the worked patterns.
    {"a machine at any depth", Kind::kFind, Paths({"\\vm1\\**\\*"}),
     {kState, Equals("VM_UUID", "vm1")}},
    {"a folder at any depth", Kind::kFind, Paths({"\\vm1\\dir\\sub\\**\\*"}),
     {kState, Equals("VM_UUID", "vm1"), Equals("CI_URL", "dir\\sub")}},
    {"a name pattern", Kind::kFind, Paths({"\\vm1\\*\\**\\name*\\**\\*"}),
     {kState, Equals("VM_UUID", "vm1"), Equals("CI_URL", "name*")}},
    {"a plain path", Kind::kFind, Paths({"\\vm1\\dir\\f"}),
     {kState, Equals("VM_UUID", "vm1"), Equals("CI_URL", "dir\\f")}},
    {"any machine", Kind::kFind, Paths({"\\*\\dir\\**\\*"}), {kState, Equals("CI_URL", "dir")}},
    {"A without B", Kind::kFind, Paths({"\\vm1\\*\\**\\name"}),
     {kState, Equals("VM_UUID", "vm1")}},
    {"B inside A", Kind::kFind, Paths({"\\vm1\\*\\**\\*x"}),
     {kState, Equals("VM_UUID", "vm1"), Equals("CI_URL", "*x")}},
    {"a slash leads", Kind::kFind, Paths({"/vm1\\dir"}),
     {kState, Equals("VM_UUID", "vm1"), Equals("CI_URL", "dir")}},
    {"only a machine", Kind::kFind, Paths({"vm1"}), {kState, Equals("VM_UUID", "vm1")}},
    {"doubled separator", Kind::kFind, Paths({"\\\\vm1\\dir"}),
     {kState, Equals("CI_URL", "vm1\\dir")}},
    {"only the first find path", Kind::kFind, Paths({"\\vm1\\**\\*", "\\vm2\\**\\*"}),
     {kState, Equals("VM_UUID", "vm1")}},
    // View all versions.
    {"versions path", Kind::kVersions, Paths({"\\vm1\\dir\\f\\|versions|3"}), {kState}},
    {"by GUID", Kind::kVersions, PathWithGuid("\\vm1\\dir\\f", "c-9"),
     {kState, Equals("CONTENTID", "c-9")}},
    {"by path", Kind::kVersions, Paths({"\\vm1\\dir\\f"}),
     {kState, Equals("VM_UUID", "vm1"), Equals("CI_URL", "\\dir\\f")}},
    {"every path", Kind::kVersions, Paths({"\\vm1\\a", "\\vm2\\b\\c"}),
     {kState, Equals("VM_UUID", "vm1"), Equals("CI_URL", "\\a"), Equals("VM_UUID", "vm2"),
      Equals("CI_URL", "\\b\\c")}},
    {"a machine alone", Kind::kVersions, Paths({"\\vm1"}), {kState}},
    {"no versions path text", Kind::kVersions, Paths({""}), {kState}},
    {"no machine", Kind::kVersions, Paths({"x\\f"}), {kState, Equals("CI_URL", "\\f")}},
};

// Each case starts from a new request, as paths left by the case before would come first and be
// the ones read. The trace names the failing case.
TEST_F(VSAPreparersTest, PathsBecomeMachineFolderAndParentConditions) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    c.shape(request);
    ASSERT_FALSE(Prepare(c.kind).IsError());
    EXPECT_EQ(SoleFileGroupConds(search), c.conditions);
  }
}

// The request asks for everything at once: a path, a data query criterion, a job, the hidden-item
// filter, and version filters in the job information. All but the version filters must end up as
// conditions of the one file group; the version filters must leave the custom filter empty.
TEST_F(VSAPreparersTest, OneGroupAndNoCommonOrVersionGroups) {
  SolrBrowseJobInfo jobInfo("browse-1", "grp", "db");
  AfileInfo afile;
  afile.afileId = 100;
  afile.offset = AfileInfo::kNoOffset;
  jobInfo.SetVersionFilters({afile});
  AddPath(request, "\\vm1");
  testing::Options(request).SetInt64(databrowse::BrowseAdvOptions::kFilterHidden, 1);
  SetJobId(request, 9);
  // Field number 26 comes out as EXT_NAME, with the operator 0 and the value "txt" carried over.
  AddCriterion(AddDataQuery(request), 26, 0, {"txt"});
  for (Kind kind : {Kind::kBrowse, Kind::kFind, Kind::kVersions}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ASSERT_FALSE(Prepare(kind, &jobInfo).IsError());
    EXPECT_EQ(search.GetInt64(KWSearchReq::kSiteMode), 6);
    const std::vector<const LxMessageBase*> groups = FileGroups(search);
    // An assertion rather than an expectation, because the lines below index the first group.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->GetInt64(KWSearchGroup::kGroupOperator), 2);
    EXPECT_EQ(groups[0]
                  ->FindMessage(KWSearchGroup::kFilter)
                  ->GetInt64(DM2ContentIndexing::KWSearchFilter::kFilterOperator),
              2);
    EXPECT_TRUE(Groups(search, SearchFilterSet::kCommonFilter).empty());
    EXPECT_TRUE(Groups(search, SearchFilterSet::kCustomFilter).empty());
    EXPECT_EQ(Groups(search, SearchFilterSet::kSecurityFilter).size(), 1u);
    // The data query's criteria follow the path conditions, then the job
    // and the hidden-item condition.
    const std::vector<Cond> conditions = CondsOf(*groups[0]);
    // Keeps the step back by four from the end within the list. The tail is compared instead of
    // the whole because the path conditions before it differ in number: "\vm1" gives a browse
    // three of them and view all versions just one.
    ASSERT_GE(conditions.size(), 4u);
    const std::vector<Cond> tail(conditions.end() - 4, conditions.end());
    EXPECT_EQ(tail, (std::vector<Cond>{{"EXT_NAME", 0, {"txt"}},
                                       kAnyType,
                                       Equals("JOBID", "9"),
                                       {"Hidden", 3, {"true"}}}));
  }
}

// Field number 999 has no conversion. The error must reach the caller, and the search must be left
// without a file group, although the path alone would have given conditions.
TEST_F(VSAPreparersTest, ADataQueryErrorEndsThePreparation) {
  AddPath(request, "\\vm1");
  AddCriterion(AddDataQuery(request), 999, 0, {"x"});
  const CUrError err = Prepare(Kind::kBrowse);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  // Looks for the text anywhere in the message, so wording around it may change without failing
  // the test.
  EXPECT_NE(FXErrorUtil::GetMessage(err).find("Failed to convert filter field 999"),
            std::string::npos);
  EXPECT_TRUE(FileGroups(search).empty());
}

// The navigation of the first data query, with or without its facet
// request, and the grouping of a root browse.
TEST_F(VSAPreparersTest, ParametersFollowTheDataQueryAndTheRoot) {
  // The parameters that several cases share. ENABLE_DEFAULTFACETS is spelled out in the cases
  // because its value varies: "on" for navigation without facets, "off" when the request brings
  // its own, "false" for view all versions.
  const std::pair<std::string, std::string> kHighlighting{"ENABLE_HIGHLIGHTING", "off"};
  const std::pair<std::string, std::string> kNoFolders{"ENABLE_FOLDERBROWSE", "off"};
  const std::pair<std::string, std::string> kMixed{"ENABLE_MIXEDVIEWSEARCH", "true"};
  const std::pair<std::string, std::string> kFields{"RESPONSE_FIELD_LIST", kResponseFields};
  struct Case {
    const char* name;
    Kind kind;
    // Whether the request gets a data query at all; if not, `navigation` and `facets` have no
    // effect on it.
    bool query;
    int64_t navigation;
    bool facets;
    ParamList params;
  } cases[] = {
      {"root browse", Kind::kRootBrowse, false, 0, false,
       {kHighlighting, {"ENABLE_NAVIGATION", "off"}, kNoFolders, kMixed,
        {"GROUP_RESULTS_BY", "VMUniqueIdentifier"}, {"GROUP_LIMIT", "1"}, kFields}},
      {"no data query", Kind::kBrowse, false, 0, false,
       {kHighlighting, {"ENABLE_NAVIGATION", "off"}, kNoFolders, kMixed, kFields}},
      {"navigation without facets", Kind::kBrowse, true, 1, false,
       {kHighlighting, {"ENABLE_NAVIGATION", "on"}, kNoFolders, {"ENABLE_DEFAULTFACETS", "on"},
        {"SHOW_FILES_ONLY", "true"}, kMixed, kFields}},
      {"navigation with facets", Kind::kFind, true, 1, true,
       {kHighlighting, {"ENABLE_NAVIGATION", "on"}, kNoFolders, {"ENABLE_DEFAULTFACETS", "off"},
        {"SHOW_FILES_ONLY", "true"}, kMixed, kFields}},
      {"facets without navigation", Kind::kBrowse, true, 0, true,
       {kHighlighting, {"ENABLE_NAVIGATION", "off"}, kNoFolders, kMixed, kFields}},
      {"view all versions", Kind::kVersions, true, 1, true,
       {kHighlighting, {"ENABLE_NAVIGATION", "off"}, kNoFolders, {"ENABLE_DEFAULTFACETS", "false"},
        {"ENABLE_ALL_VERSIONS", "true"}, kFields}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    // The root path is the same for all cases, so the grouping parameters expected of the root
    // browse come from its flag and not from the path: a plain browse of "\" has none.
    AddPath(request, "\\");
    databrowse::StatsRequest facets;
    // One empty facet is enough to make the message differ from an empty one, and the same object
    // serves below as the expected copy.
    facets.AddToList(databrowse::StatsRequest::kFacets);
    if (c.query) {
      AddDataQuery(request, 1);  // not a data query: never read
      LxMessageBase& query = AddDataQuery(request);
      query.SetInt64(databrowse::Query::kNavigationSwitch, c.navigation);
      if (c.facets) query.SetMessage(databrowse::Query::kStatsRequest, facets);
    }
    ASSERT_FALSE(Prepare(c.kind).IsError());
    EXPECT_EQ(Params(search), c.params);
    const LxMessageBase* copied = search.FindMessage(KWSearchReq::kStatsRequest);
    // The facet request is copied whenever the data query has one, even with navigation off and
    // for view all versions, whose parameters do not change with it.
    EXPECT_EQ(copied != nullptr, c.facets);
    if (copied != nullptr) {
      EXPECT_TRUE(copied->Equals(facets)) << copied->ToXml();
    }
  }
}

// One request serves both cases, so the differences come from the preparers. View all versions
// ignores the requested page size of 25 and sort field 0 for 100000 and MODIFIEDTIME; a browse
// keeps the 25 and turns field 0 into FILE_NAME_STRING.
TEST_F(VSAPreparersTest, SortAndPaging) {
  LxMessageBase& data =
      AddDataQuery(request).GetMessage(databrowse::Query::kDataParam);
  data.GetMessage(databrowse::DataParam::kPaging).SetInt64(databrowse::BrowsePaging::kPageSize, 25);
  data.GetMessage(databrowse::DataParam::kPaging).SetInt64(databrowse::BrowsePaging::kFirstItem, 50);
  LxMessageBase& sort = data.GetMessage(databrowse::DataParam::kSortParam);
  sort.GetIntList(databrowse::SortParam::kSortFields).push_back(0);
  sort.SetInt64(databrowse::SortParam::kSortDirection, 1);
  struct Case {
    Kind kind;
    const char* sortBy;
    int64_t pageSize;
  } cases[] = {
      {Kind::kVersions, "MODIFIEDTIME", 100000},
      {Kind::kBrowse, "FILE_NAME_STRING", 25},  // the find preparer's paging
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sortBy);
    ASSERT_FALSE(Prepare(c.kind).IsError());
    const LxMessageBase& info = search.GetMessage(KWSearchReq::kProcessingInfo);
    EXPECT_EQ(info.GetInt64(SearchProcessingInfo::kPageSize), c.pageSize);
    // Exactly one sort key is expected, and it has to be there before the next line reads entry 0.
    ASSERT_EQ(info.ListSize(SearchProcessingInfo::kSortFields), 1u);
    const LxMessageBase& key = info.ListAt(SearchProcessingInfo::kSortFields, 0);
    EXPECT_EQ(key.GetString(DM2ContentIndexing::PagingConfig::kSortBy), c.sortBy);
    // The request's direction 1 is expected as 0 in the search, for both preparers.
    EXPECT_EQ(key.GetInt64(DM2ContentIndexing::PagingConfig::kSortDirection), 0);
  }
}

}  // namespace
}  // namespace I2
