// The file-system preparers derived from the find preparer: each one's
// search request against the find preparer's for the same browse request,
// the statistics entries, the level conditions of the folder measures and
// the path forms of the restore, erase and all-versions conditions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/path_utils.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search_request_view.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;
using testing::AddDataQuery;
using testing::AddPath;
using testing::Cond;
using testing::CondsOf;
using testing::FileGroups;
using testing::Groups;
using testing::Params;
using testing::SetDbGroup;
using testing::SetToTime;

// Runs the preparers derived from the find preparer on browse requests and compares the search
// requests they fill. View flattens a search request into a Prepared value, which can be compared
// and printed as a whole. The main test prepares one shared request with the find preparer, then
// edits a copy of that result for each derived preparer with small helpers such as Drop, Replace
// and NoPaging and expects the derived preparer to give the same. The other tests use small
// requests of their own to check the folder levels, the path forms and the folder GUIDs.
typedef std::vector<std::pair<std::string, std::string>> ParamList;
// Pairs of field name and direction number, in the order in which the keys apply.
typedef std::vector<std::pair<std::string, int64_t>> SortKeys;

// The parts of a search request the preparers differ in.
struct Prepared {
  // The -1 defaults mark a part that was not read; pathOperator keeps it when a request has fewer
  // than two file groups.
  int64_t siteMode = -1;
  std::vector<Cond> conditions;  // the conditions group
  int64_t pathOperator = -1;
  std::vector<Cond> paths;  // the browse-path group
  size_t fileGroups = 0;
  size_t customGroups = 0;
  SortKeys sort;
  // Kept apart from the value so that a page size that was not set differs from one set to 0.
  bool pageSizeSet = false;
  int64_t pageSize = 0;
  bool startSet = false;
  int64_t start = 0;
  ParamList params;
  std::vector<std::string> stats;  // "field:functions|group,sortBy,sortOrder,option,limit"
  std::string keyword;

  // A field added to Prepared must be added here and to the output operator as well, or a
  // difference in it goes unnoticed or unexplained.
  bool operator==(const Prepared& o) const {
    return siteMode == o.siteMode && conditions == o.conditions && pathOperator == o.pathOperator &&
           paths == o.paths && fileGroups == o.fileGroups && customGroups == o.customGroups &&
           sort == o.sort && pageSizeSet == o.pageSizeSet && pageSize == o.pageSize &&
           startSet == o.startSet && start == o.start && params == o.params && stats == o.stats &&
           keyword == o.keyword;
  }
};

// Used by the test framework to print both sides of a failed comparison, which would otherwise
// show as raw bytes. A line break before each part makes the differing one easy to find.
std::ostream& operator<<(std::ostream& out, const Prepared& p) {
  out << "site " << p.siteMode << "\nconditions";
  for (const Cond& c : p.conditions) out << " " << c;
  out << "\npaths op " << p.pathOperator;
  for (const Cond& c : p.paths) out << " " << c;
  out << "\nfile groups " << p.fileGroups << " custom " << p.customGroups << "\nsort";
  for (const auto& k : p.sort) out << " " << k.first << ":" << k.second;
  out << "\npage " << p.pageSizeSet << "/" << p.pageSize << " start " << p.startSet << "/"
      << p.start << "\nparams";
  for (const auto& k : p.params) out << " " << k.first << "=" << k.second;
  out << "\nstats";
  for (const auto& s : p.stats) out << " " << s;
  return out << "\nkeyword " << p.keyword;
}

