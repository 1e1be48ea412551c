// The find preparer's whole search request: site mode, common, security,
// file and custom filters, processing information, user and keyword; the
// stop of the pipeline at a failing step.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/job_info_browse.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer_fs_find.h"
#include "search/kw_search_request_preparers_fs.h"
#include "search_request_view.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::SearchFilterSet;
using DM2ContentIndexing::SearchProcessingInfo;
using testing::AddCriterion;
using testing::AddDataQuery;
using testing::Cond;
using testing::CondsOf;
using testing::FileGroups;
using testing::Groups;
using testing::IndexDb;
using testing::Params;
using testing::SetDbGroup;
using testing::SetToTime;

// A list of pairs rather than a map, because the order is compared and a name may occur twice, as
// INDEX_ROUTING_KEY does below.
typedef std::vector<std::pair<std::string, std::string>> ParamList;

// The parameters sent with every successful request here, in their order. The test without
// collapsing removes entries 5 and 6 by position, so a parameter inserted before them must also
// move those indexes.
const ParamList kFindParams = {
    {"ENABLE_HIGHLIGHTING", "off"},
    {"ENABLE_NAVIGATION", "off"},
    {"ENABLE_FOLDERBROWSE", "off"},
    {"ENABLE_DEFAULTFACETS", "false"},
    {"ENABLE_ALL_VERSIONS", "true"},
    {"COLLAPSE_FIELD", "KW_OBJECT_GUID"},
    {"COLLAPSE_SORT", "BACKUPTIME desc"},
    {"RESPONSE_FIELD_LIST",
     "FAST_URL,BACKUPTIME,SIZEINKB,MODIFIEDTIME,CONTENTID,KW_TURBO_GUID,AFILEID,AFILEOFFSET,"
     "PLEXANO,FILE_NAME,FILE_FOLDER,KWSTUB,DATA_TYPE,APPID,IdxMetaData,JOBID,CISTATE,"
     "DATE_DELETED,IdxFlags,KW_OBJECT_GUID,PARENT_GUID"},
};

// Each call appends one more subclient to the index database entry; it does not replace the
// earlier one.
void AddSubclient(BrowseRequest& request, int64_t id) {
  IndexDb(request)
      .AddToList(databrowse::IndexDBInfo::kSubclients)
      .SetInt64(databrowse::SubclientInfo::kSubclientId, id);
}

// The value -999 marks a missing or repeated security group. It keeps that failure apart from a
// single group with an empty id list, which is a valid result.
std::vector<int64_t> SecurityIds(const KWSearchReq& search) {
  std::vector<const LxMessageBase*> groups = Groups(search, SearchFilterSet::kSecurityFilter);
  if (groups.size() != 1) return {-999};
  return groups[0]->GetIntList(DM2ContentIndexing::KWTovelSecurityGroup::kIds);
}

// The fixture sets only the database group, so whatever else a test finds comes from its own
// settings or from defaults. Prepare() does not empty search first, so a test that prepares twice
// assigns a fresh KWSearchReq in between.
class FindPreparerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Utils::ZentraCallHelper::Instance()->Reset();
    SetDbGroup(request, "grp");
  }
  void TearDown() override { Utils::ZentraCallHelper::Instance()->Reset(); }

  // Without a job info the request carries no custom groups. A job info passed in belongs to the
  // test and outlives the preparer, which exists only for this call.
  CUrError Prepare(SolrBrowseJobInfo* jobInfo = nullptr) {
    KwSearchRequestPreparerForFSFind preparer('\\', false, jobInfo);
    return preparer.PrepareKWSearchRequest(search, request);
  }

  BrowseRequest request;
  KWSearchReq search;
};

