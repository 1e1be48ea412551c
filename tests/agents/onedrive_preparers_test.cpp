// The OneDrive preparers' search requests: criteria, folder walks and path
// conditions, sort and paging, backup time, search parameters, facets, and
// the versions of items.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent_search_view.h"
#include "agents/kw_search_request_preparers_onedrive.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvOptions;
using databrowse::BrowseRequest;
using DM2ContentIndexing::KWGraphSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchProcessingInfo;
using testing::AddCriterion;
using testing::AddDataQuery;
using testing::AddPath;
using testing::Cond;
using testing::Conditions;
using testing::CondsOf;
using testing::GraphGroups;
using testing::InfoField;
using testing::ParamList;
using testing::PathConds;
using testing::Params;
using testing::SortKeys;
using testing::SortKeysOf;

// Stands for a value that is left out. As an expected page size or start it matches what InfoField
// gives for a field that was not set, and as a path type it tells the version test to leave
// kPathGuidType out of the request.
constexpr int64_t kUnset = -1;

// Selects the preparer Make builds. The find preparer is the return type for all three, so the
// browse and versions preparers have to stay derived from it.
enum class Kind { kFind, kBrowse, kViewAllVersions };

// Compared as one string with RESPONSE_FIELD_LIST for all three kinds, so a change in the order of
// the names fails the parameter test just as a missing name does.
const char kResponseFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,JOBID,CISTATE,DATE_DELETED,IdxFlags,"
    "KW_OBJECT_GUID,PARENT_GUID,CUSTODIAN,OWNER,ObjectType";

// Expected after the criterion's own condition in each successful criteria case, and alone when
// the criterion makes no condition. The lists are compared in order, so it has to stay last.
const Cond kDefaultTypes{"DATA_TYPE", 0, {"1", "4"}};

// The conditions on the fields the data-query criteria can make.
std::vector<Cond> CriteriaConds(const std::vector<Cond>& conds) {
  // CI_URL is listed although no case expects it: if a url criterion did become a condition, it
  // would pass this filter and fail the case that says the url is ignored.
  static const std::set<std::string> fields = {"AFILEID",  "IdxFlags",       "DATA_TYPE",
                                               "CI_URL",   "CUSTODIAN",      "KW_OBJECT_GUID",
                                               "FILE_NAME"};
  std::vector<Cond> kept;
  // Keeps the order of the search, because the callers compare whole vectors.
  for (const Cond& c : conds)
    if (fields.count(c.field) != 0) kept.push_back(c);
  return kept;
}

// Holds the request and browse job the tests share. A test fills the request row by row, has a new
// preparer turn it into a search, and reads the search back through the view helpers. Since the
// request is a member, each table row has to start by assigning an empty BrowseRequest, or paths
// and queries of the row before would still be in it.
class OneDrivePreparersTest : public ::testing::Test {
 protected:
  // The helper is one instance for the whole process, so it is reset on both sides of a test:
  // state from earlier tests cannot reach this one, and state from this one cannot reach later
  // tests.
  void SetUp() override { Utils::ZentraCallHelper::Instance()->Reset(); }
  void TearDown() override { Utils::ZentraCallHelper::Instance()->Reset(); }

