// The cloud-database browse preparer: backup-time range, service property
// criteria, archive files, response fields and navigation, all in one
// group of conditions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "agents/kw_search_request_preparer_cloud_paas.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/services/zentra_call_helper.h"
#include "search/search_request_view.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using databrowse::IndexDBInfo;
using databrowse::SubclientInfo;
using databrowse::TimeRange;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using testing::AddCriterion;
using testing::AddDataQuery;
using testing::Cond;
using testing::FileGroups;
using testing::Groups;
using testing::Params;
using testing::SoleFileGroupConds;

// Comparing two of these lists also compares the order, so the preparer has to add its parameters
// in the order ExpectedParams gives.
typedef std::vector<std::pair<std::string, std::string>> ParamList;

void SetTimes(BrowseRequest& request, int64_t from, int64_t to) {
  LxMessageBase& range = request.GetMessage(BrowseRequest::kTimeRange);
  range.SetInt64(TimeRange::kFromTime, from);
  range.SetInt64(TimeRange::kToTime, to);
}

// Adds one more subclient on each call. The number of calls matters, since a lower bound counts
// only when the request has exactly one subclient.
void AddSubclient(BrowseRequest& request, int64_t lowerBound) {
  testing::IndexDb(request)
      .AddToList(IndexDBInfo::kSubclients)
      .SetInt64(SubclientInfo::kLowerTimeBound, lowerBound);
}

// Repeated calls reach the same nested filter and append to its list, so ids 7 and 9 end up as two
// entries of one filter.
void AddArchiveFile(BrowseRequest& request, int64_t id) {
  request.GetMessage(BrowseRequest::kAdvConfig)
      .GetMessage(databrowse::BrowseAdvConfig::kFilterSet)
      .GetMessage(databrowse::BrowseFilterSet::kAfileFilter)
      .AddToList(databrowse::AfileFilter::kAfileEntries)
      .SetInt64(databrowse::AFileFilterEntry::kAfileId, id);
}

// Only navigation and the field list vary between requests. The field list keeps a comma after its
// last name, as in "DATA_TYPE,SIZEINKB,", and is an empty string, not a missing parameter, when no
// fields are asked for.
ParamList ExpectedParams(const char* navigation, const std::string& fields) {
  return {{"ENABLE_HIGHLIGHTING", "off"},  {"ENABLE_NAVIGATION", navigation},
          {"ENABLE_FOLDERBROWSE", "off"},  {"ENABLE_DEFAULTFACETS", "false"},
          {"ENABLE_ALL_VERSIONS", "true"}, {"RESPONSE_FIELD_LIST", fields}};
}

class CloudPaaSPreparerTest : public ::testing::Test {
 protected:
  // The helper is a shared instance, so it is reset before and after each test to keep state from
  // passing between tests.
  void SetUp() override { Utils::ZentraCallHelper::Instance()->Reset(); }
  void TearDown() override { Utils::ZentraCallHelper::Instance()->Reset(); }

  CUrError Prepare() {
    // Starts from an empty search on each call, so groups and parameters of an earlier case do not
    // add up. The request is left alone; a test that loops has to renew it itself.
    search = KWSearchReq();
    KwSearchRequestPreparerForCloudPaaSBrowse preparer('/', false, nullptr);
    return preparer.PrepareKWSearchRequest(search, request);
  }

  BrowseRequest request;
  KWSearchReq search;
  EvDebugCapture log;
};

// The request's shape and the conditions of its one group.
struct ConditionCase {
  // The shape function edits an empty request, and the conditions must then match in number,
  // order, operator and values.
  const char* name;
  std::function<void(BrowseRequest&)> shape;
  std::vector<Cond> conditions;
};

// Without a time range the backup-time condition is still sent, with both ends 0, and stands first
// in the group. It must be defined before the table below, which copies it during static
// initialisation.
const Cond kNoTime{"BACKUPTIME", 2, {"0", "0"}};