// Apart from the database group, only a subclient and a to-time are given, so the test records the
// defaults of each step: fixed states, four file conditions, an empty user and the keyword "*".
TEST_F(FindPreparerTest, PlainFindGivesTheWholeSearchRequest) {
  AddSubclient(request, 3);
  SetToTime(request, 1700);
  ASSERT_FALSE(Prepare().IsError());

  EXPECT_EQ(search.GetInt64(KWSearchReq::kSiteMode), 6);

  std::vector<const LxMessageBase*> common = Groups(search, SearchFilterSet::kCommonFilter);
  ASSERT_EQ(common.size(), 1u);
  EXPECT_EQ(common[0]->GetInt64(DM2ContentIndexing::KWSearchGroup::kGroupOperator), 2);
  EXPECT_EQ(common[0]
                ->FindMessage(DM2ContentIndexing::KWSearchGroup::kFilter)
                ->GetInt64(DM2ContentIndexing::KWSearchFilter::kFilterOperator),
            2);
  // None of these states comes from the request; they form the only condition of the common group.
  EXPECT_EQ(CondsOf(*common[0]),
            (std::vector<Cond>{{"CISTATE",
                                0,
                                {"0", "1", "2", "12", "13", "14", "15", "16", "17", "1014", "1016",
                                 "2016", "3334", "3335"}}}));

  std::vector<const LxMessageBase*> security = Groups(search, SearchFilterSet::kSecurityFilter);
  ASSERT_EQ(security.size(), 1u);
  const uint32_t fvs = DM2ContentIndexing::KWTovelSecurityGroup::kFieldValues;
  ASSERT_EQ(security[0]->ListSize(fvs), 1u);
  EXPECT_EQ(security[0]->ListAt(fvs, 0).GetString(DM2ContentIndexing::FieldValue::kField),
            "SubClient");
  EXPECT_EQ(SecurityIds(search), (std::vector<int64_t>{3}));

  std::vector<const LxMessageBase*> files = FileGroups(search);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(CondsOf(*files[0]), (std::vector<Cond>{{"IdxViewId", 0, {"default", "SystemState"}},
                                                   {"DATE_DELETED", 4, {"0", "1700"}},
                                                   {"IdxIsPseudo", 4, {"true"}},
                                                   {"IS_VISIBLE", 4, {"false"}}}));
  // The browse-path group is sent even when it has no conditions, so a status group, if present,
  // has index 2.
  EXPECT_TRUE(CondsOf(*files[1]).empty());
  EXPECT_TRUE(Groups(search, SearchFilterSet::kCustomFilter).empty());

  EXPECT_EQ(Params(search), kFindParams);
  const LxMessageBase& info = *search.FindMessage(KWSearchReq::kProcessingInfo);
  // Checking isSet makes a stored zero fail as well: without a data query, paging and sort keys
  // must be absent.
  EXPECT_FALSE(info.isSet(SearchProcessingInfo::kPageSize));
  EXPECT_FALSE(info.isSet(SearchProcessingInfo::kSortFields));

  const LxMessageBase* user = search.FindMessage(KWSearchReq::kUserInfo);
  ASSERT_NE(user, nullptr);
  // The user field must be present even when the request names nobody, so its presence is checked
  // apart from its empty value.
  EXPECT_TRUE(user->isSet(DM2ContentIndexing::SearchUserInfo::kUser));
  EXPECT_EQ(user->GetString(DM2ContentIndexing::SearchUserInfo::kUser), "");

  const LxMessageBase& keyword =
      *search.FindMessage(KWSearchReq::kFilters)->FindMessage(SearchFilterSet::kKeyword);
  EXPECT_EQ(keyword.GetString(DM2ContentIndexing::KWSearchKeyword::kKeyword), "*");
  EXPECT_EQ(keyword.GetInt64(DM2ContentIndexing::KWSearchKeyword::kKeywordMode), 2);
}

TEST_F(FindPreparerTest, KeywordAndUserComeFromTheRequest) {
  request.SetString(BrowseRequest::kUser, "alice");
  // Only the first value of the criterion becomes the keyword. DATA_TYPE is looked for at index 2,
  // directly after views and deletion, so a condition made from the keyword ahead of it would be
  // noticed.
  AddCriterion(AddDataQuery(request), 30, 0, {"report*", "ignored"});
  ASSERT_FALSE(Prepare().IsError());
  EXPECT_EQ(search.FindMessage(KWSearchReq::kUserInfo)
                ->GetString(DM2ContentIndexing::SearchUserInfo::kUser),
            "alice");
  EXPECT_EQ(search.FindMessage(KWSearchReq::kFilters)
                ->FindMessage(SearchFilterSet::kKeyword)
                ->GetString(DM2ContentIndexing::KWSearchKeyword::kKeyword),
            "report*");
  // The keyword is no condition; the type default is.
  EXPECT_EQ(CondsOf(*FileGroups(search)[0])[2], (Cond{"DATA_TYPE", 0, {"1", "4"}}));
}

struct SecurityCase {
  const char* name;
  std::vector<std::vector<std::string>> criteria145;  // criteria of field 145, in order
  // Used only when criteria145 has entries, since no query is added otherwise.
  int64_t queryType;
  std::vector<int64_t> subclients;
  int64_t entity;
  std::vector<int64_t> entityFilters;
  std::vector<int64_t> ids;
};

