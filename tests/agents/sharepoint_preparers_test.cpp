// The SharePoint preparers' search requests: versions and object types,
// the time-and-job group, field names, GUID paths, view all versions,
// routing keys, restore paths and the parent walk's graph search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent_search_view.h"
#include "agents/kw_search_request_preparers_sharepoint.h"
#include "platform/files/path_utils.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseRequest;
using DM2ContentIndexing::FieldValue;
using DM2ContentIndexing::KWGraphSearchGroup;
using DM2ContentIndexing::KWSearchFilter;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;
using testing::AddCriterion;
using testing::AddDataQuery;
using testing::AddPath;
using testing::Cond;
using testing::Conditions;
using testing::CondsOf;
using testing::FileGroupConds;
using testing::CondNamed;
using testing::GraphGroups;
using testing::InfoField;
using testing::ParamList;
using testing::ParamOf;
using testing::PathConds;
using testing::Params;
using testing::SortKeys;
using testing::SortKeysOf;

// Means that a case does not set the field at all, which the tests keep apart from setting it to
// 0.
constexpr int64_t kUnset = -1;

// Picks the preparer class that the fixture's Make builds, so one table can run the same request
// through several preparers.
enum class Kind { kFind, kBrowse, kViewAllVersions, kRestore, kFetchParent };