// Times are cut to their low 32 bits: 4294967296 + 5 becomes 5, and -1 becomes 4294967295.
const ConditionCase kConditionCases[] = {
    {"no time range", [](BrowseRequest&) {}, {kNoTime}},
    {"the request's range", [](BrowseRequest& r) { SetTimes(r, 500, 2000); },
     {{"BACKUPTIME", 2, {"500", "2000"}}}},
    {"low 32 bits", [](BrowseRequest& r) { SetTimes(r, 4294967296LL + 5, -1); },
     {{"BACKUPTIME", 2, {"5", "4294967295"}}}},
    {"one subclient's bound",
     [](BrowseRequest& r) {
       SetTimes(r, 500, 2000);
       // The bound of a sole subclient moves the start of the range up from 500 to 1000; the end
       // stays 2000.
       AddSubclient(r, 1000);
     },
     {{"BACKUPTIME", 2, {"1000", "2000"}}}},
    {"one subclient without bound",
     [](BrowseRequest& r) {
       SetTimes(r, 500, 2000);
       // A bound of 0 counts as no bound, so the start stays 500 instead of dropping to 0.
       AddSubclient(r, 0);
     },
     {{"BACKUPTIME", 2, {"500", "2000"}}}},
    {"two subclients",
     [](BrowseRequest& r) {
       SetTimes(r, 500, 2000);
       // With two subclients neither 1000 nor 1500 is used, and the request's own start of 500
       // stands.
       AddSubclient(r, 1000);
       AddSubclient(r, 1500);
     },
     {{"BACKUPTIME", 2, {"500", "2000"}}}},
    {"a size range",
     [](BrowseRequest& r) {
       LxMessageBase& query = AddDataQuery(r);
       // Two criteria on the same field are merged into one range: operator 4 gives the lower end
       // 10 and operator 2 the upper end 100. In the next case operator 3 gives 11, one above its
       // value, and the open end becomes the largest 64-bit integer.
       AddCriterion(query, 2, 4, {"10"});
       AddCriterion(query, 2, 2, {"100"});
     },
     {kNoTime, {"SIZEINKB", 2, {"10", "100"}}}},
    {"an open size range", [](BrowseRequest& r) { AddCriterion(AddDataQuery(r), 2, 3, {"10"}); },
     {kNoTime, {"SIZEINKB", 2, {"11", "9223372036854775807"}}}},
    {"the first of three values",
     [](BrowseRequest& r) { AddCriterion(AddDataQuery(r), 105, 0, {"db", "obj", "fs"}); },
     {kNoTime, {"ServiceName", 2, {"db"}}}},
    {"a criterion without value",
     [](BrowseRequest& r) {
       LxMessageBase& query = AddDataQuery(r);
       // A criterion without values yields no condition and no error, and the one after it is
       // still read.
       AddCriterion(query, 107, 0, {});
       AddCriterion(query, 112, 0, {"sys1"});
     },
     {kNoTime, {"DBSystemName", 2, {"sys1"}}}},
    {"only the first data query",
     [](BrowseRequest& r) {
       // This query is made with 1 instead of the default kind and must be passed over: field 999
       // would end the preparation with an error if it were read. Of the two data queries that
       // follow, only the first counts.
       AddCriterion(AddDataQuery(r, 1), 999, 0, {"never read"});
       AddCriterion(AddDataQuery(r), 117, 0, {"n1"});
       AddCriterion(AddDataQuery(r), 116, 0, {"n2"});
     },
     {kNoTime, {"DBNodeOCID", 2, {"n1"}}}},
    {"archive files",
     [](BrowseRequest& r) {
       AddCriterion(AddDataQuery(r), 103, 0, {"tag"});
       // Archive file ids follow the criteria as one condition that keeps every id, unlike a
       // criterion, of which only the first value is used.
       AddArchiveFile(r, 7);
       AddArchiveFile(r, 9);
     },
     {kNoTime, {"BackupTag", 2, {"tag"}}, {"AFILEID", 0, {"7", "9"}}}},
};

TEST_F(CloudPaaSPreparerTest, TimeCriteriaAndArchiveFilesMakeOneGroup) {
  for (const ConditionCase& c : kConditionCases) {
    SCOPED_TRACE(c.name);
    // The shapes add to lists, so each case needs a fresh request.
    request = BrowseRequest();
    c.shape(request);
    ASSERT_FALSE(Prepare().IsError());
    EXPECT_EQ(SoleFileGroupConds(search), c.conditions);
    EXPECT_EQ(search.GetInt64(KWSearchReq::kSiteMode), 6);
    // Time, criteria and archive files all belong in the sole file group; nothing may move to the
    // common or custom filters.
    EXPECT_TRUE(Groups(search, SearchFilterSet::kCommonFilter).empty());
    EXPECT_TRUE(Groups(search, SearchFilterSet::kCustomFilter).empty());
  }
}