// Turns one statistics entry into a line of text, for example
// "Size:sum|BackupStartDay,index,desc,option 1,limit 1". Function names are joined without a
// separator, and an entry without groups ends after them.
std::string DescribeStats(const LxMessageBase& entry) {
  std::string text = entry.GetString(databrowse::StatsInfo::kStatsField) + ":";
  for (const std::string& f : entry.GetTextList(databrowse::StatsInfo::kFunctions)) text += f;
  for (size_t i = 0; i < entry.ListSize(databrowse::StatsInfo::kGroups); ++i) {
    const LxMessageBase& g = entry.ListAt(databrowse::StatsInfo::kGroups, i);
    text += "|" + g.GetString(databrowse::StatsGroup::kGroupField);
    // The optional parts of a group are written only when set, so an expected text without a limit
    // also proves that no limit was sent.
    if (g.isSet(databrowse::StatsGroup::kSortBy))
      text += "," + g.GetString(databrowse::StatsGroup::kSortBy);
    if (g.isSet(databrowse::StatsGroup::kSortOrder))
      text += "," + g.GetString(databrowse::StatsGroup::kSortOrder);
    if (g.isSet(databrowse::StatsGroup::kGroupOption))
      text += ",option " + std::to_string(g.GetInt64(databrowse::StatsGroup::kGroupOption));
    if (g.isSet(databrowse::StatsGroup::kLimit))
      text += ",limit " + std::to_string(g.GetInt64(databrowse::StatsGroup::kLimit));
  }
  return text;
}

// Reads the groups by position: the first file group holds the general conditions, the second the
// paths. Parts the request lacks keep the defaults of Prepared.
Prepared View(const KWSearchReq& search) {
  Prepared p;
  p.siteMode = search.GetInt64(KWSearchReq::kSiteMode);
  std::vector<const LxMessageBase*> files = FileGroups(search);
  p.fileGroups = files.size();
  if (files.size() > 0) p.conditions = CondsOf(*files[0]);
  if (files.size() > 1) {
    p.paths = CondsOf(*files[1]);
    p.pathOperator = files[1]
                         ->FindMessage(KWSearchGroup::kFilter)
                         ->GetInt64(DM2ContentIndexing::KWSearchFilter::kFilterOperator);
  }
  // For the custom filter just the number of groups is compared, not what they contain.
  p.customGroups = Groups(search, SearchFilterSet::kCustomFilter).size();
  // Without processing info the sort keys stay empty and the paging counts as not set.
  if (const LxMessageBase* info = search.FindMessage(KWSearchReq::kProcessingInfo)) {
    for (size_t i = 0; i < info->ListSize(SearchProcessingInfo::kSortFields); ++i) {
      const LxMessageBase& key = info->ListAt(SearchProcessingInfo::kSortFields, i);
      p.sort.emplace_back(key.GetString(DM2ContentIndexing::PagingConfig::kSortBy),
                          key.GetInt64(DM2ContentIndexing::PagingConfig::kSortDirection));
    }
    p.pageSizeSet = info->isSet(SearchProcessingInfo::kPageSize);
    p.pageSize = info->GetInt64(SearchProcessingInfo::kPageSize);
    p.startSet = info->isSet(SearchProcessingInfo::kStartIndex);
    p.start = info->GetInt64(SearchProcessingInfo::kStartIndex);
  }
  p.params = Params(search);
  if (const LxMessageBase* stats = search.FindMessage(KWSearchReq::kStatsRequest)) {
    for (size_t i = 0; i < stats->ListSize(databrowse::StatsRequest::kStats); ++i)
      p.stats.push_back(DescribeStats(stats->ListAt(databrowse::StatsRequest::kStats, i)));
  }
  // The keyword sits two messages deep, and either may be absent; the text then stays empty.
  if (const LxMessageBase* filters = search.FindMessage(KWSearchReq::kFilters)) {
    if (const LxMessageBase* word = filters->FindMessage(SearchFilterSet::kKeyword))
      p.keyword = word->GetString(DM2ContentIndexing::KWSearchKeyword::kKeyword);
  }
  return p;
}

// The unique GUID of a path text in database group "grp" (case folded).
std::string Unique(const std::string& path, char delimiter = '\\') {
  std::string objectGuid;
  // First the path alone is hashed with its case folded, then the result together with the group
  // name, so one path has different GUIDs in different database groups.
  GetObjectGuid(path, true, delimiter, objectGuid);
  // The group name is fixed, so a request whose GUIDs are compared with this one must have its
  // database group set to "grp".
  const std::string bytes = objectGuid + "grp";
  std::string guid;
  GetGUID(bytes.data(), static_cast<int>(bytes.size()), guid);
  return guid;
}