// The response fields expected of find and browse, ending in both the object and the parent GUID.
// The list is compared as one string, so the order of the names matters as much as their presence.
const char kListA[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,IdxMetaData,JOBID,CISTATE,"
    "DATE_DELETED,IdxFlags,KW_OBJECT_GUID,PARENT_GUID";
// The list for view all versions: the same start as kListA, but Version replaces the two GUIDs at
// the end.
const char kListB[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,IdxMetaData,JOBID,CISTATE,"
    "DATE_DELETED,IdxFlags,Version";
// The list for restore and the parent walk. It leaves out IdxMetaData and the parent GUID but
// keeps the object GUID, which is also the first sort key of both searches.
const char kListC[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,JOBID,CISTATE,DATE_DELETED,IdxFlags,"
    "KW_OBJECT_GUID";

// Expected of a find without the all-versions option, and of a browse with or without it. The
// middle number is the field operator, as in the other Cond values.
const Cond kLatestOnly{"IsLatestVersion", 4, {"false"}};
// Expected of find only; browse, view all versions and restore must not carry it.
const Cond kObjectTypes{"ObjectType", 4, {"0", "1", "3000", "3001"}};
// Shared by restore and the parent walk. A Cond holds field, operator and values but not the value
// flag, so the restore test checks that flag separately through OffsetFlag.
const Cond kArchiveOffsets{"AFILEOFFSET", 0, {"0", "*"}};

// The parameters that open the list of each preparer whose whole list is compared. The comparison
// keeps order, so a new switch must be added here at the place where the preparers send it.
ParamList Switches() {
  return {{"ENABLE_HIGHLIGHTING", "off"},
          {"ENABLE_NAVIGATION", "off"},
          {"ENABLE_FOLDERBROWSE", "off"},
          {"ENABLE_DEFAULTFACETS", "false"},
          {"ENABLE_ALL_VERSIONS", "true"}};
}

// Takes the first list by value, so the shared base list stays as it was, and appends the rest in
// order. Routed find parameters, for example, are the find parameters with one more pair at the
// end.
ParamList With(ParamList params, const ParamList& more) {
  params.insert(params.end(), more.begin(), more.end());
  return params;
}

// Restore and the parent walk send the same list: no COLLAPSE_SORT, and no routing key even when
// the request has one.
const ParamList kRestoreParams =
    With(Switches(), {{"COLLAPSE_FIELD", "KW_TURBO_GUID"}, {"RESPONSE_FIELD_LIST", kListC}});

// The integer flag of the group's "AFILEOFFSET" condition; -1 without one.
int64_t OffsetFlag(const LxMessageBase& group) {
  // The group passed in must have a filter, because the result of the lookup is dereferenced
  // directly.
  const LxMessageBase& filter = *group.FindMessage(KWSearchGroup::kFilter);
  for (size_t i = 0; i < filter.ListSize(KWSearchFilter::kFieldValues); ++i) {
    const LxMessageBase& value = filter.ListAt(KWSearchFilter::kFieldValues, i);
    // The first condition on the field decides; a later one on the same field would not be looked
    // at.
    if (value.GetString(FieldValue::kField) == "AFILEOFFSET")
      return value.GetInt64(FieldValue::kFieldValueFlag);
  }
  return -1;
}

// Holds the request and job info that the preparers work on. GoogleTest builds a new fixture for
// each test, but the cases looped over inside one test share it, so those loops replace the
// request themselves at the start of each round.
class SharePointPreparersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper is a single instance for the whole process, so it is reset before and after each
    // test to keep state from passing between them.
    Utils::ZentraCallHelper::Instance()->Reset();
    // This group is lost when a test assigns a fresh BrowseRequest. Tests that depend on it after
    // that must set it again.
    testing::SetDbGroup(request, "grp");
  }
  void TearDown() override { Utils::ZentraCallHelper::Instance()->Reset(); }

  // All five classes convert to the file-system find preparer, so one return type serves every
  // kind. Each preparer is given the address of the fixture's job info and must not outlive the
  // fixture.
  std::unique_ptr<KwSearchRequestPreparerForFSFind> Make(Kind kind) {
    switch (kind) {
      case Kind::kFind:
        return std::make_unique<KwSearchRequestPreparerForSharePointFind>('\\', false, &jobInfo);
      case Kind::kBrowse:
        return std::make_unique<KwSearchRequestPreparerForSharePointBrowse>('\\', false, &jobInfo);
      case Kind::kViewAllVersions:
        return std::make_unique<KwSearchRequestPreparerForSharePointViewAllVersions>('\\', false,
                                                                                    &jobInfo);
      case Kind::kRestore:
        return std::make_unique<KwSearchRequestPreparerForSharePointRestore>('\\', false,
                                                                            &jobInfo);
      case Kind::kFetchParent:
        return std::make_unique<KwSearchRequestPreparerForSharePointFetchParentGUID>('\\', false,
                                                                                    &jobInfo);
    }
    // Not reached for the five named kinds. It gives the function a return value on the path after
    // the switch.
    return nullptr;
  }
  // Uses a temporary preparer that is gone once the search is filled in. An error is reported but
  // does not stop the test, so the caller still gets whatever was prepared. Tests that expect an
  // error, or that question the preparer afterwards, call Make themselves.
  KWSearchReq Prepare(Kind kind) {
    KWSearchReq search;
    EXPECT_FALSE(Make(kind)->PrepareKWSearchRequest(search, request).IsError());
    return search;
  }
  // Leaves the field out for kUnset, so the tables can cover a missing path type as well as type
  // 0.
  void SetPathType(int64_t type) {
    if (type != kUnset) request.SetInt64(BrowseRequest::kPathGuidType, type);
  }

  BrowseRequest request;
  SolrBrowseJobInfo jobInfo{"browse-1", "grp", "db"};
};

// The option does two things in a find: it drops the latest-version condition and collapses on
// KW_TURBO_GUID instead of KW_OBJECT_GUID. In a browse it changes only the collapse field, so
// older versions stay excluded there. Any positive value works, as the case with 5 shows.
TEST_F(SharePointPreparersTest, OlderVersionsAndObjectTypesByAllVersionsOption) {
  const struct {
    const char* name;
    Kind kind;
    int64_t allVersions;  // kUnset: the option is not set
    bool latestOnly;
    bool objectTypes;
    const char* collapse;
  } cases[] = {
      {"find", Kind::kFind, kUnset, true, true, "KW_OBJECT_GUID"},
      {"find, option 0", Kind::kFind, 0, true, true, "KW_OBJECT_GUID"},
      {"find, all versions", Kind::kFind, 1, false, true, "KW_TURBO_GUID"},
      {"find, any non-zero", Kind::kFind, 5, false, true, "KW_TURBO_GUID"},
      {"browse", Kind::kBrowse, kUnset, true, false, "KW_OBJECT_GUID"},
      {"browse, all versions", Kind::kBrowse, 1, true, false, "KW_TURBO_GUID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the option set by the previous case; without this, a case that leaves the option unset
    // would inherit it.
    request = BrowseRequest();
    if (c.allVersions != kUnset)
      testing::Options(request).SetInt64(BrowseAdvOptions::kAllVersions, c.allVersions);
    // The preparer is kept in a variable because AllVersions() is asked after the preparation, on
    // the same object.
    auto preparer = Make(c.kind);
    KWSearchReq search;
    ASSERT_FALSE(preparer->PrepareKWSearchRequest(search, request).IsError());
    // Make returns the file-system base type, so the cast is needed to reach AllVersions(). It is
    // unchecked, so only kinds derived from the SharePoint find class may be added to this table.
    // Both kUnset (-1) and 0 give false on the expected side.
    EXPECT_EQ(static_cast<KwSearchRequestPreparerForSharePointFind&>(*preparer).AllVersions(),
              c.allVersions > 0);
    const std::vector<Cond> conds = Conditions(search);
    // An empty Cond is the expected value for a condition that must be absent.
    EXPECT_EQ(CondNamed(conds, "IsLatestVersion"), c.latestOnly ? kLatestOnly : Cond());
    EXPECT_EQ(CondNamed(conds, "ObjectType"), c.objectTypes ? kObjectTypes : Cond());
    EXPECT_EQ(ParamOf(search, "COLLAPSE_FIELD"), c.collapse);
    EXPECT_EQ(ParamOf(search, "COLLAPSE_SORT"), "BACKUPTIME desc");
  }
}

// The time range decides whether the group exists at all: without one, job 42 and the hidden
// filter produce nothing here. Within the group a job counts only when positive, so 0 and -3 add
// no JOBID. Bounds keep their low 32 bits: 4294967297 is 2^32 + 1 and becomes 1.
TEST_F(SharePointPreparersTest, TimeRangeAndJobMakeAGroupAfterThePipelines) {
  const struct {
    const char* name;
    bool range;
    int64_t from, to;
    int64_t jobId;  // kUnset: no job filter
    bool hidden;    // the request filters hidden items
    std::vector<Cond> group;
  } cases[] = {
      {"no time range", false, 0, 0, 42, true, {}},
      {"100 to 200", true, 100, 200, kUnset, false, {{"BACKUPTIME", 2, {"100", "200"}}}},
      {"bounds cut to 32 bits", true, 4294967297LL, 200, kUnset, false,
       {{"BACKUPTIME", 2, {"1", "200"}}}},
      {"job 0", true, 100, 200, 0, false, {{"BACKUPTIME", 2, {"100", "200"}}}},
      {"negative job", true, 100, 200, -3, false, {{"BACKUPTIME", 2, {"100", "200"}}}},
      {"job 42", true, 100, 200, 42, false,
       {{"BACKUPTIME", 2, {"100", "200"}}, {"JOBID", 2, {"42"}}}},
      {"hidden items filtered", true, 100, 200, 42, true,
       {{"BACKUPTIME", 2, {"100", "200"}}, {"JOBID", 2, {"42"}}, {"Hidden", 3, {"true"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    // The path makes sure that the second group exists, so the time-and-job group is always looked
    // for at index 2.
    AddPath(request, "\\site");
    if (c.range) testing::SetTimeRange(request, c.from, c.to);
    if (c.jobId != kUnset) {
      request.GetMessage(BrowseRequest::kAdvConfig)
          .GetMessage(databrowse::BrowseAdvConfig::kFilterSet)
          .GetMessage(databrowse::BrowseFilterSet::kJobFilter)
          .SetInt64(databrowse::JobFilter::kJobId, c.jobId);
    }
    if (c.hidden) testing::Options(request).SetInt64(BrowseAdvOptions::kFilterHidden, 1);
    const KWSearchReq search = Prepare(Kind::kFind);
    const auto groups = testing::FileGroups(search);
    // An empty expectation means that the group is missing, not present without conditions, hence
    // the check on the count.
    if (c.group.empty()) {
      EXPECT_EQ(groups.size(), 2u) << "conditions and paths only";
      continue;
    }
    // Must stop the test on failure, since the lines below index the third group.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(CondsOf(*groups[2]), c.group);
    EXPECT_EQ(groups[2]->GetInt64(KWSearchGroup::kGroupOperator), 2);
    EXPECT_EQ(groups[2]->FindMessage(KWSearchGroup::kFilter)->GetInt64(
                  KWSearchFilter::kFilterOperator),
              2);
  }
}

// Criteria and sort fields are named by separate rules. Field 144 is SPWebGUID as a criterion but
// fails with 1001 as a sort field, while 54 has a SharePoint name in both, with "_sort" added for
// sorting. Field 0 comes from the file-system names in both uses.
TEST_F(SharePointPreparersTest, CriterionAndSortFieldNames) {
  const struct {
    const char* name;
    bool sort;  // a sort field, else a criterion
    int64_t field;
    const char* expected;  // null: the preparation fails
    int errorNumber;
  } cases[] = {
      {"criterion 54", false, 54, "SPTitle", 0},
      {"criterion 144", false, 144, "SPWebGUID", 0},
      {"criterion from the file-system table", false, 0, "FILE_NAME", 0},
      {"criterion no table names", false, 999, nullptr, 22},
      {"sort 54", true, 54, "SPTitle_sort", 0},
      {"sort 144 follows the file-system table", true, 144, nullptr, 1001},
      {"sort from the file-system table", true, 0, "FILE_NAME_STRING", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    LxMessageBase& query = AddDataQuery(request);
    if (c.sort) {
      query.GetMessage(databrowse::Query::kDataParam)
          .GetMessage(databrowse::DataParam::kSortParam)
          .GetIntList(databrowse::SortParam::kSortFields) = {c.field};
    } else {
      AddCriterion(query, c.field, 0, {"x"});
    }
    KWSearchReq search;
    // Calls Make directly because Prepare reports any error as a test failure, and two of these
    // cases expect one.
    const CUrError err = Make(Kind::kFind)->PrepareKWSearchRequest(search, request);
    // A failed preparation is judged by its error number alone; the partly filled search is not
    // examined.
    if (c.expected == nullptr) {
      EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errorNumber);
      continue;
    }
    ASSERT_FALSE(err.IsError());
    if (c.sort) {
      // Guards the index on the next line and shows that no further sort key is added.
      ASSERT_EQ(SortKeysOf(search).size(), 1u);
      EXPECT_EQ(SortKeysOf(search)[0].first, c.expected);
    } else {
      const std::vector<Cond> conds = Conditions(search);
      EXPECT_EQ(CondNamed(conds, c.expected), (Cond{c.expected, 0, {"x"}}));
      EXPECT_EQ(CondNamed(conds, "DATA_TYPE"), (Cond{"DATA_TYPE", 0, {"1", "4"}}))
          << "the default types follow";
    }
  }
}

// With type 1 the paths are taken as GUIDs exactly as given, even the empty one and those with
// separators. With any other type a find cleans them: "\f1" becomes "f1", "" disappears and "\f2\"
// becomes "f2". A browse uses only the first path, as the parent whose children are wanted, and a
// version listing uses them all; both make no path condition without type 1.
TEST_F(SharePointPreparersTest, PathTypeOneMakesThePathsGuids) {
  // A leading separator, an empty string and a trailing separator: the three shapes that show
  // whether a path was cleaned or passed on untouched.
  const std::vector<std::string> all = {"\\f1", "", "\\f2\\"};
  const struct {
    const char* name;
    Kind kind;
    int64_t pathType;
    std::vector<Cond> paths;
  } cases[] = {
      {"find, GUIDs as they stand", Kind::kFind, 1, {{"KW_OBJECT_GUID", 0, all}}},
      {"find, type 0", Kind::kFind, 0, {{"RECURSIVE_PATH", 0, {"f1", "f2"}}}},
      {"find, unset", Kind::kFind, kUnset, {{"RECURSIVE_PATH", 0, {"f1", "f2"}}}},
      {"browse, the first folder's children", Kind::kBrowse, 1, {{"PARENT_GUID", 2, {"\\f1"}}}},
      {"browse, type 0", Kind::kBrowse, 0, {}},
      {"browse, unset", Kind::kBrowse, kUnset, {}},
      {"versions, every path", Kind::kViewAllVersions, 1, {{"KW_OBJECT_GUID", 0, all}}},
      {"versions, type 0", Kind::kViewAllVersions, 0, {}},
      {"versions, unset", Kind::kViewAllVersions, kUnset, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    // The fresh request has lost the group from SetUp, so it is set again before the paths are
    // added.
    testing::SetDbGroup(request, "grp");
    for (const std::string& path : all) AddPath(request, path);
    SetPathType(c.pathType);
    EXPECT_EQ(PathConds(Prepare(c.kind)), c.paths);
  }
  // Without paths a browse or version listing names nothing, whatever the type.
  request = BrowseRequest();
  // Type 1 is the only type that gives these two kinds a path condition, so it is the one worth
  // trying with an empty path list.
  SetPathType(1);
  EXPECT_TRUE(PathConds(Prepare(Kind::kBrowse)).empty());
  EXPECT_TRUE(PathConds(Prepare(Kind::kViewAllVersions)).empty());

  // Found by object: the paths' object GUIDs, not combined with the group.
  request = BrowseRequest();
  // The expected GUID is computed from the clean lower-case path "\site\doc", while the request
  // carries "\Site\\Doc\". The doubled and trailing separators and the letter case must therefore
  // make no difference to the result.
  testing::SetDbGroup(request, "grp");
  AddPath(request, "\\Site\\\\Doc\\");
  testing::Options(request).SetInt64(BrowseAdvOptions::kBrowseByObjectGuid, 1);
  std::string objectGuid;
  ASSERT_FALSE(GetObjectGuid("\\site\\doc", true, '\\', objectGuid).IsError());
  EXPECT_EQ(PathConds(Prepare(Kind::kFind)),
            (std::vector<Cond>{{"KW_OBJECT_GUID", 0, {objectGuid}}}));
}

// The request is loaded with things that this listing must not pass on: a file name criterion, a
// page size of 50 and a routing key. The listing takes its own page size of 100000 and its own
// sort, and collapses on Version so that different versions stay apart.
TEST_F(SharePointPreparersTest, ViewAllVersionsListsEveryVersionInOnePage) {
  SetPathType(1);
  AddPath(request, "g1");
  AddPath(request, "g2");
  LxMessageBase& query = AddDataQuery(request);
  AddCriterion(query, 0, 0, {"report.docx"});
  LxMessageBase& paging = query.GetMessage(databrowse::Query::kDataParam)
                              .GetMessage(databrowse::DataParam::kPaging);
  paging.SetInt64(databrowse::BrowsePaging::kPageSize, 50);
  testing::SetToTime(request, 1700);
  testing::SetRoutingKey(request, "rk");

  const KWSearchReq search = Prepare(Kind::kViewAllVersions);
  const std::vector<Cond> conds = Conditions(search);
  // FILE_NAME would come from the request's criterion (field 0). The others are conditions that
  // other preparers or the default rules add.
  for (const char* absent : {"FILE_NAME", "DATA_TYPE", "DATE_DELETED", "IsLatestVersion",
                             "ObjectType", "AFILEOFFSET"}) {
    EXPECT_EQ(CondNamed(conds, absent), Cond()) << absent;
  }
  EXPECT_EQ(PathConds(search), (std::vector<Cond>{{"KW_OBJECT_GUID", 0, {"g1", "g2"}}}));
  EXPECT_EQ(SortKeysOf(search), (SortKeys{{"MODIFIEDTIME", 0}}));
  EXPECT_EQ(InfoField(search, SearchProcessingInfo::kPageSize), 100000);
  // The whole list is compared, so a routing key or any other extra parameter fails here.
  EXPECT_EQ(Params(search),
            With(Switches(), {{"COLLAPSE_FIELD", "Version"},
                              {"COLLAPSE_SORT", "BACKUPTIME desc"},
                              {"RESPONSE_FIELD_LIST", kListB}}));
}

// The key goes last, after the field list, and is left out entirely when the request has none. For
// restore and the parent walk the request does carry a key, which shows that it is ignored and not
// just missing.
TEST_F(SharePointPreparersTest, OnlyFindAndBrowseSendTheRequestsRoutingKey) {
  // These values hold for a request without the all-versions option; with it, COLLAPSE_FIELD would
  // be KW_TURBO_GUID.
  const ParamList findParams = With(Switches(), {{"COLLAPSE_FIELD", "KW_OBJECT_GUID"},
                                                 {"COLLAPSE_SORT", "BACKUPTIME desc"},
                                                 {"RESPONSE_FIELD_LIST", kListA}});
  const ParamList routed = With(findParams, {{"INDEX_ROUTING_KEY", "rk"}});
  const struct {
    const char* name;
    Kind kind;
    bool key;
    ParamList params;
  } cases[] = {
      {"find, key set", Kind::kFind, true, routed},
      {"find, no key", Kind::kFind, false, findParams},
      {"browse, key set", Kind::kBrowse, true, routed},
      {"restore, key set", Kind::kRestore, true, kRestoreParams},
      {"parent walk, key set", Kind::kFetchParent, true, kRestoreParams},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    if (c.key) testing::SetRoutingKey(request, "rk");
    EXPECT_EQ(Params(Prepare(c.kind)), c.params);
  }
}

// A trailing "\**\*" is cut off, so "\f1\**\*" becomes "f1", and separators are cleaned, so
// "\a\\b\" becomes "a\b". Paths that leave nothing, such as the root, a bare wildcard or an empty
// string, add no value. If no path is left, there is no path condition and the search is not
// narrowed by path.
TEST_F(SharePointPreparersTest, RestoreTakesEverythingWithAnOffsetBelowItsPaths) {
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::vector<Cond> pathConds;
  } cases[] = {
      {"folder and everything below", {"\\f1\\**\\*"}, {{"RECURSIVE_PATH", 0, {"f1"}}}},
      {"the root", {"\\"}, {}},
      {"wildcards only", {"\\**\\*", "/**/*", ""}, {}},
      {"fixed paths, root left out", {"\\a\\\\b\\", "\\"}, {{"RECURSIVE_PATH", 0, {"a\\b"}}}},
      {"several folders", {"\\a", "\\c\\**\\*"}, {{"RECURSIVE_PATH", 0, {"a", "c"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    for (const std::string& path : c.paths) AddPath(request, path);
    const KWSearchReq search = Prepare(Kind::kRestore);
    EXPECT_EQ(PathConds(search), c.pathConds);

    // Without a time range the first group holds the general conditions. In the parent walk a time
    // range would put its own group in this place.
    const LxMessageBase& group = *testing::FileGroups(search)[0];
    const std::vector<Cond> conds = CondsOf(group);
    EXPECT_EQ(CondNamed(conds, "AFILEOFFSET"), kArchiveOffsets);
    EXPECT_EQ(OffsetFlag(group), 1);
    EXPECT_EQ(CondNamed(conds, "IsLatestVersion"), Cond()) << "every version";
    EXPECT_EQ(CondNamed(conds, "ObjectType"), Cond());
    EXPECT_EQ(ParamOf(search, "COLLAPSE_SORT"), "<none>");
    EXPECT_EQ(Params(search), kRestoreParams);
    EXPECT_EQ(SortKeysOf(search), (SortKeys{{"KW_OBJECT_GUID", 1}, {"BACKUPTIME", 1}}));
    // -1 is the result expected for an unset page size.
    EXPECT_EQ(InfoField(search, SearchProcessingInfo::kPageSize), -1) << "no paging";
  }
}

// The graph search starts at the items the paths name and links KW_OBJECT_GUID to PARENT_GUID,
// with a traversal filter that admits folders only. Start paths keep their leading separator,
// "\f1", where the restore search uses "f1". Each start path becomes a condition of its own, not
// one more value in a shared condition.
TEST_F(SharePointPreparersTest, TheParentWalkClimbsFromTheRestoreItemsThroughFolders) {
  const struct {
    const char* name;
    std::vector<std::string> paths;
    bool range;
    std::vector<Cond> start;
  } cases[] = {
      {"a folder and below", {"\\f1\\**\\*"}, false, {{"CI_URL", 0, {"\\f1"}}}},
      {"the root: an empty start group", {"\\"}, false, {}},
      {"fixed paths; empty and wildcard paths left out",
       {"\\a\\\\b\\", "", "\\**\\*", "\\c\\**\\*"},
       true,
       {{"CI_URL", 0, {"\\a\\b"}}, {"CI_URL", 0, {"\\c"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    testing::SetDbGroup(request, "grp");
    // Gives the security check at the end something to find: subclient 7 must come back as the
    // only id in the only security group.
    testing::IndexDb(request)
        .AddToList(databrowse::IndexDBInfo::kSubclients)
        .SetInt64(databrowse::SubclientInfo::kSubclientId, 7);
    for (const std::string& path : c.paths) AddPath(request, path);
    AddCriterion(AddDataQuery(request), 30, 0, {"budget"});  // a keyword the walk ignores
    if (c.range) testing::SetTimeRange(request, 100, 200);
    const KWSearchReq search = Prepare(Kind::kFetchParent);

    const auto graphs = GraphGroups(search);
    // Stops the test before the first graph group is used, and rules out a second walk.
    ASSERT_EQ(graphs.size(), 1u);
    const LxMessageBase& graph = *graphs[0];
    EXPECT_EQ(graph.GetString(KWGraphSearchGroup::kFromField), "KW_OBJECT_GUID");
    EXPECT_EQ(graph.GetString(KWGraphSearchGroup::kToField), "PARENT_GUID");
    EXPECT_EQ(graph.GetInt64(KWGraphSearchGroup::kGraphOption), 1);
    const LxMessageBase* start = graph.FindMessage(KWGraphSearchGroup::kStartGroup);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(CondsOf(*start), c.start);
    // Left unset even in the case with two start conditions, so no operator number may be expected
    // here.
    EXPECT_FALSE(start->isSet(KWSearchGroup::kGroupOperator));
    ASSERT_EQ(graph.ListSize(KWGraphSearchGroup::kTraversalFilters), 1u);
    const LxMessageBase& traversal = graph.ListAt(KWGraphSearchGroup::kTraversalFilters, 0);
    EXPECT_EQ(traversal.GetInt64(KWSearchFilter::kFilterOperator), 2);
    ASSERT_EQ(traversal.ListSize(KWSearchFilter::kFieldValues), 1u);
    const LxMessageBase& folders = traversal.ListAt(KWSearchFilter::kFieldValues, 0);
    EXPECT_EQ(folders.GetString(FieldValue::kField), "DATA_TYPE");
    EXPECT_EQ(folders.GetInt64(FieldValue::kFieldOperator), 0);
    EXPECT_EQ(folders.GetInt64(FieldValue::kFieldValueFlag), 24);
    EXPECT_EQ(folders.FindMessage(FieldValue::kValues)
                  ->GetTextList(DM2ContentIndexing::ValueList::kValues),
              (std::vector<std::string>{"4"}));

    // The time-and-job group first, then files and folders with an offset.
    std::vector<std::vector<Cond>> groups = {
        {{"DATA_TYPE", 0, {"1", "4"}}, kArchiveOffsets}};
    // Here the time group is inserted in front, unlike in a find, where it follows the conditions
    // and the paths. Code that picks file groups by index has to know which kind of search it is
    // reading.
    if (c.range) groups.insert(groups.begin(), {{"BACKUPTIME", 2, {"100", "200"}}});
    EXPECT_EQ(FileGroupConds(search), groups);
    EXPECT_EQ(SortKeysOf(search), (SortKeys{{"KW_OBJECT_GUID", 1}, {"BACKUPTIME", 1}}));
    EXPECT_EQ(InfoField(search, SearchProcessingInfo::kPageSize), 100000);
    EXPECT_EQ(Params(search), kRestoreParams);
    // From here on the checks show what the walk leaves out of the request: site mode, user
    // information, the keyword "budget", and common and custom filters. The security filter is the
    // one that must remain.
    EXPECT_FALSE(search.isSet(KWSearchReq::kSiteMode));
    EXPECT_FALSE(search.isSet(KWSearchReq::kUserInfo));
    const LxMessageBase* filters = search.FindMessage(KWSearchReq::kFilters);
    ASSERT_NE(filters, nullptr);
    EXPECT_FALSE(filters->isSet(SearchFilterSet::kKeyword));
    EXPECT_EQ(filters->ListSize(SearchFilterSet::kCommonFilter), 0u);
    EXPECT_EQ(filters->ListSize(SearchFilterSet::kCustomFilter), 0u);
    const auto security = testing::Groups(search, SearchFilterSet::kSecurityFilter);
    ASSERT_EQ(security.size(), 1u) << "the requester sees only its subclients";
    EXPECT_EQ(security[0]->GetIntList(DM2ContentIndexing::KWTovelSecurityGroup::kIds),
              (std::vector<int64_t>{7}));
  }
}

}  // namespace
}  // namespace I2
