// File filters of the find preparer: the conditions group in its order and
// under its rules, the browse-path group and the CI/EE group; and the
// browse paths in recursive, object and GUID mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/path_utils.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer_fs_find.h"
#include "search_request_view.h"

namespace I2 {
namespace {

using databrowse::BrowseAdvConfig;
using databrowse::BrowseAdvOptions;
using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchGroup;
using DM2ContentIndexing::KWSearchReq;
using testing::AddCriterion;
using testing::AddDataQuery;
using testing::AddPath;
using testing::Cond;
using testing::CondsOf;
using testing::FileGroups;
using testing::Options;
using testing::SetDbGroup;
using testing::SetToTime;

// The tests build up request step by step and read the result from search. The call helper behind
// ZentraCallHelper::Instance() is one object shared by the whole process, so it is reset before
// and after each test; otherwise a cloud laptop flag set in one test would change the conditions
// in the next.
class FileFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Utils::ZentraCallHelper::Instance()->Reset();
    SetDbGroup(request, "grp");
    // This 200 returns as the upper bound in kDeleted and in the BACKUPTIME conditions, so the
    // values must be changed together.
    SetToTime(request, 200);
  }
  void TearDown() override { Utils::ZentraCallHelper::Instance()->Reset(); }

  // The conditions group of SetFileFilters.
  std::vector<Cond> Conditions() {
    // Starting from an empty search makes groups[0] the group of this very call, so a test can
    // alter the request and call again.
    search = KWSearchReq();
    KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
    // EXPECT is needed here because the ASSERT macros return without a value and cannot be used in
    // a function that returns a vector.
    EXPECT_FALSE(preparer.SetFileFilters(search, request).IsError());
    std::vector<const LxMessageBase*> groups = FileGroups(search);
    return groups.empty() ? std::vector<Cond>{} : CondsOf(*groups[0]);
  }

  BrowseRequest request;
  KWSearchReq search;
};

// These four conditions are what a request with only a database group and a to-time gives. The
// tests compare whole lists, so both the presence and the position of a condition count.
const Cond kPseudo{"IdxIsPseudo", 4, {"true"}};
const Cond kVisible{"IS_VISIBLE", 4, {"false"}};
const Cond kDeleted{"DATE_DELETED", 4, {"0", "200"}};
const Cond kViews{"IdxViewId", 0, {"default", "SystemState"}};

// Each optional source is filled once, so a single comparison fixes the place of every condition
// in the group.
TEST_F(FileFiltersTest, EveryConditionInItsOrder) {
  Options(request).SetInt64(BrowseAdvOptions::kFilterHidden, 1);
  // The text is split at the blank, and the two parts are used twice: as values of FILE_READACLS
  // and again of FILE_DENYACLS.
  request.GetMessage(BrowseRequest::kHeader)
      .GetMessage(databrowse::BrowseHeader::kReqInfo)
      .SetString(databrowse::BrowseReqInfo::kAclText, "S-1 S-2");
  // Only the extension is asked for, yet DATA_TYPE with 1 and 4 appears as well. It comes with the
  // data query; the requests of the next test have no data query and do not get it.
  AddCriterion(AddDataQuery(request), 26, 0, {"txt"});
  request.AddToList(BrowseRequest::kFilterPaths)
      .SetString(databrowse::BrowsePath::kPath, "\\\\skip\\\\me\\");
  LxMessageBase& afiles = request.GetMessage(BrowseRequest::kAdvConfig)
                              .GetMessage(BrowseAdvConfig::kFilterSet)
                              .GetMessage(databrowse::BrowseFilterSet::kAfileFilter);
  afiles.AddToList(databrowse::AfileFilter::kAfileEntries)
      .SetInt64(databrowse::AFileFilterEntry::kAfileId, 7);
  // The id is 2^32 + 5 and arrives as "5", because only the low 32 bits are kept.
  afiles.AddToList(databrowse::AfileFilter::kAfileEntries)
      .SetInt64(databrowse::AFileFilterEntry::kAfileId, 4294967296LL + 5);
  request.GetMessage(BrowseRequest::kTimeRange).SetInt64(databrowse::TimeRange::kFromTime, 100);
  // Without this flag the time range set above would add no BACKUPTIME condition.
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop("grp", true);

  EXPECT_EQ(Conditions(), (std::vector<Cond>{kViews,
                                             kDeleted,
                                             {"FILE_READACLS", 0, {"S-1", "S-2"}},
                                             {"FILE_DENYACLS", 4, {"S-1", "S-2"}},
                                             {"EXT_NAME", 0, {"txt"}},
                                             {"DATA_TYPE", 0, {"1", "4"}},
                                             {"RECURSIVE_PATH", 4, {"\\skip\\me"}},
                                             {"AFILEID", 0, {"7", "5"}},
                                             kPseudo,
                                             kVisible,
                                             {"Hidden", 3, {"true"}},
                                             {"BACKUPTIME", 2, {"100", "200"}}}));
  std::vector<const LxMessageBase*> groups = FileGroups(search);
  ASSERT_EQ(groups.size(), 2u);  // no CI/EE values
  EXPECT_EQ(groups[0]->GetInt64(KWSearchGroup::kGroupOperator), 2);
}