// Criterion 145 of a data query takes precedence over all other sources. Its values are read as
// leading numbers: " 7" gives 7, "8abc" gives 8, "x" gives 0, and 99999999999 is cut to
// 2147483647. Without it, the subclients come first and the entity after them. A zero is kept
// among the subclients but dropped for the entity and its filters.
TEST_F(FindPreparerTest, SecurityIdsFollowCriterionSubclientsAndEntities) {
  const std::vector<SecurityCase> cases = {
      {"first criterion 145 wins", {{"12", " 7", "x"}, {"99"}}, 0, {3}, 5, {}, {12, 7, 0}},
      {"criterion clamps to 32 bits",
       {{"99999999999", "-99999999999", "8abc"}},
       0,
       {},
       0,
       {},
       {2147483647, -2147483648LL, 8}},
      {"criterion outside a data query is ignored", {{"12"}}, 1, {3}, 5, {}, {3, 5}},
      {"subclients then the entity", {}, 0, {3, 0}, 5, {}, {3, 0, 5}},
      {"an entity of 0 is not added", {}, 0, {3, 0}, 0, {}, {3, 0}},
      {"entity filters replace the entity", {}, 0, {}, 5, {0, 9}, {9}},
      {"nothing known gives an empty list", {}, 0, {}, 0, {}, {}},
  };
  for (const SecurityCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives through all the cases, so both messages are renewed; otherwise subclients
    // and groups would pile up. This also drops the database group from SetUp, which these cases
    // do not need.
    request = BrowseRequest();
    search = KWSearchReq();
    if (!c.criteria145.empty()) {
      LxMessageBase& query = AddDataQuery(request, c.queryType);
      // A criterion of another field comes first, so the ids must be found by field number and not
      // by position.
      AddCriterion(query, 0, 0, {"a"});
      for (const auto& values : c.criteria145) AddCriterion(query, 145, 0, values);
    }
    for (int64_t id : c.subclients) AddSubclient(request, id);
    // The entity is written even when it is 0, so the zero cases test a stored zero and not a
    // missing entity.
    request.GetMessage(BrowseRequest::kEntity)
        .SetInt64(KwEntities::GenericEntity::kSubclientId, c.entity);
    for (int64_t id : c.entityFilters) {
      request.AddToList(BrowseRequest::kEntityFilters)
          .GetMessage(databrowse::EntityWithFilters::kEntity)
          .SetInt64(KwEntities::GenericEntity::kSubclientId, id);
    }
    // A failure here ends the whole test, so the cases after it do not run.
    ASSERT_FALSE(Prepare().IsError());
    EXPECT_EQ(SecurityIds(search), c.ids);
  }
}

// Each version filter of the job info becomes its own custom group, in the same order.
TEST_F(FindPreparerTest, CustomGroupsComeFromTheVersionFilters) {
  SolrBrowseJobInfo jobInfo("browse-1", "grp", "db");
  AfileInfo withOffset;
  withOffset.afileId = 100;
  withOffset.offset = 4096;
  AfileInfo without;
  without.afileId = 200;
  // This marker leaves the AFILEOFFSET condition out, so the second group holds the file id alone.
  // A real offset such as 4096 is sent together with 0.
  without.offset = AfileInfo::kNoOffset;
  jobInfo.SetVersionFilters({withOffset, without});
  ASSERT_FALSE(Prepare(&jobInfo).IsError());

  std::vector<const LxMessageBase*> custom = Groups(search, SearchFilterSet::kCustomFilter);
  ASSERT_EQ(custom.size(), 2u);
  EXPECT_EQ(custom[0]->GetInt64(DM2ContentIndexing::KWSearchGroup::kGroupOperator), 0);
  EXPECT_EQ(CondsOf(*custom[0]),
            (std::vector<Cond>{{"AFILEID", 2, {"100"}}, {"AFILEOFFSET", 0, {"0", "4096"}}}));
  // Cond does not carry the field value flag, so the second field value, the offset, is read from
  // the message itself.
  const LxMessageBase& offset = custom[0]
                                    ->FindMessage(DM2ContentIndexing::KWSearchGroup::kFilter)
                                    ->ListAt(DM2ContentIndexing::KWSearchFilter::kFieldValues, 1);
  EXPECT_EQ(offset.GetInt64(DM2ContentIndexing::FieldValue::kFieldValueFlag), 1);
  EXPECT_EQ(CondsOf(*custom[1]), (std::vector<Cond>{{"AFILEID", 2, {"200"}}}));
}