  // Gives each preparer the same delimiter, case rule and job, so differences between rows come
  // from the kind and the request. The job is passed by address and belongs to the fixture, so a
  // preparer must not be used after the fixture is gone.
  std::unique_ptr<KwSearchRequestPreparerForOneDriveFind> Make(Kind kind) {
    switch (kind) {
      case Kind::kFind:
        return std::make_unique<KwSearchRequestPreparerForOneDriveFind>('\\', true, &jobInfo);
      case Kind::kBrowse:
        return std::make_unique<KwSearchRequestPreparerForOneDriveBrowse>('\\', true, &jobInfo);
      case Kind::kViewAllVersions:
        return std::make_unique<KwSearchRequestPreparerForOneDriveViewAllVersions>('\\', true,
                                                                                  &jobInfo);
    }
    // Reached only by a value outside the enum. The switch has no default, which lets the compiler
    // warn when a new Kind is not handled.
    return nullptr;
  }
  // For requests that must succeed. It uses EXPECT because a fatal gtest assertion cannot be used
  // in a function that returns a value; on an error the test goes on with whatever the search
  // holds. Rows that expect an error call the preparer directly instead.
  KWSearchReq Prepare(Kind kind) {
    KWSearchReq search;
    EXPECT_FALSE(Make(kind)->PrepareKWSearchRequest(search, request).IsError());
    return search;
  }
  // When off, the option is left out instead of being set to 0, so those rows check what the
  // preparers do with a request that never mentions parents.
  void IncludeParents(bool on) {
    if (on) testing::Options(request).SetInt64(BrowseAdvOptions::kIncludeParentRecursive, 1);
  }
  LxMessageBase& DataParam(LxMessageBase& query) {
    return query.GetMessage(databrowse::Query::kDataParam);
  }
  // Both values are items, not page numbers: rows 25 and start 50 are expected back unchanged as
  // page size 25 and start index 50.
  void SetPaging(LxMessageBase& query, int64_t rows, int64_t start) {
    LxMessageBase& paging = DataParam(query).GetMessage(databrowse::DataParam::kPaging);
    paging.SetInt64(databrowse::BrowsePaging::kPageSize, rows);
    paging.SetInt64(databrowse::BrowsePaging::kFirstItem, start);
  }
  // Replaces the whole list of sort fields and sets no direction. The fields are numbers the
  // preparer has to translate: 0 and 2 come back as FILE_NAME_STRING and SIZEINKB, both with
  // direction 1.
  void SetSort(LxMessageBase& query, std::vector<int64_t> fields) {
    DataParam(query)
        .GetMessage(databrowse::DataParam::kSortParam)
        .GetIntList(databrowse::SortParam::kSortFields) = std::move(fields);
  }

  BrowseRequest request;
  SolrBrowseJobInfo jobInfo{"browse-1", "grp", "db"};
};

// Each row turns its criteria into a data query and compares the conditions made from it. Item
// type names are matched in any case and become IdxFlags values: "File" and "folder" give 0 and 1.
// A name that matches no type keeps the condition with an empty value list instead of dropping it.
// Operator 13 on archive files becomes condition operator 4, while operator 0 stays 0.
TEST_F(OneDrivePreparersTest, CriteriaSelectItemTypesAndArchiveFiles) {
  struct Criterion {
    int64_t field;
    int64_t op;
    std::vector<std::string> values;
  };
  const struct {
    const char* name;
    std::vector<Criterion> criteria;
    std::vector<Cond> conds;
    // Zero means the request must be accepted; the conditions of a row are compared only then.
    int errorNumber;
  } cases[] = {
      {"item types in any case", {{38, 0, {"filefolder", "MAILBOX"}}},
       {{"IdxFlags", 0, {"0", "1", "3"}}, kDefaultTypes}, 0},
      {"file and folder", {{38, 0, {"File", "folder"}}},
       {{"IdxFlags", 0, {"0", "1"}}, kDefaultTypes}, 0},
      {"a value naming no type", {{38, 0, {"document"}}}, {{"IdxFlags", 0, {}}, kDefaultTypes}, 0},
      {"archive files not named", {{31, 13, {"5", "6"}}},
       {{"AFILEID", 4, {"5", "6"}}, kDefaultTypes}, 0},
      {"archive files named", {{31, 0, {"5"}}}, {{"AFILEID", 0, {"5"}}, kDefaultTypes}, 0},
      {"the url is ignored", {{80, 0, {"\\a"}}}, {kDefaultTypes}, 0},
      {"custodian", {{61, 0, {"alice"}}}, {{"CUSTODIAN", 0, {"alice"}}, kDefaultTypes}, 0},
      {"object GUID", {{78, 0, {"g1"}}}, {{"KW_OBJECT_GUID", 0, {"g1"}}, kDefaultTypes}, 0},
      {"file-system names", {{0, 0, {"a.txt"}}}, {{"FILE_NAME", 0, {"a.txt"}}, kDefaultTypes}, 0},
      {"an unknown criterion stops the search", {{38, 0, {"file"}}, {999, 0, {"x"}}}, {}, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    LxMessageBase& query = AddDataQuery(request);
    for (const Criterion& criterion : c.criteria)
      AddCriterion(query, criterion.field, criterion.op, criterion.values);
    KWSearchReq search;
    // Called without Prepare, which would report the expected error of the last row as a failure.
    const CUrError err = Make(Kind::kFind)->PrepareKWSearchRequest(search, request);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errorNumber);
    // In the failing row the first criterion is valid and the second, 999, is not. One unknown
    // field is enough to refuse the whole request, and the message has to name that field.
    if (c.errorNumber != 0) {
      EXPECT_NE(err.AsString().find("Failed to convert filter field 999"), std::string::npos);
      continue;
    }
    EXPECT_EQ(CriteriaConds(Conditions(search)), c.conds);
  }
}