// One request is changed throughout, so each step inherits the options set before it. Moving or
// removing a step changes what the later ones expect.
TEST_F(FileFiltersTest, ViewsDeletedHiddenAndBackupTimeRules) {
  EXPECT_EQ(Conditions(), (std::vector<Cond>{kViews, kDeleted, kPseudo, kVisible}));

  // An option stored as 0 must act like one that was not set at all.
  Options(request).SetInt64(BrowseAdvOptions::kShowDeleted, 0);
  EXPECT_EQ(Conditions()[1], kDeleted) << "showDeleted 0 still limits deletion";
  Options(request).SetInt64(BrowseAdvOptions::kShowDeleted, 1);
  EXPECT_EQ(Conditions(), (std::vector<Cond>{kViews, kPseudo, kVisible}));

  Options(request).SetInt64(BrowseAdvOptions::kTroubleshootingMode, 1);
  // In troubleshooting mode the hidden filter has no effect: the expected list has no Hidden
  // condition although this option is on. The extra view goes between the two default ones.
  Options(request).SetInt64(BrowseAdvOptions::kFilterHidden, 1);
  EXPECT_EQ(
      Conditions(),
      (std::vector<Cond>{
          {"IdxViewId", 0, {"default", "Troubleshooting", "SystemState"}}, kPseudo, kVisible}));
  Options(request).SetInt64(BrowseAdvOptions::kTroubleshootingMode, 0);
  // The hidden filter is still on from above and troubleshooting is off again, so this option
  // alone keeps the Hidden condition out. The three that remain are views, pseudo and visible.
  Options(request).SetInt64(BrowseAdvOptions::kShowHidden, 1);
  EXPECT_EQ(Conditions().size(), 3u) << "a link request shows hidden items";

  LxMessageBase& config = request.GetMessage(BrowseRequest::kAdvConfig);
  // A list of view names replaces the default views entirely, and the single view name set below
  // wins over the list while both are present.
  config.GetTextList(BrowseAdvConfig::kViewNames) = {"v1", "v2"};
  EXPECT_EQ(Conditions()[0], (Cond{"IdxViewId", 0, {"v1", "v2"}}));
  config.SetString(BrowseAdvConfig::kViewName, "only");
  EXPECT_EQ(Conditions()[0], (Cond{"IdxViewId", 0, {"only"}}));

  // A time range is a backup-time window only on a cloud laptop without a
  // job filter.
  Options(request).SetInt64(BrowseAdvOptions::kShowDeleted, 1);
  // Removing both settings brings the default views back. The count of 3 is then views, pseudo and
  // visible, and a backup-time window would make it 4.
  config.Clear(BrowseAdvConfig::kViewName);
  config.Clear(BrowseAdvConfig::kViewNames);
  EXPECT_EQ(Conditions().size(), 3u);
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop("grp", true);
  // No from-time was set, so the window starts at 0 and ends at the fixture's 200.
  EXPECT_EQ(Conditions().back(), (Cond{"BACKUPTIME", 2, {"0", "200"}}));
  // The laptop flag is still on here, so it is the job filter that removes the window again.
  config.GetMessage(BrowseAdvConfig::kFilterSet)
      .GetMessage(databrowse::BrowseFilterSet::kJobFilter)
      .SetInt64(databrowse::JobFilter::kJobId, 5);
  EXPECT_EQ(Conditions().size(), 3u);
}

TEST_F(FileFiltersTest, StatusValuesMakeTheThirdGroup) {
  // One criterion feeds two conditions: CI_STATUS and EE_STATUS both receive the full value list.
  AddCriterion(AddDataQuery(request), 101, 0, {"1", "3"});
  // The returned conditions are not needed; the call is made to fill search, whose third group is
  // examined.
  Conditions();
  std::vector<const LxMessageBase*> groups = FileGroups(search);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[2]
                ->FindMessage(KWSearchGroup::kFilter)
                ->GetInt64(DM2ContentIndexing::KWSearchFilter::kFilterOperator),
            0);
  EXPECT_EQ(CondsOf(*groups[2]),
            (std::vector<Cond>{{"CI_STATUS", 0, {"1", "3"}}, {"EE_STATUS", 0, {"1", "3"}}}));
}

TEST_F(FileFiltersTest, ADataQueryErrorAppendsNoGroup) {
  AddCriterion(AddDataQuery(request), 3, 0, {"x"});
  // The preparer is built here because Conditions() expects success.
  KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
  CUrError err = preparer.SetFileFilters(search, request);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  // The group is not appended in part: conditions that come ahead of the data query's, such as the
  // views, are missing too.
  EXPECT_TRUE(FileGroups(search).empty());
}

// ---- Browse paths -------------------------------------------------------------

struct PathCase {
  const char* name;
  char delimiter;
  std::vector<std::string> paths;
  std::vector<std::string> values;  // of RECURSIVE_PATH; empty: no condition
};