// Paging is taken over as a whole from the last data query: the second one sets only a first item
// of 20, so the 50 of the first is lost and the page size ends at 0.
TEST_F(FindPreparerTest, PagingAndSortKeysComeFromTheDataQueries) {
  LxMessageBase& first = AddDataQuery(request);
  LxMessageBase& data = first.GetMessage(databrowse::Query::kDataParam);
  data.GetMessage(databrowse::DataParam::kPaging).SetInt64(databrowse::BrowsePaging::kPageSize, 50);
  LxMessageBase& sort = data.GetMessage(databrowse::DataParam::kSortParam);
  sort.GetIntList(databrowse::SortParam::kSortFields) = {38, 0};
  // The 5 is not passed on as it stands: the keys expected below carry only 0 or 1 as their
  // direction.
  sort.SetInt64(databrowse::SortParam::kSortDirection, 5);
  AddDataQuery(request, 1);  // not a data query: no paging, no sort
  // The first query is filled completely before others are added, so no reference into the list is
  // used after it has grown.
  LxMessageBase& second = AddDataQuery(request);
  LxMessageBase& data2 = second.GetMessage(databrowse::Query::kDataParam);
  data2.GetMessage(databrowse::DataParam::kPaging)
      .SetInt64(databrowse::BrowsePaging::kFirstItem, 20);
  data2.GetMessage(databrowse::DataParam::kSortParam)
      .GetIntList(databrowse::SortParam::kSortFields) = {31};
  ASSERT_FALSE(Prepare().IsError());

  const LxMessageBase& info = *search.FindMessage(KWSearchReq::kProcessingInfo);
  EXPECT_EQ(info.GetInt64(SearchProcessingInfo::kPageSize), 0);  // the second query's
  EXPECT_EQ(info.GetInt64(SearchProcessingInfo::kStartIndex), 20);
  // Name and direction are collected as pairs so that one comparison also checks the order of the
  // sort keys.
  std::vector<std::pair<std::string, int64_t>> keys;
  for (size_t i = 0; i < info.ListSize(SearchProcessingInfo::kSortFields); ++i) {
    const LxMessageBase& key = info.ListAt(SearchProcessingInfo::kSortFields, i);
    keys.emplace_back(key.GetString(DM2ContentIndexing::PagingConfig::kSortBy),
                      key.GetInt64(DM2ContentIndexing::PagingConfig::kSortDirection));
  }
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, int64_t>>{
                      {"DATA_TYPE", 1}, {"FILE_NAME_STRING", 0}, {"AFILEID", 1}}));
}

// The pipeline runs site mode, common, security, file and custom filters, then processing
// information, user and keyword. An error ends it at once but does not undo the earlier steps, so
// the caller is left with a partly filled search.
TEST_F(FindPreparerTest, ASortFieldWithoutNameStopsBeforeTheProcessingInformation) {
  AddSubclient(request, 3);
  request.SetString(BrowseRequest::kUser, "alice");
  AddDataQuery(request)
      .GetMessage(databrowse::Query::kDataParam)
      .GetMessage(databrowse::DataParam::kSortParam)
      .GetIntList(databrowse::SortParam::kSortFields) = {0, 3};
  SolrBrowseJobInfo jobInfo("browse-1", "grp", "db");
  AfileInfo afile;
  afile.afileId = 9;
  // Gives the custom step something to produce, so its group proves that the step ran before the
  // failure.
  jobInfo.SetVersionFilters({afile});

  CUrError err = Prepare(&jobInfo);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Failed to convert sort field 3");
  EXPECT_EQ(search.GetInt64(KWSearchReq::kSiteMode), 6);
  EXPECT_EQ(Groups(search, SearchFilterSet::kCommonFilter).size(), 1u);
  EXPECT_EQ(Groups(search, SearchFilterSet::kSecurityFilter).size(), 1u);
  EXPECT_EQ(FileGroups(search).size(), 2u);
  EXPECT_EQ(Groups(search, SearchFilterSet::kCustomFilter).size(), 1u);
  EXPECT_FALSE(search.isSet(KWSearchReq::kProcessingInfo));
  EXPECT_FALSE(search.isSet(KWSearchReq::kUserInfo));
  EXPECT_FALSE(search.FindMessage(KWSearchReq::kFilters)->isSet(SearchFilterSet::kKeyword));
}