// A find without parents starts a graph walk at each folder and skips empty texts. With parents
// there is no walk: a plain condition takes all paths, empty ones included, and is made even from
// no paths at all. The whole-index path in first place removes both, although "g2" follows it. A
// browse uses only its first path, matched against PARENT_GUID, with or without parents.
TEST_F(OneDrivePreparersTest, AFindWalksDownFromItsFoldersUnlessParentsAreAskedFor) {
  const struct {
    const char* name;
    Kind kind;
    std::vector<std::string> paths;
    bool includeParents;
    std::vector<Cond> start;  // the graph group's start conditions
    bool graph;
    std::vector<Cond> pathConds;
    const char* includeParam;
  } cases[] = {
      {"two folders", Kind::kFind, {"g1", "g2"}, false,
       {{"KW_OBJECT_GUID", 2, {"g1"}}, {"KW_OBJECT_GUID", 2, {"g2"}}}, true, {}, "false"},
      {"an empty folder text is left out", Kind::kFind, {"g1", ""}, false,
       {{"KW_OBJECT_GUID", 2, {"g1"}}}, true, {}, "false"},
      {"parents asked for", Kind::kFind, {"g1", "", "g2"}, true, {}, false,
       {{"KW_OBJECT_GUID", 0, {"g1", "", "g2"}}}, "true"},
      {"parents asked for without paths", Kind::kFind, {}, true, {}, false,
       {{"KW_OBJECT_GUID", 0, {}}}, "true"},
      {"the whole index", Kind::kFind, {"\\**\\*", "g2"}, false, {}, false, {}, "false"},
      {"no paths", Kind::kFind, {}, false, {}, false, {}, "false"},
      {"browse: the first folder's children", Kind::kBrowse, {"g1", "g2"}, false, {}, false,
       {{"PARENT_GUID", 2, {"g1"}}}, "false"},
      {"browse with parents", Kind::kBrowse, {"g1"}, true, {}, false,
       {{"PARENT_GUID", 2, {"g1"}}}, "true"},
      {"browse without paths", Kind::kBrowse, {}, false, {}, false, {}, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    for (const std::string& path : c.paths) AddPath(request, path);
    IncludeParents(c.includeParents);
    const KWSearchReq search = Prepare(c.kind);
    const auto graphs = GraphGroups(search);
    // Fatal, because graphs[0] is read below; a wrong count ends the test here and the remaining
    // rows do not run.
    ASSERT_EQ(graphs.size(), c.graph ? 1u : 0u);
    if (c.graph) {
      const LxMessageBase& graph = *graphs[0];
      // The two fields set the direction of the walk: an item is reached when its PARENT_GUID is
      // the KW_OBJECT_GUID of a folder already found. Swapped, they would lead up to the parents.
      EXPECT_EQ(graph.GetString(KWGraphSearchGroup::kFromField), "PARENT_GUID");
      EXPECT_EQ(graph.GetString(KWGraphSearchGroup::kToField), "KW_OBJECT_GUID");
      EXPECT_EQ(graph.GetInt64(KWGraphSearchGroup::kGraphOption), 1);
      // No filter may narrow the walk itself, since a folder cut out on the way would hide
      // everything below it.
      EXPECT_EQ(graph.ListSize(KWGraphSearchGroup::kTraversalFilters), 0u);
      EXPECT_EQ(CondsOf(*graph.FindMessage(KWGraphSearchGroup::kStartGroup)), c.start);
    }
    EXPECT_EQ(PathConds(search), c.pathConds);
    // The parameter is expected as "false", not as missing, even though the request carries no
    // such option in those rows.
    EXPECT_EQ(testing::ParamOf(search, "INCLUDE_PARENT_RECURSIVE"), c.includeParam);
  }
}

// Without sort fields, find and browse order by FILE_FOLDER and take paging from the data query.
// The versions row sends sort field 0 and paging 25 and 50 as well, yet expects its own
// MODIFIEDTIME order, a page size of 100000 and no start index.
TEST_F(OneDrivePreparersTest, WithoutRequestSortResultsComeByFolderWithTheQuerysPaging) {
  const struct {
    const char* name;
    Kind kind;
    bool query;
    std::vector<int64_t> sortFields;  // empty: the query carries no sort
    SortKeys sort;
    int64_t rows, start;  // kUnset: not set
    int errorNumber;
  } cases[] = {
      {"find", Kind::kFind, true, {}, {{"FILE_FOLDER", 0}}, 25, 50, 0},
      {"browse", Kind::kBrowse, true, {}, {{"FILE_FOLDER", 0}}, 25, 50, 0},
      {"browse without a data query", Kind::kBrowse, false, {}, {{"FILE_FOLDER", 0}}, kUnset,
       kUnset, 0},
      {"the request's sort fields", Kind::kBrowse, true, {0, 2},
       {{"FILE_NAME_STRING", 1}, {"SIZEINKB", 1}}, 25, 50, 0},
      {"an unknown sort field stops the search", Kind::kFind, true, {999}, {}, 0, 0, 1001},
      {"versions: every one in one page", Kind::kViewAllVersions, true, {0},
       {{"MODIFIEDTIME", 0}}, 100000, kUnset, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    // Without this block the count query added below is the only query left. Paging must then stay
    // unset, which shows that the count query does not stand in for a data query.
    if (c.query) {
      LxMessageBase& query = AddDataQuery(request);
      SetPaging(query, 25, 50);
      if (!c.sortFields.empty()) SetSort(query, c.sortFields);
    }
    AddDataQuery(request, 1);  // a count query takes no part
    KWSearchReq search;
    const CUrError err = Make(c.kind)->PrepareKWSearchRequest(search, request);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errorNumber);
    if (c.errorNumber != 0) {
      EXPECT_NE(err.AsString().find("Failed to convert sort field 999"), std::string::npos);
      // The sort and paging columns of the failing row are fillers and are not compared.
      continue;
    }
    EXPECT_EQ(SortKeysOf(search), c.sort);
    EXPECT_EQ(InfoField(search, SearchProcessingInfo::kPageSize), c.rows);
    EXPECT_EQ(InfoField(search, SearchProcessingInfo::kStartIndex), c.start);
  }
}

// The bounds become two values of one BACKUPTIME condition. They are cut to their low 32 bits:
// 4294967297 is 2^32 + 1, so 1 is expected as the lower bound. Without a range there is no
// condition at all.
TEST_F(OneDrivePreparersTest, ATimeRangeAlwaysLimitsTheBackupTime) {
  const struct {
    const char* name;
    bool range;
    int64_t from, to;
    std::vector<Cond> conds;
  } cases[] = {
      {"no time range", false, 0, 0, {}},
      {"100 to 200", true, 100, 200, {{"BACKUPTIME", 2, {"100", "200"}}}},
      {"bounds cut to 32 bits", true, 4294967297LL, 200, {{"BACKUPTIME", 2, {"1", "200"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    if (c.range) testing::SetTimeRange(request, c.from, c.to);
    std::vector<Cond> found;
    // Picks out the one field under test, so other conditions of the browse do not affect the
    // comparison.
    for (const Cond& cond : Conditions(Prepare(Kind::kBrowse)))
      if (cond.field == "BACKUPTIME") found.push_back(cond);
    EXPECT_EQ(found, c.conds);
  }
}

// Compares the full parameter list, so an extra, missing or moved parameter fails a row.
// Navigation and parents change only their own values in the base list; a versions search also
// collapses on KW_TURBO_GUID where the others use KW_OBJECT_GUID.
TEST_F(OneDrivePreparersTest, SearchParametersFollowNavigationParentsAndRoutingKey) {
  auto params = [](const char* navigation, const char* collapse, const char* parents) {
    return ParamList{{"ENABLE_HIGHLIGHTING", "false"},
                     {"ENABLE_NAVIGATION", navigation},
                     {"ENABLE_FOLDERBROWSE", "false"},
                     {"ENABLE_DEFAULTFACETS", "false"},
                     {"ENABLE_ALL_VERSIONS", "true"},
                     {"COLLAPSE_FIELD", collapse},
                     {"COLLAPSE_SORT", "MODIFIEDTIME desc"},
                     {"RESPONSE_FIELD_LIST", kResponseFields},
                     {"INCLUDE_PARENT_RECURSIVE", parents}};
  };
  // Takes the list by value and appends to the copy. The added parameters are expected at the end,
  // with the routing key ahead of INCLUDE_ALL_VERSIONS, which only the versions row with parents
  // has.
  auto with = [](ParamList list, const ParamList& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
  };
  const struct {
    const char* name;
    Kind kind;
    bool navigation;
    bool includeParents;
    bool routingKey;
    ParamList expected;
  } cases[] = {
      {"find", Kind::kFind, false, false, false, params("false", "KW_OBJECT_GUID", "false")},
      {"find with navigation", Kind::kFind, true, false, false,
       params("true", "KW_OBJECT_GUID", "false")},
      {"browse keeps the find's rows", Kind::kBrowse, true, true, true,
       with(params("true", "KW_OBJECT_GUID", "true"), {{"INDEX_ROUTING_KEY", "rk"}})},
      {"versions", Kind::kViewAllVersions, false, false, false,
       params("false", "KW_TURBO_GUID", "false")},
      {"versions with parents", Kind::kViewAllVersions, false, true, true,
       with(params("false", "KW_TURBO_GUID", "true"),
            {{"INDEX_ROUTING_KEY", "rk"}, {"INCLUDE_ALL_VERSIONS", "true"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    AddPath(request, "g1");
    // Here the off state is written as an explicit 0, unlike the parents option, which is left out
    // when off.
    AddDataQuery(request).SetInt64(databrowse::Query::kNavigationSwitch, c.navigation ? 1 : 0);
    IncludeParents(c.includeParents);
    if (c.routingKey) testing::SetRoutingKey(request, "rk");
    EXPECT_EQ(Params(Prepare(c.kind)), c.expected);
  }
}

// The facets asked for come first in their own order, then those defaults not yet named. Asking
// for SIZEINKB moves it to the front without repeating it. Asking for "sizeinkb" does not count as
// SIZEINKB, so both appear, while an exact CUSTODIAN removes the default. Only a navigating find
// has facets.
TEST_F(OneDrivePreparersTest, ANavigatingFindGetsTheQuerysFacetsThenTheDefaults) {
  const struct {
    const char* name;
    Kind kind;
    bool navigation;
    std::vector<std::string> asked;
    std::vector<std::string> facets;
    bool facetObject;  // the search carries a facet object at all
  } cases[] = {
      {"a query facet first", Kind::kFind, true, {"SIZEINKB"},
       {"SIZEINKB", "MODIFIEDTIME", "EXT_NAME", "CUSTODIAN"}, true},
      {"defaults alone", Kind::kFind, true, {},
       {"MODIFIEDTIME", "SIZEINKB", "EXT_NAME", "CUSTODIAN"}, true},
      {"names compare by case", Kind::kFind, true, {"Owner", "sizeinkb", "CUSTODIAN"},
       {"Owner", "sizeinkb", "CUSTODIAN", "MODIFIEDTIME", "SIZEINKB", "EXT_NAME"}, true},
      {"no navigation, no facets", Kind::kFind, false, {"SIZEINKB"}, {}, false},
      {"a browse has none", Kind::kBrowse, true, {"SIZEINKB"}, {}, false},
      {"versions have none", Kind::kViewAllVersions, true, {"SIZEINKB"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    LxMessageBase& query = AddDataQuery(request);
    query.SetInt64(databrowse::Query::kNavigationSwitch, c.navigation ? 1 : 0);
    for (const std::string& name : c.asked) {
      query.GetMessage(databrowse::Query::kStatsRequest)
          .AddToList(databrowse::StatsRequest::kFacets)
          .SetString(databrowse::FacetInfo::kName, name);
    }
    const KWSearchReq search = Prepare(c.kind);
    EXPECT_EQ(testing::FacetNames(search), c.facets);
    // An empty name list alone would not show whether an empty facet object was still sent, so its
    // presence is checked separately.
    EXPECT_EQ(search.isSet(KWSearchReq::kStatsRequest), c.facetObject);
  }
}

// Path type 2 reads the paths as turbo GUIDs, drops empty texts and gives the same condition with
// or without parents. Type 0 and a missing type read them as object GUIDs: only the first is used,
// unless parents are asked for, when all are taken and empty ones kept. Without paths no condition
// is made, even with parents.
TEST_F(OneDrivePreparersTest, VersionListingsNameTheirItemsByTurboOrObjectGuid) {
  const struct {
    const char* name;
    int64_t pathType;
    bool includeParents;
    std::vector<std::string> paths;
    std::vector<Cond> pathConds;
  } cases[] = {
      {"turbo GUIDs", 2, false, {"t1", "", "t2"}, {{"KW_TURBO_GUID", 0, {"t1", "t2"}}}},
      {"turbo GUIDs with parents", 2, true, {"t1"}, {{"KW_TURBO_GUID", 0, {"t1"}}}},
      {"the first object", kUnset, false, {"o1", "o2"}, {{"KW_OBJECT_GUID", 2, {"o1"}}}},
      {"path type 0", 0, false, {"o1", "o2"}, {{"KW_OBJECT_GUID", 2, {"o1"}}}},
      {"every object with parents", 0, true, {"o1", "", "o2"},
       {{"KW_OBJECT_GUID", 0, {"o1", "", "o2"}}}},
      {"no paths", 2, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    for (const std::string& path : c.paths) AddPath(request, path);
    // Setting kPathGuidType only when the row has one keeps the missing type and type 0 as two
    // separate cases.
    if (c.pathType != kUnset) request.SetInt64(BrowseRequest::kPathGuidType, c.pathType);
    IncludeParents(c.includeParents);
    const KWSearchReq search = Prepare(Kind::kViewAllVersions);
    EXPECT_EQ(PathConds(search), c.pathConds);
    // A version listing selects items directly, so it must not start the folder walk a find makes.
    EXPECT_TRUE(GraphGroups(search).empty());
  }
}

}  // namespace
}  // namespace I2