// Removes each condition on the field and keeps the order of the rest. A field that is not there
// changes nothing, so a misspelt name shows up only in the final comparison.
void Drop(std::vector<Cond>& conds, const std::string& field) {
  std::vector<Cond> kept;
  for (const Cond& c : conds)
    if (c.field != field) kept.push_back(c);
  conds = kept;
}

// Overwrites in place, because the comparison depends on the order: the new condition must stand
// where the old one stood.
void Replace(std::vector<Cond>& conds, const std::string& field, const Cond& with) {
  for (Cond& c : conds)
    if (c.field == field) c = with;
}

void DropParam(ParamList& params, const std::string& name) {
  ParamList kept;
  for (const auto& p : params)
    if (p.first != name) kept.push_back(p);
  params = kept;
}

// Clears the flags along with the values, since both are compared. A row that expects a sort order
// or page size of its own has to set it after this call.
void NoPaging(Prepared& p) {
  p.sort.clear();
  p.pageSizeSet = false;
  p.pageSize = 0;
  p.startSet = false;
  p.start = 0;
}

// Compared as one text, so the order of the names counts too. The reference copy expects the same
// list with SIZE_ON_DISK in place of SIZEINKB.
const char kRestoreFields[] =
    "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
    "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,JOBID,CISTATE,DATE_DELETED,IdxFlags,"
    "KW_OBJECT_GUID";

// A complete list that takes the place of the find request's parameters, so neither the collapse
// parameters nor the routing key is expected alongside it.
ParamList AllVersionsParams(const std::string& fields) {
  return {{"ENABLE_HIGHLIGHTING", "off"},  {"ENABLE_NAVIGATION", "off"},
          {"ENABLE_FOLDERBROWSE", "off"},  {"ENABLE_DEFAULTFACETS", "false"},
          {"ENABLE_ALL_VERSIONS", "true"}, {"RESPONSE_FIELD_LIST", fields}};
}

// Makes a preparer of a given type behind the find preparer's interface, which lets one table hold
// all the derived types.
typedef std::function<std::unique_ptr<KwSearchRequestPreparerForFSFind>(SolrBrowseJobInfo*)> Maker;

// T must derive from the find preparer and take the delimiter, the case rule and the job info in
// its constructor.
template <typename T>
Maker MakerOf() {
  return [](SolrBrowseJobInfo* job) { return std::make_unique<T>('\\', false, job); };
}

// Holds a request that sets many parts at once, so that a preparer which ignores or replaces one
// of them differs visibly from the find preparer.
class DerivedPreparersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper is one shared instance, so it is reset before and after each test to keep the
    // tests independent of their order.
    Utils::ZentraCallHelper::Instance()->Reset();
    SetDbGroup(request, "grp");
    SetToTime(request, 1700);
    request.GetMessage(BrowseRequest::kAdvConfig)
        .SetString(databrowse::BrowseAdvConfig::kRoutingKey, "rk");
    // An ordinary path, one with the recursive suffix and the root. Find turns them into "a\b" and
    // "c": the leading delimiter and the suffix go, and the root adds no value.
    AddPath(request, "\\a\\b");
    AddPath(request, "\\c\\**\\*");
    AddPath(request, "\\");
    // The second path is left without a GUID on purpose; the search by GUID must then give two
    // conditions for three paths.
    SetPathGuid(0, "tg-1");
    SetPathGuid(2, "tg-3");
    LxMessageBase& data = AddDataQuery(request).GetMessage(databrowse::Query::kDataParam);
    LxMessageBase& paging = data.GetMessage(databrowse::DataParam::kPaging);
    paging.SetInt64(databrowse::BrowsePaging::kPageSize, 50);
    paging.SetInt64(databrowse::BrowsePaging::kFirstItem, 10);
    data.GetMessage(databrowse::DataParam::kSortParam)
        .GetIntList(databrowse::SortParam::kSortFields) = {31};
    // Among the preparers in the table, the limit of this second query shows up in the size
    // distribution alone.
    AddDataQuery(request, 2)
        .GetMessage(databrowse::Query::kGroupLimit)
        .SetInt64(databrowse::GroupLimit::kLimit, 10);
    AfileInfo afile;
    afile.afileId = 9;
    jobInfo.SetVersionFilters({afile});
  }
  void TearDown() override { Utils::ZentraCallHelper::Instance()->Reset(); }

  // The path at this index must have been added before.
  void SetPathGuid(size_t index, const std::string& guid) {
    request.ListAt(BrowseRequest::kPaths, index)
        .GetMessage(databrowse::BrowsePath::kPathGuid)
        .SetString(databrowse::PathGuid::kGuid, guid);
  }

  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value; after
  // an error the comparison still runs on what was filled in.
  Prepared Prepare(KwSearchRequestPreparerForFSFind& preparer) {
    KWSearchReq search;
    EXPECT_FALSE(preparer.PrepareKWSearchRequest(search, request).IsError());
    return View(search);
  }

  BrowseRequest request;
  SolrBrowseJobInfo jobInfo{"browse-1", "grp", "db"};
};