// Two sources add the same parameter after the fixed ones: first the key of the request, then, for
// a cloud laptop with exactly one subclient, that subclient's id followed by an exclamation mark,
// here "7!".
TEST_F(FindPreparerTest, RoutingKeysOfTheRequestAndOfASingleSubclientCloudLaptop) {
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop("grp", true);
  request.GetMessage(BrowseRequest::kAdvConfig)
      .SetString(databrowse::BrowseAdvConfig::kRoutingKey, "abc");
  AddSubclient(request, 7);
  ASSERT_FALSE(Prepare().IsError());
  ParamList expected = kFindParams;
  expected.emplace_back("INDEX_ROUTING_KEY", "abc");
  expected.emplace_back("INDEX_ROUTING_KEY", "7!");
  EXPECT_EQ(Params(search), expected);

  // Two subclients: no subclient key, even on a cloud laptop.
  request.GetMessage(BrowseRequest::kAdvConfig).Clear(databrowse::BrowseAdvConfig::kRoutingKey);
  // The key of the request is gone by now, so equality with the plain list proves that two
  // subclients add no key of their own.
  AddSubclient(request, 8);
  search = KWSearchReq();
  ASSERT_FALSE(Prepare().IsError());
  EXPECT_EQ(Params(search), kFindParams);
}

TEST_F(FindPreparerTest, AFailedCloudLaptopQuestionStopsThePreparation) {
  // The error is tied to one named call and stays in the shared helper until TearDown resets it.
  Utils::ZentraCallHelper::Instance()->SetError("IsCloudLaptop",
                                                FXERR(1015, "management server unreachable"));
  CUrError err = Prepare();
  ASSERT_TRUE(err.IsError());
  // The helper's error number reaches the caller unchanged.
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1015);
  EXPECT_FALSE(search.isSet(KWSearchReq::kProcessingInfo));
  // Both file groups exist, so the failure came after the file filters. The request has no
  // subclient, which shows that the question is asked even then.
  EXPECT_EQ(FileGroups(search).size(), 2u);
}

// Inherits the constructors and changes one decision only, to show that the pipeline takes it
// through the virtual call.
class NoCollapsePreparer : public KwSearchRequestPreparerForFSFind {
 public:
  using KwSearchRequestPreparerForFSFind::KwSearchRequestPreparerForFSFind;
  bool shouldCollapse() override { return false; }
};

TEST_F(FindPreparerTest, APreparerThatDoesNotCollapseSendsNoCollapseParameters) {
  std::unique_ptr<KwSearchRequestPreparer> preparer =
      std::make_unique<NoCollapsePreparer>('/', true, nullptr);
  ASSERT_FALSE(preparer->PrepareKWSearchRequest(search, request).IsError());
  ParamList expected = kFindParams;
  // Removes entries 5 and 6, COLLAPSE_FIELD and COLLAPSE_SORT; the end of the range is exclusive.
  // The other parameters must keep their order.
  expected.erase(expected.begin() + 5, expected.begin() + 7);
  EXPECT_EQ(Params(search), expected);
}

TEST_F(FindPreparerTest, DerivedPreparersRunThePipelineAndDieWhollyThroughTheBase) {
  LxMessageBase& query = AddDataQuery(request);
  AddCriterion(query, 101, 0, {"1", "2"});
  // A text this long is stored on the heap, so a copy left behind by an incomplete destruction
  // would show up as a leak. A short one could sit inside the string object and go unnoticed.
  AddCriterion(query, 30, 0, {"a rather long keyword that does not fit in a short string"});
  std::unique_ptr<KwSearchRequestPreparer> preparer =
      std::make_unique<KwSearchRequestPreparerForFSFetchSize>('/', true, nullptr);
  ASSERT_FALSE(preparer->PrepareKWSearchRequest(search, request).IsError());
  // The third group comes from criterion 101, so the derived preparer builds the same file groups
  // as the find preparer.
  EXPECT_EQ(FileGroups(search).size(), 3u);
  preparer.reset();  // the sanitizer build reports what a partial destruction leaks
}

// Because the texts are simply joined, "a" with "b" and "ab" with "" give the same GUID: different
// pairs can share one. The order of the arguments matters, as "ab" and "ba" differ.
TEST(FindPreparerGuidTest, UniqueGuidJoinsItsTextsWithoutSeparator) {
  KwSearchRequestPreparerForFSFind preparer('\\', false, nullptr);
  EXPECT_EQ(preparer.GetUniqueGUID("a", "b"), preparer.GetUniqueGUID("ab", ""));
  EXPECT_NE(preparer.GetUniqueGUID("a", "b"), preparer.GetUniqueGUID("b", "a"));
  // The usual text form of a GUID: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(preparer.GetUniqueGUID("a", "b").size(), 36u);
}

}  // namespace
}  // namespace I2