TEST_F(CloudPaaSPreparerTest, EveryTableFieldHasItsName) {
  const std::pair<int, const char*> table[] = {
      {2, "SIZEINKB"},          {103, "BackupTag"},       {104, "BackupTagOCID"},
      {105, "ServiceName"},     {106, "ServiceOCID"},     {107, "Region"},
      {108, "CreatedBy"},       {109, "IdentityDomain"},  {110, "CompartmentName"},
      {111, "CompartmentOCID"}, {112, "DBSystemName"},    {113, "DBSystemOCID"},
      {114, "DBHomeName"},      {115, "DBHomeOCID"},      {116, "DBNodeName"},
      {117, "DBNodeOCID"},
  };
  KwSearchRequestPreparerForCloudPaaSBrowse preparer('/', false, nullptr);
  for (const auto& entry : table) {
    const char* name =
        preparer.ConvertFilterEnumToDm2FieldValue(databrowse::FilteredBrowseField{entry.first});
    ASSERT_NE(name, nullptr) << entry.first;
    EXPECT_STREQ(name, entry.second);
  }
  // Includes 118, just past the last entry, and 145, which the next test uses as a criterion. A
  // null name is how the converter says that a field is not in its table.
  for (int outside : {0, 1, 30, 38, 101, 118, 145, -1}) {
    EXPECT_EQ(preparer.ConvertFilterEnumToDm2FieldValue(databrowse::FilteredBrowseField{outside}),
              nullptr)
        << outside;
  }
}

// An unknown field in a criterion is an error, whereas an unknown field in the result list is
// skipped, as the next test shows with 999.
TEST_F(CloudPaaSPreparerTest, AFieldOutsideTheTableEndsThePreparation) {
  for (int field : {145, 999}) {
    SCOPED_TRACE(field);
    request = BrowseRequest();
    AddCriterion(AddDataQuery(request), field, 0, {"x"});
    const CUrError err = Prepare();
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    const std::string text = "Failed to convert filter field " + std::to_string(field);
    EXPECT_NE(FXErrorUtil::GetMessage(err).find(text), std::string::npos)
        << FXErrorUtil::GetMessage(err);
    EXPECT_TRUE(log.Contains("Received unknown filterField field " + std::to_string(field)));
    // Not even the backup-time condition is left behind, so a failed preparation gives no partly
    // filled file group.
    EXPECT_TRUE(FileGroups(search).empty());
  }
}

// Navigation is turned on only when the query has both the switch and facets; either one alone
// leaves it off.
TEST_F(CloudPaaSPreparerTest, ResponseFieldsAndNavigationFollowTheFirstDataQuery) {
  struct Case {
    const char* name;
    bool query;
    std::vector<int64_t> fields;
    int64_t navigation;
    bool facets;
    ParamList params;
  } cases[] = {
      {"no data query", false, {}, 0, false, ExpectedParams("off", "")},
      {"fields 105 and 107", true, {105, 107}, 0, false,
       ExpectedParams("off", "DATA_TYPE,ServiceName,Region,")},
      {"a field outside the table", true, {105, 999, 107}, 0, false,
       ExpectedParams("off", "DATA_TYPE,ServiceName,Region,")},
      {"no fields asked for", true, {}, 0, false, ExpectedParams("off", "")},
      {"navigation without facets", true, {}, 1, false, ExpectedParams("off", "")},
      {"navigation with facets", true, {2}, 1, true, ExpectedParams("on", "DATA_TYPE,SIZEINKB,")},
      {"facets without navigation", true, {}, 0, true, ExpectedParams("off", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    request = BrowseRequest();
    // Built for every case but attached only when the case has facets, so that the copy in the
    // search can be compared with it.
    databrowse::StatsRequest facets;
    facets.AddToList(databrowse::StatsRequest::kFacets);
    if (c.query) {
      LxMessageBase& query = AddDataQuery(request);
      query.SetInt64(databrowse::Query::kNavigationSwitch, c.navigation);
      if (c.facets) query.SetMessage(databrowse::Query::kStatsRequest, facets);
      // GetIntList gives a reference to the stored list, so the assignment replaces the result
      // fields in the request itself.
      query.GetMessage(databrowse::Query::kDataParam)
          .GetIntList(databrowse::DataParam::kResultFields) = c.fields;
    }
    ASSERT_FALSE(Prepare().IsError());
    EXPECT_EQ(Params(search), c.params);
    const LxMessageBase* copied = search.FindMessage(KWSearchReq::kStatsRequest);
    // The facets are copied whenever the query has them, even when the navigation switch is 0 and
    // ENABLE_NAVIGATION stays off.
    EXPECT_EQ(copied != nullptr, c.facets);
    if (copied != nullptr) {
      EXPECT_TRUE(copied->Equals(facets)) << copied->ToXml();
    }
  }
}

}  // namespace
}  // namespace I2