// The expected values are written as changes to the find request, so a part that a row does not
// mention is checked to be the same as for find.
TEST_F(DerivedPreparersTest, EachPreparerDiffersFromFindOnlyInItsOwnParts) {
  KwSearchRequestPreparerForFSFind find('\\', false, &jobInfo);
  const Prepared base = Prepare(find);
  // What the find request is, so that the rows below read as changes.
  ASSERT_EQ(base.paths, (std::vector<Cond>{{"RECURSIVE_PATH", 0, {"a\\b", "c"}}}));
  ASSERT_EQ(base.sort, (SortKeys{{"AFILEID", 1}}));
  ASSERT_EQ(base.pageSize, 50);
  ASSERT_EQ(base.start, 10);
  // The routing key is the last parameter, so a row that appends a parameter expects it after this
  // one.
  ASSERT_EQ(base.params.back(), (std::pair<std::string, std::string>("INDEX_ROUTING_KEY", "rk")));
  ASSERT_EQ(base.customGroups, 1u);
  ASSERT_EQ(base.conditions.front().field, "IdxViewId");
  ASSERT_EQ(base.pathOperator, 0);

  const std::string refCopyFields =
      "FAST_URL,BACKUPTIME,SIZE_ON_DISK,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
      "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,JOBID,CISTATE,DATE_DELETED,IdxFlags,"
      "KW_OBJECT_GUID";
  // The folder \a\b taken apart, one condition per level counted from 0, with the name in quotes.
  const std::vector<Cond> levels = {{"slevel_Url_0", 2, {"\"a\""}}, {"slevel_Url_1", 2, {"\"b\""}}};
  // Shared by the quota and backup rows: a different view, files alone as the type, and no paging.
  auto statsBase = [&](Prepared& p) {
    Replace(p.conditions, "IdxViewId", {"IdxViewId", 4, {"Troubleshooting", "JOBINFO"}});
    Replace(p.conditions, "DATA_TYPE", {"DATA_TYPE", 0, {"1"}});
    // Only the conditions go. The group count and the operator stay as in find, so an empty path
    // group is still expected.
    p.paths.clear();
    NoPaging(p);
  };
  // Starts from statsBase and also takes away the deletion condition, the custom filter group and
  // the collapse parameters.
  auto backupBase = [&](Prepared& p) {
    statsBase(p);
    Drop(p.conditions, "DATE_DELETED");
    p.customGroups = 0;
    DropParam(p.params, "COLLAPSE_FIELD");
    DropParam(p.params, "COLLAPSE_SORT");
  };
  // The GUIDs are made from the shortened texts "a\b" and "c", not from the paths as given, and
  // the root is left out.
  const std::vector<Cond> belowPaths = {{"RECURSIVE_PATH", 0, {"a\\b", "c"}},
                                        {"KW_OBJECT_GUID", 0, {Unique("a\\b"), Unique("c")}}};
  // The sort keys are set after NoPaging, which would clear them. The general conditions stay
  // those of find.
  auto restoreBase = [&](Prepared& p, const std::string& fields) {
    p.paths = belowPaths;
    NoPaging(p);
    p.sort = {{"KW_OBJECT_GUID", 1}, {"BACKUPTIME", 1}};
    p.params = AllVersionsParams(fields);
  };

  struct Row {
    const char* name;
    Maker make;
    std::function<void(Prepared&)> change;
  };
  const std::vector<Row> rows = {
      {"browse", MakerOf<KwSearchRequestPreparerForFSBrowse>(),
       [&](Prepared& p) {
         // Browse looks at the first path alone and matches it as the parent folder, with the GUID
         // taken from the path including its leading delimiter.
         p.paths = {{"PARENT_GUID", 2, {Unique("\\a\\b")}}};
         Drop(p.conditions, "IdxIsPseudo");
       }},
      {"restore", MakerOf<KwSearchRequestPreparerForFSRestore>(),
       [&](Prepared& p) { restoreBase(p, kRestoreFields); }},
      {"reference copy", MakerOf<KwSearchRequestPreparerForFSRefCopy>(),
       [&](Prepared& p) { restoreBase(p, refCopyFields); }},
      {"all versions", MakerOf<KwSearchRequestPreparerForFSViewAllVersions>(),
       [&](Prepared& p) {
         // Here the paths are hashed exactly as written, so the recursive suffix stays in the text
         // and the root has a GUID as well.
         p.paths = {{"KW_OBJECT_GUID", 0, {Unique("\\a\\b"), Unique("\\c\\**\\*"), Unique("\\")}}};
         Drop(p.conditions, "DATE_DELETED");
         Drop(p.conditions, "DATA_TYPE");
         NoPaging(p);
         p.sort = {{"MODIFIEDTIME", 0}};
         p.pageSizeSet = true;
         // A fixed page size takes the place of the 50 asked for, and the start index of 10 is
         // dropped.
         p.pageSize = 100000;
         // Unlike AllVersionsParams, this list keeps the two collapse parameters, placed before
         // the field list.
         p.params = {{"ENABLE_HIGHLIGHTING", "off"},
                     {"ENABLE_NAVIGATION", "off"},
                     {"ENABLE_FOLDERBROWSE", "off"},
                     {"ENABLE_DEFAULTFACETS", "false"},
                     {"ENABLE_ALL_VERSIONS", "true"},
                     {"COLLAPSE_FIELD", "KW_TURBO_GUID"},
                     {"COLLAPSE_SORT", "BACKUPTIME desc"},
                     {"RESPONSE_FIELD_LIST",
                      "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,"
                      "AFILEOFFSET,PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,"
                      "IdxMetaData,JOBID,CISTATE,DATE_DELETED,IdxFlags"}};
       }},
      {"erase", MakerOf<KwSearchRequestPreparerForFSErase>(),
       [&](Prepared& p) {
         // The paths are the same as for restore, but sorting and paging stay as in find.
         p.paths = belowPaths;
         p.params = AllVersionsParams(
             "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,"
             "AFILEOFFSET,PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID");
       }},
      {"filtered browse", MakerOf<KwSearchRequestPreparerForFSFilteredBrowse>(),
       [&](Prepared& p) {
         // The folder moves from a condition to a parameter holding the same GUID that browse uses
         // for the parent.
         p.paths.clear();
         p.params.emplace_back("FILTERED_BROWSE", Unique("\\a\\b"));
       }},
      {"find by GUID", MakerOf<KwSearchRequestPreparerForFSFindByGuid>(),
       [&](Prepared& p) {
         p.paths = {{"KW_TURBO_GUID", 2, {"tg-1"}}, {"KW_TURBO_GUID", 2, {"tg-3"}}};
         Drop(p.conditions, "DATE_DELETED");
         NoPaging(p);
         p.pageSizeSet = true;
         // The largest signed 32-bit number, so the page size of the request does not cut the
         // result.
         p.pageSize = 2147483647;
       }},
      {"quota", MakerOf<KwSearchRequestPreparerForFSQuota>(),
       [&](Prepared& p) {
         // The sum has no group, so the entry ends after the function name.
         statsBase(p);
         p.stats = {"Size:sum"};
       }},
      {"backup statistics", MakerOf<KwSearchRequestPreparerForFSBackupStats>(),
       [&](Prepared& p) {
         backupBase(p);
         p.params.emplace_back("ENABLE_JSON_FACET", "true");
         p.stats = {"Size:sum|BackupStartDay,index,desc,option 1,limit 1"};
       }},
      {"backup-time statistics", MakerOf<KwSearchRequestPreparerForFSBackupTimeStats>(),
       [&](Prepared& p) {
         backupBase(p);
         p.stats = {"GLOBAL_TICKS:max"};
       }},
      {"folder size", MakerOf<KwSearchRequestPreparerForFSFolderSize>(),
       [&](Prepared& p) {
         p.pathOperator = 2;
         p.paths = levels;
         // With two names in the path, the sizes are grouped at level 2 and a value is also
         // required at level 3, one below the group.
         p.paths.push_back({"slevel_Url_3", 2, {"*"}});
         NoPaging(p);
         p.stats = {"Size:sum|slevel_Url_2"};
       }},
      {"size distribution", MakerOf<KwSearchRequestPreparerForFSSizeDistrib>(),
       [&](Prepared& p) {
         p.pathOperator = 2;
         p.paths = levels;
         NoPaging(p);
         // No condition below the group level here, and the limit of 10 comes from the second
         // query of the fixture.
         p.stats = {"Size:sum|slevel_Url_2,sum,desc,limit 10"};
       }},
      {"fetch size", MakerOf<KwSearchRequestPreparerForFSFetchSize>(),
       [&](Prepared& p) {
         p.pathOperator = 2;
         p.paths = levels;
         NoPaging(p);
         p.stats = {"Size:sum"};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<KwSearchRequestPreparerForFSFind> preparer = row.make(&jobInfo);
    // Each row edits its own copy, so changes do not carry over from one row to the next.
    Prepared expected = base;
    row.change(expected);
    EXPECT_EQ(Prepare(*preparer), expected);
  }
}

// The folder measures match a folder level by level; a name is one quoted
// value whatever characters it holds.
TEST(FolderMeasureTest, LevelConditionsAndGroupLevelPerPath) {
  // The two measures are listed separately because they can group the same path at different
  // levels.
  struct Case {
    const char* name;
    std::vector<std::string> paths;  // none: a request without paths
    std::vector<Cond> folderSize;
    std::string folderSizeGroup;
    std::vector<Cond> sizeDistribution;
    std::string sizeDistributionGroup;
  };
  const Cond a{"slevel_Url_0", 2, {"\"a\""}};
  const Cond b{"slevel_Url_1", 2, {"\"b\""}};
  const std::vector<Case> cases = {
      {"two levels",
       {"\\a\\b"},
       {a, b, {"slevel_Url_3", 2, {"*"}}},
       "slevel_Url_2",
       {a, b},
       "slevel_Url_2"},
      {"only the first path counts",
       {"\\a\\b", "\\x"},
       {a, b, {"slevel_Url_3", 2, {"*"}}},
       "slevel_Url_2",
       {a, b},
       "slevel_Url_2"},
      {"root", {"\\"}, {}, "slevel_Url_0", {}, "slevel_Url_0"},
      {"no paths is the root", {}, {}, "slevel_Url_0", {}, "slevel_Url_0"},
      {"no leading delimiter",
       {"a\\b"},
       {a, b, {"slevel_Url_3", 2, {"*"}}},
       "slevel_Url_1",
       {a, b},
       "slevel_Url_1"},
      // The folder size counts on the fixed path, the distribution on the
      // path as written.
      {"doubled and trailing delimiters",
       {"\\a\\\\b\\"},
       {a, b, {"slevel_Url_3", 2, {"*"}}},
       "slevel_Url_2",
       {a, b},
       "slevel_Url_4"},
      {"quote and backslash in a name",
       {"/we\"ird/x\\y"},
       {{"slevel_Url_0", 2, {"\"we\\\"ird\""}},
        {"slevel_Url_1", 2, {"\"x\\\\y\""}},
        {"slevel_Url_3", 2, {"*"}}},
       "slevel_Url_2",
       {{"slevel_Url_0", 2, {"\"we\\\"ird\""}}, {"slevel_Url_1", 2, {"\"x\\\\y\""}}},
       "slevel_Url_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The delimiter is chosen by the name of the row, so renaming that row means changing this
    // text too. With a slash as delimiter, the backslash in x\y belongs to the name and is escaped
    // inside the quotes, as is the quote in the first name.
    const char delimiter = c.name == std::string("quote and backslash in a name") ? '/' : '\\';
    BrowseRequest request;
    for (const std::string& path : c.paths) AddPath(request, path);
    KWSearchReq sized;
    KwSearchRequestPreparerForFSFolderSize folderSize(delimiter, false, nullptr);
    ASSERT_FALSE(folderSize.PrepareKWSearchRequest(sized, request).IsError());
    EXPECT_EQ(View(sized).paths, c.folderSize);
    EXPECT_EQ(View(sized).stats, (std::vector<std::string>{"Size:sum|" + c.folderSizeGroup}));
    KWSearchReq distributed;
    KwSearchRequestPreparerForFSSizeDistrib distribution(delimiter, false, nullptr);
    ASSERT_FALSE(distribution.PrepareKWSearchRequest(distributed, request).IsError());
    EXPECT_EQ(View(distributed).paths, c.sizeDistribution);
    // No top-or-bottom query: no limit.
    EXPECT_EQ(View(distributed).stats,
              (std::vector<std::string>{"Size:sum|" + c.sizeDistributionGroup + ",sum,desc"}));
  }
}

// The later limit replaces the 5, and the query of another kind between them has no effect. Of
// 0x100000007 the low 32 bits remain, which gives 7.
TEST(FolderMeasureTest, TheLastTopOrBottomQueryGivesTheLimitAsA32BitNumber) {
  BrowseRequest request;
  AddPath(request, "\\a");
  AddDataQuery(request, 2)
      .GetMessage(databrowse::Query::kGroupLimit)
      .SetInt64(databrowse::GroupLimit::kLimit, 5);
  AddDataQuery(request, 0);
  AddDataQuery(request, 2)
      .GetMessage(databrowse::Query::kGroupLimit)
      .SetInt64(databrowse::GroupLimit::kLimit, 0x100000007LL);
  KWSearchReq search;
  KwSearchRequestPreparerForFSSizeDistrib distribution('\\', false, nullptr);
  ASSERT_FALSE(distribution.PrepareKWSearchRequest(search, request).IsError());
  EXPECT_EQ(View(search).stats,
            (std::vector<std::string>{"Size:sum|slevel_Url_1,sum,desc,limit 7"}));
}

// The path forms of the conditions that select items at or below paths.
TEST(PathConditionsTest, RestoreEraseAndAllVersionsPerPathForm) {
  // Each list is the whole result of AddPathFilters for one preparer; an empty list means that no
  // condition was added.
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<Cond> restore;
    std::vector<Cond> erase;
    std::vector<Cond> allVersions;
  };
  // A path that asks for versions of an item. The all-versions preparer leaves it out of its
  // GUIDs, while restore and erase treat it as an ordinary path and remove its first separator.
  const std::string versions = std::string("\\a\\") + kVersionsPathMarker + "3,7";
  // With nothing but the root and a wildcard, restore adds no condition at all, whereas erase adds
  // both of its conditions with empty value lists. The all-versions preparer does the same when
  // its paths are versions only: one condition without values, not none.
  const std::vector<Case> cases = {
      {"no paths", {}, {}, {}, {}},
      {"root and wildcard only",
       {"\\", "/**/*"},
       {},
       {{"RECURSIVE_PATH", 0, {}}, {"KW_OBJECT_GUID", 0, {}}},
       {{"KW_OBJECT_GUID", 0, {Unique("\\"), Unique("/**/*")}}}},
      {"folder with the recursive suffix",
       {"\\dir\\**\\*"},
       {{"RECURSIVE_PATH", 0, {"dir"}}, {"KW_OBJECT_GUID", 0, {Unique("dir")}}},
       {{"RECURSIVE_PATH", 0, {"dir"}}, {"KW_OBJECT_GUID", 0, {Unique("dir")}}},
       {{"KW_OBJECT_GUID", 0, {Unique("\\dir\\**\\*")}}}},
      // Only the first separator goes; the other wildcard form stays.
      {"slash forms",
       {"//x", "\\d/**/*"},
       {{"RECURSIVE_PATH", 0, {"/x", "d/**/*"}},
        {"KW_OBJECT_GUID", 0, {Unique("/x"), Unique("d/**/*")}}},
       {{"RECURSIVE_PATH", 0, {"/x", "d/**/*"}},
        {"KW_OBJECT_GUID", 0, {Unique("/x"), Unique("d/**/*")}}},
       {{"KW_OBJECT_GUID", 0, {Unique("//x"), Unique("\\d/**/*")}}}},
      {"an item and versions of another",
       {"\\a\\b", versions},
       {{"RECURSIVE_PATH", 0, {"a\\b", versions.substr(1)}},
        {"KW_OBJECT_GUID", 0, {Unique("a\\b"), Unique(versions.substr(1))}}},
       {{"RECURSIVE_PATH", 0, {"a\\b", versions.substr(1)}},
        {"KW_OBJECT_GUID", 0, {Unique("a\\b"), Unique(versions.substr(1))}}},
       {{"KW_OBJECT_GUID", 0, {Unique("\\a\\b")}}}},
      {"versions only",
       {versions},
       {{"RECURSIVE_PATH", 0, {versions.substr(1)}},
        {"KW_OBJECT_GUID", 0, {Unique(versions.substr(1))}}},
       {{"RECURSIVE_PATH", 0, {versions.substr(1)}},
        {"KW_OBJECT_GUID", 0, {Unique(versions.substr(1))}}},
       {{"KW_OBJECT_GUID", 0, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRequest request;
    // Must be the group that Unique works with, or the GUIDs differ.
    SetDbGroup(request, "grp");
    for (const std::string& path : c.paths) AddPath(request, path);
    KWSearchGroup restored, erased, versioned;
    KwSearchRequestPreparerForFSRestore restore('\\', false, nullptr);
    KwSearchRequestPreparerForFSErase erase('\\', false, nullptr);
    KwSearchRequestPreparerForFSViewAllVersions allVersions('\\', false, nullptr);
    // The path step is called directly, so the groups hold nothing from the other steps of
    // preparing a request.
    ASSERT_FALSE(restore.AddPathFilters(restored, request).IsError());
    ASSERT_FALSE(erase.AddPathFilters(erased, request).IsError());
    ASSERT_FALSE(allVersions.AddPathFilters(versioned, request).IsError());
    EXPECT_EQ(CondsOf(restored), c.restore);
    EXPECT_EQ(CondsOf(erased), c.erase);
    EXPECT_EQ(CondsOf(versioned), c.allVersions);
  }
}

TEST(PathConditionsTest, FolderGuidsDependOnDatabaseGroupAndCaseRule) {
  // Gets the GUID of one folder from two preparers, checks that the filtered browse parameter and
  // the browse condition agree, and returns it for the comparisons below.
  auto folderGuid = [](const std::string& group, bool caseSensitive) {
    BrowseRequest request;
    SetDbGroup(request, group);
    AddPath(request, "\\Dir");
    SearchProcessingInfo info;
    KwSearchRequestPreparerForFSFilteredBrowse filtered('\\', caseSensitive, nullptr);
    filtered.SetSearchParameters(info, request);
    KWSearchGroup parent;
    KwSearchRequestPreparerForFSBrowse browse('\\', caseSensitive, nullptr);
    browse.AddPathFilters(parent, request);
    // Checked access: if browse gives no condition, an exception fails the test instead of reading
    // past the end.
    const std::string value = CondsOf(parent).at(0).values.at(0);
    const uint32_t list = SearchProcessingInfo::kSearchParams;
    // The folder parameter is expected at the end of the list, after the general ones.
    const LxMessageBase& last = info.ListAt(list, info.ListSize(list) - 1);
    EXPECT_EQ(last.GetString(DM2ContentIndexing::SearchParameters::kParam), "FILTERED_BROWSE");
    EXPECT_EQ(last.GetString(DM2ContentIndexing::SearchParameters::kValue), value);
    return value;
  };
  EXPECT_EQ(folderGuid("grp", false), Unique("\\Dir"));
  // The capital letter in the path makes this work: with case kept, the text hashed is no longer
  // the folded one that Unique uses.
  EXPECT_NE(folderGuid("grp", true), Unique("\\Dir"));
  EXPECT_NE(folderGuid("other", false), folderGuid("grp", false));
}

}  // namespace
}  // namespace I2