// Worked example: \a\**\*\b\**\* loses its first \**\* and its leading separator and becomes
// a\b\**\*, so the second suffix stays. A path with nothing left after cutting adds no value,
// which is why "/" beside "/x" yields only x.
TEST(PathFiltersTest, RecursiveModeCutsSuffixAndLeadingSeparator) {
  const std::vector<PathCase> cases = {
      {"no paths", '\\', {}, {}},
      {"the root", '\\', {"\\"}, {}},
      {"slash root", '/', {"/"}, {}},
      {"whole-tree forms", '\\', {"", "\\**\\*", "/**/*"}, {}},
      {"folder with suffix", '\\', {"\\a\\b\\**\\*"}, {"a\\b"}},
      {"leading slash only", '/', {"/home//user/"}, {"home/user"}},
      {"drive letter kept", '\\', {"C:\\data"}, {"C:\\data"}},
      {"only the first suffix", '\\', {"\\a\\**\\*\\b\\**\\*"}, {"a\\b\\**\\*"}},
      {"slash form not cut inside", '/', {"/a/**/*/b"}, {"a/**/*/b"}},
      {"root and a folder", '/', {"/", "/x"}, {"x"}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseRequest request;
    // The paths go in unprocessed, so all cutting and joining of separators is the preparer's
    // work.
    for (const std::string& path : c.paths) AddPath(request, path);
    KwSearchRequestPreparerForFSFind preparer(c.delimiter, false, nullptr);
    KWSearchGroup group;
    ASSERT_FALSE(preparer.AddPathFilters(group, request).IsError());
    std::vector<Cond> expected;
    if (!c.values.empty()) expected.push_back({"RECURSIVE_PATH", 0, c.values});
    EXPECT_EQ(CondsOf(group), expected);
  }
}

// The path becomes /Docs/A.txt, then an object GUID, and that GUID together with the database
// group gives the value sent. The single value also proves which mode ran: GUID mode would have
// sent one for "/" too.
TEST(PathFiltersTest, ObjectModeSendsUniqueGuidsOfObjectGuids) {
  BrowseRequest request;
  SetDbGroup(request, "grp");
  Options(request).SetInt64(BrowseAdvOptions::kBrowseByObjectGuid, 1);
  request.SetInt64(BrowseRequest::kPathGuidType, 1);  // object mode wins
  AddPath(request, "/");
  AddPath(request, "/Docs//A.txt");
  KwSearchRequestPreparerForFSFind sensitive('/', true, nullptr);
  KWSearchGroup group;
  ASSERT_FALSE(sensitive.AddPathFilters(group, request).IsError());
  std::string objectGuid;
  // The flag is the reverse of the constructor's: a preparer built with true, for case-sensitive
  // names, matches an object GUID made with false, meaning no folding.
  GetObjectGuid("/Docs/A.txt", false, '/', objectGuid);
  EXPECT_EQ(
      CondsOf(group),
      (std::vector<Cond>{{"KW_OBJECT_GUID", 0, {sensitive.GetUniqueGUID(objectGuid, "grp")}}}));

  // A case-insensitive application asks for the folded object GUID.
  KwSearchRequestPreparerForFSFind folding('/', false, nullptr);
  KWSearchGroup folded;
  ASSERT_FALSE(folding.AddPathFilters(folded, request).IsError());
  GetObjectGuid("/Docs/A.txt", true, '/', objectGuid);
  EXPECT_EQ(CondsOf(folded)[0].values[0], folding.GetUniqueGUID(objectGuid, "grp"));
  // The path mixes upper and lower case, so folding must change it. A path already in folded form
  // would give equal GUIDs and prove nothing.
  EXPECT_NE(CondsOf(folded)[0].values[0], CondsOf(group)[0].values[0]);

  // Only the whole tree: no condition.
  BrowseRequest rootOnly = request;
  // The copy keeps the database group and object mode, so only the paths differ from the request
  // above.
  rootOnly.Clear(BrowseRequest::kPaths);
  AddPath(rootOnly, "/");
  KWSearchGroup none;
  ASSERT_FALSE(sensitive.AddPathFilters(none, rootOnly).IsError());
  EXPECT_TRUE(CondsOf(none).empty());
}

// Nothing is normalised in this mode: the empty text still counts as a value, and the doubled and
// trailing separators go into the GUID as given. The values keep the order of the paths.
TEST(PathFiltersTest, GuidModeSendsUniqueGuidsOfTheRawTexts) {
  BrowseRequest request;
  SetDbGroup(request, "grp");
  request.SetInt64(BrowseRequest::kPathGuidType, 1);
  AddPath(request, "");
  AddPath(request, "\\\\raw\\");
  KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
  KWSearchGroup group;
  ASSERT_FALSE(preparer.AddPathFilters(group, request).IsError());
  EXPECT_EQ(CondsOf(group), (std::vector<Cond>{{"KW_OBJECT_GUID",
                                                0,
                                                {preparer.GetUniqueGUID("", "grp"),
                                                 preparer.GetUniqueGUID("\\\\raw\\", "grp")}}}));
}

}  // namespace
}  // namespace I2
