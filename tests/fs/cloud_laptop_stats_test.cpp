// Cloud-laptop statistics: the schedule, the three searches and the report
// to the management server, and the no-op browse request that asks for them.

#include "fs/cloud_laptop_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/temp_data_root.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/app.h"
#include "platform/messages/common.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_web_server.h"
#include "platform/services/zentra_call_helper.h"
#include "search/kw_search_request_preparer.h"
#include "support/http_recorder.h"

namespace I2 {
namespace {

using databrowse::BrowseRequest;
using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;
using Indexing::UpdateCloudLaptopStatsReq;

// Serves as the database group and also as the backup set id in the metainfo query of the no-op
// browse tests.
constexpr const char* kGroup = "3c2b1a00-0000-4000-8000-0000000000b1";
constexpr const char* kDb = "db1";
constexpr const char* kAppGuid = "3c2b1a00-0000-4000-8000-0000000000a1";
// Start of each metainfo URL the tests expect. The HTTP replies are matched on the full URL, so a
// change here has to reach the database configuration too, which SetUp takes from this same
// constant.
constexpr const char* kBase = "http://solr3:8983/solr/metainfo_3";
constexpr uint32_t kNow = 1700000000;
// Sent as a signed 32-bit application id.
constexpr uint64_t kAppId = 3000000000u;

// Search kinds as the test preparers mark them in the search request.
enum Kind { kQuota = 1, kBackupTime = 2, kBackupStats = 3 };

// What one statistics preparer was made with and asked to prepare.
struct Preparation {
  // A Kind value. The preparer also writes it into the search request, which is how the fixture's
  // search handler knows which of the three searches it is answering.
  int kind;
  char delimiter;
  bool caseSensitive;
  std::string jobIdentifier;
  std::string jobGroup;
  std::string jobDbName;
  // Number of filters in the job info at the moment the preparer was made, so it shows whether
  // they were loaded beforehand.
  size_t versionFilters;
  // Copy of the browse request as the preparer received it; null until the preparation has run.
  std::shared_ptr<BrowseRequest> browse;
};

// Shared by reference between the test, the application and its preparers, so it must outlive
// them. The test sets the failures here and reads back what was made.
struct PreparerScript {
  std::vector<Preparation> made;
  int failingKind = 0;  // this kind's preparation fails
  bool none = false;    // no preparers at all
};

// Stands in for a real preparer: it records the browse request and marks the search with its kind.
// It finds its record by index, since the vector may move its elements when a later preparer is
// added and a stored pointer would then dangle.
class TestPreparer : public KwSearchRequestPreparer {
 public:
  TestPreparer(PreparerScript& script, size_t index)
      : KwSearchRequestPreparer('\\', false, nullptr), m_script(script), m_index(index) {}
  CUrError PrepareKWSearchRequest(KWSearchReq& search, BrowseRequest& browse) override {
    Preparation& made = m_script.made[m_index];
    // Copied before the failure check, so a preparation that is scripted to fail still leaves a
    // record of what it was given.
    made.browse = std::make_shared<BrowseRequest>(browse);
    if (made.kind == m_script.failingKind) return FXERR(22, "cannot prepare");
    // The site mode merely carries the kind to the search handler; nothing in these tests reads it
    // as a real mode.
    search.SetInt64(KWSearchReq::kSiteMode, made.kind);
    return CUrError::Success();
  }

 private:
  PreparerScript& m_script;
  size_t m_index;
};

// A Windows file-system application whose statistics searches use the
// test's preparers.
class StatsApp : public IdxLuceneWinFSApp {
 public:
  explicit StatsApp(PreparerScript& script) : IdxLuceneWinFSApp(1), m_script(script) {}

 protected:
  // Records the job details and then returns the test preparer. The values are copied out of
  // jobInfo here, so the record does not depend on how long that object lives.
  std::unique_ptr<KwSearchRequestPreparer> MakeStatsPreparer(StatsSearch search, char delimiter,
                                                             bool caseSensitive,
                                                             SolrBrowseJobInfo* jobInfo) override {
    // Returns before anything is recorded, so a test without preparers also sees an empty list of
    // preparations.
    if (m_script.none) return nullptr;
    Preparation made;
    made.kind = search == StatsSearch::kQuota        ? kQuota
                : search == StatsSearch::kBackupTime ? kBackupTime
                                                     : kBackupStats;
    made.delimiter = delimiter;
    made.caseSensitive = caseSensitive;
    made.jobIdentifier = jobInfo->GetJobIdentifier();
    made.jobGroup = jobInfo->GetDbGroup();
    made.jobDbName = jobInfo->GetDbName();
    made.versionFilters = jobInfo->CopyVersionFilters().size();
    m_script.made.push_back(made);
    // The new record was just appended, so its index is the size minus one.
    return std::make_unique<TestPreparer>(m_script, m_script.made.size() - 1);
  }

 private:
  PreparerScript& m_script;
};

// One statistics entry: name, sum, maximum, and its groups, each a list of
// item sums.
struct Stat {
  std::string name;
  double sum = 0;
  double max = 0;
  std::vector<std::vector<double>> groups;
};

// Writes the entries in the nested shape of a search reply: facet results, then entries, then
// groups, then items. Sum and maximum are written even when they are 0, and a group with no items
// still becomes an empty group.
void FillStats(KWSearchResp& resp, const std::vector<Stat>& stats) {
  // GetMessage creates the facet results even when the list is empty, so an empty list gives a
  // reply with facets but no entries.
  LxMessageBase& facets = resp.GetMessage(KWSearchResp::kFacetResults);
  for (const Stat& stat : stats) {
    LxMessageBase& entry = facets.AddToList(databrowse::FacetResults::kStats);
    entry.SetString(databrowse::StatsInfo::kStatsField, stat.name);
    LxMessageBase& value = entry.GetMessage(databrowse::StatsInfo::kStatsValue);
    value.SetDouble(databrowse::StatsValue::kSum, stat.sum);
    value.SetDouble(databrowse::StatsValue::kMax, stat.max);
    for (const auto& items : stat.groups) {
      LxMessageBase& group = entry.AddToList(databrowse::StatsInfo::kGroups);
      for (double sum : items) {
        group.AddToList(databrowse::StatsGroup::kGroupItems)
            .GetMessage(databrowse::GroupItem::kStatsValue)
            .SetDouble(databrowse::StatsValue::kSum, sum);
      }
    }
  }
}

// The session id 77 reappears in the job identifier clapstats_77. Each application gets the same
// subclient id 12, which the version-filter query uses as its routing prefix, 12!.
std::unique_ptr<BrowseRequest> StatsRequest(const std::vector<std::string>& appGuids) {
  auto request = std::make_unique<BrowseRequest>();
  request->GetMessage(BrowseRequest::kSession)
      .SetString(databrowse::BrowseSessionRef::kSessionId, "77");
  LxMessageBase& indexDb = request->GetMessage(BrowseRequest::kHeader)
                               .GetMessage(databrowse::BrowseHeader::kReqInfo)
                               .GetMessage(databrowse::BrowseReqInfo::kIndexDb);
  indexDb.SetString(databrowse::IndexDBInfo::kDbGroup, kGroup);
  indexDb.GetMessage(databrowse::IndexDBInfo::kDbName)
      .SetString(databrowse::IndexDBName::kName, kDb);
  for (const std::string& guid : appGuids) {
    LxMessageBase& entry = indexDb.AddToList(databrowse::IndexDBInfo::kSubclients);
    entry.SetString(databrowse::SubclientInfo::kAppGuid, guid);
    entry.SetInt64(databrowse::SubclientInfo::kSubclientId, 12);
  }
  return request;
}

// Walks down with FindMessage and returns null as soon as a level is missing, so the const request
// is read without creating anything.
const LxMessageBase* IndexDbOf(const BrowseRequest& request) {
  const LxMessageBase* header = request.FindMessage(BrowseRequest::kHeader);
  const LxMessageBase* info =
      header != nullptr ? header->FindMessage(databrowse::BrowseHeader::kReqInfo) : nullptr;
  return info != nullptr ? info->FindMessage(databrowse::BrowseReqInfo::kIndexDb) : nullptr;
}

// Common ground for the tests: one metainfo address, a management server that accepts reports, and
// a search handler that answers by kind. The database manager, call helper and configuration table
// are process-wide singletons, so TearDown resets them to keep tests independent.
class CloudLaptopStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    ResetManagementServer();
    DbConfig config;
    config.collectionUrls["metainfo"] = kBase;
    IdxLuceneDbManager::Instance()->SetDefaultDbConfig(config);
    m_web.Handle(KwWebSrvrClient::kSearch,
                 [this](const LxMessageBase& request, LxMessageBase* reply) {
                   const int kind = static_cast<int>(request.GetInt64(KWSearchReq::kSiteMode));
                   // Noted before the failure check, so a failing search still appears in the list
                   // of searches made.
                   m_searches.push_back(kind);
                   // Kinds start at 1, so the default of 0 matches none and no search fails.
                   if (kind == m_failingSearch) return FXERR(22, "search failed");
                   auto found = m_replies.find(kind);
                   // A kind with no scripted reply still succeeds and leaves the reply untouched;
                   // the figure then has no source and must come out as 0.
                   if (found != m_replies.end() && reply != nullptr) {
                     FillStats(*static_cast<KWSearchResp*>(reply), found->second);
                   }
                   return CUrError::Success();
                 });
    // The defaults have fractional parts on purpose: they must be cut, not rounded, so 1234.9 is
    // reported as 1234, 1699990000.7 as 1699990000 and 100.5 as 100.
    m_replies[kQuota] = {{"SIZEINKB", 1234.9, 0, {}}};
    m_replies[kBackupTime] = {{"GLOBAL_TICKS", 0, 1699990000.7, {}}};
    m_replies[kBackupStats] = {{"Size", 0, 0, {{100.5}}}};
    m_app = std::make_unique<StatsApp>(m_script);
  }
  void TearDown() override {
    // The application goes first, so that it is not still alive when the singletons it works with
    // are reset.
    m_app.reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    Utils::ConfigObjectTable::Instance().Reset();
    IdxLuceneDbManager::Instance()->Reset();
  }

  // A management server that takes every statistics report.
  static void ResetManagementServer() {
    // The reset also drops scripted replies, so the accepting acknowledgement has to be set again
    // after it.
    Utils::ZentraCallHelper::Instance()->Reset();
    Common::Ack accepted;
    accepted.SetInt64(Common::Ack::kErrorCode, 0);
    Utils::ZentraCallHelper::Instance()->SetReply("Indexing::UpdateCloudLaptopStatsReq", accepted);
  }

  // Returns a copy, so a caller that wants a reference to an element must first keep the vector in
  // a variable.
  std::vector<UpdateCloudLaptopStatsReq> Updates() const {
    return Utils::ZentraCallHelper::Instance()->StatsUpdates();
  }

  WebServer::RecordingService m_web;
  HttpRecorder m_http;
  PreparerScript m_script;
  std::map<int, std::vector<Stat>> m_replies;
  std::vector<int> m_searches;
  // Kind whose search returns error 22; 0 means none.
  int m_failingSearch = 0;
  std::unique_ptr<StatsApp> m_app;
};

// The younger the database, the shorter the wait: over 900 s below one day, over 1800 s from
// exactly one day, over 3600 s from exactly two days, and no refresh from one week on. The waits
// are strict, so 900 s is not yet due and 901 s is. A reference of 0 or one in the future falls
// into the youngest tier.
TEST(CloudLaptopStatsScheduleTest, TiersByTheAgeOfTheDatabase) {
  const uint32_t n = kNow;
  const struct {
    const char* name;
    uint32_t reference;
    // Time of the last refresh. One that lies ahead of now must not be due: a plain unsigned
    // difference for n + 5 would wrap to 4294967291 and look like a very long wait.
    uint32_t update;
    bool due;
  } cases[] = {
      {"no reference, 901 s", 0, n - 901, true},
      {"no reference, 900 s", 0, n - 900, false},
      {"within a day, 901 s", n - 86399, n - 901, true},
      {"within a day, 900 s", n - 86399, n - 900, false},
      {"reference in the future", n + 10, n - 901, true},
      {"exactly a day, 1799 s", n - 86400, n - 1799, false},
      {"exactly a day, 1800 s", n - 86400, n - 1800, false},
      {"exactly a day, 1801 s", n - 86400, n - 1801, true},
      {"exactly two days, 3600 s", n - 172800, n - 3600, false},
      {"exactly two days, 3601 s", n - 172800, n - 3601, true},
      {"within a week, 3601 s", n - 604799, n - 3601, true},
      {"within a week, 3600 s", n - 604799, n - 3600, false},
      {"exactly a week", n - 604800, 0, false},
      {"older than a week", n - 9000000, 0, false},
      {"updated in the future", 0, n + 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CloudLaptopStatsDue(c.reference, c.update, n), c.due);
  }
}

// Converting a double that is out of range or not a number to an integer is undefined in C++, so
// these inputs need an answer of their own: the nearest limit for a value too large or too small,
// and 0 for NaN.
TEST(CloudLaptopStatsFigureTest, SumsAndMaximaBecomeWholeNumbersWithoutOverflow) {
  EXPECT_EQ(StatsFigureUInt64(1234.9), 1234u);
  // The unsigned form has no room below zero, so a negative figure becomes 0 instead of wrapping
  // to a huge number.
  EXPECT_EQ(StatsFigureUInt64(-3.5), 0u);
  EXPECT_EQ(StatsFigureUInt64(std::nan("")), 0u);
  EXPECT_EQ(StatsFigureUInt64(1e30), UINT64_MAX);
  // Cut towards zero: -3.5 becomes -3, where rounding down would give -4.
  EXPECT_EQ(StatsFigureInt64(-3.5), -3);
  EXPECT_EQ(StatsFigureInt64(1e30), INT64_MAX);
  EXPECT_EQ(StatsFigureInt64(-1e30), INT64_MIN);
  EXPECT_EQ(StatsFigureInt64(std::nan("")), 0);
}

TEST_F(CloudLaptopStatsTest, ThreeSearchesGiveTheReportedFigures) {
  // With two applications listed, the first one alone supplies the id in the report and in the job
  // info; the second has no effect on either.
  std::unique_ptr<BrowseRequest> request = StatsRequest({kAppGuid, "second-app"});
  ASSERT_FALSE(m_app->FetchAndUpdateCloudLaptopStats(*request).IsError());

  // The order is fixed: quota, then backup time, then backup statistics. The failure test relies
  // on it to tell how far a refresh got.
  EXPECT_EQ(m_searches, (std::vector<int>{kQuota, kBackupTime, kBackupStats}));
  ASSERT_EQ(m_script.made.size(), 3u);
  for (const Preparation& made : m_script.made) {
    SCOPED_TRACE(made.kind);
    EXPECT_EQ(made.delimiter, '\\');
    EXPECT_FALSE(made.caseSensitive);
    EXPECT_EQ(made.jobIdentifier, "clapstats_77");
    EXPECT_EQ(made.jobGroup, kGroup);
    // The job info takes the application's id as its database name, not the db1 that the browse
    // request names.
    EXPECT_EQ(made.jobDbName, kAppGuid);
    ASSERT_NE(made.browse, nullptr);
    // Each preparer must see the caller's request unaltered, so one search leaves no trace in the
    // input of the next.
    EXPECT_TRUE(made.browse->Equals(*request));
  }
  ASSERT_EQ(Updates().size(), 1u);
  // Updates returns by value; without this copy the reference on the next line would point into a
  // temporary that is already gone.
  const std::vector<UpdateCloudLaptopStatsReq> updates = Updates();
  const UpdateCloudLaptopStatsReq& update = updates[0];
  EXPECT_EQ(update.GetString(UpdateCloudLaptopStatsReq::kAppGuid), kAppGuid);
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kAppSize), 1234);
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kLastBackupTime), 1699990000);
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kBackupSize), 100);
}

TEST_F(CloudLaptopStatsTest, WhichStatisticsEntriesCount) {
  m_replies[kQuota] = {{"SIZEINKB", 10, 0, {}}, {"Other", 99, 0, {}}, {"SIZEINKB", 20, 0, {}}};
  // The maximum keeps its low 32 bits.
  m_replies[kBackupTime] = {{"GLOBAL_TICKS", 0, 4294967296.0 + 5, {}}};
  // The first entry with exactly one group of exactly one item.
  m_replies[kBackupStats] = {
      {"a", 0, 0, {{1}, {2}}}, {"b", 0, 0, {{3, 4}}}, {"c", 0, 0, {{55}}}, {"d", 0, 0, {{66}}}};
  ASSERT_FALSE(m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid})).IsError());
  ASSERT_EQ(Updates().size(), 1u);
  // Entries with another name are skipped, and of several with the right name the last one wins:
  // 10 is replaced by 20, and 99 never counts.
  EXPECT_EQ(Updates()[0].GetInt64(UpdateCloudLaptopStatsReq::kAppSize), 20);
  // 4294967296 + 5 without its upper 32 bits is 5.
  EXPECT_EQ(Updates()[0].GetInt64(UpdateCloudLaptopStatsReq::kLastBackupTime), 5);
  // Entry a has two groups and b has two items in its one group, so both are passed over. c fits
  // and gives 55; the search stops there, and the fitting d is not used.
  EXPECT_EQ(Updates()[0].GetInt64(UpdateCloudLaptopStatsReq::kBackupSize), 55);
}

// The searches succeed but return no entries, and the request lists no application. Neither is an
// error: the report still goes out, with an empty id and three zeros.
TEST_F(CloudLaptopStatsTest, FiguresNoReplySuppliesAreZeroAndStillSent) {
  m_replies.clear();
  ASSERT_FALSE(m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({})).IsError());
  ASSERT_EQ(Updates().size(), 1u);
  const std::vector<UpdateCloudLaptopStatsReq> updates = Updates();
  const UpdateCloudLaptopStatsReq& update = updates[0];
  EXPECT_EQ(update.GetString(UpdateCloudLaptopStatsReq::kAppGuid), "");
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kAppSize), 0);
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kBackupSize), 0);
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kLastBackupTime), 0);
  EXPECT_EQ(m_script.made.at(0).jobDbName, "");
}

// Each search is prepared just before it runs, not all three up front: when the second preparation
// fails, the quota search has already been made. The report needs all three figures, so a failure
// at any point leaves the management server uncalled.
TEST_F(CloudLaptopStatsTest, AFailingStepStopsTheRestAndNothingIsSent) {
  const struct {
    const char* name;
    // A Kind, or 0 for no failing preparation; the next field works the same way for the searches.
    int failingPreparation;
    int failingSearch;
    bool noPreparers;
    int errNo;
    std::vector<int> searches;
  } cases[] = {
      {"second preparation", kBackupTime, 0, false, 22, {kQuota}},
      {"second search", 0, kBackupTime, false, 22, {kQuota, kBackupTime}},
      {"third search", 0, kBackupStats, false, 22, {kQuota, kBackupTime, kBackupStats}},
      {"no preparers", 0, 0, true, 1001, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all the cases, so the records of the previous case are cleared
    // before its failures are replaced.
    m_searches.clear();
    m_script.made.clear();
    m_script.failingKind = c.failingPreparation;
    m_script.none = c.noPreparers;
    m_failingSearch = c.failingSearch;
    const CUrError err = m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid}));
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    EXPECT_EQ(m_searches, c.searches);
    EXPECT_TRUE(Updates().empty());
  }
}

// For a cloud laptop the refresh first queries the metainfo collection for the archive files of
// the application and turns the answer into version filters.
TEST_F(CloudLaptopStatsTest, VersionFiltersOfACloudLaptopAreFilledBeforeTheSearches) {
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
  // The query names the application from the request, and its routing prefix 12! is the subclient
  // id that StatsRequest gave it. A difference in any part of the URL means that no reply is
  // found.
  const std::string url = std::string(kBase) + "/select?q=(ApplicationGUID:" + kAppGuid +
                          ")%20AND%20IdxInfoType:AFILEID"
                          "&sort=IdxArchiveFileCreationTime%20desc"
                          "&fl=AchiveFileId,ArchiveFileOffset,ApplicationGUID,"
                          "IdxArchiveFileCreationTime,JobId&wt=xml&rows=10000000&_route_=12!";
  m_http.Reply(url, 200,
               "<response><result><doc><long name=\"AchiveFileId\">4</long>"
               "<long name=\"ArchiveFileOffset\">400</long></doc></result></response>");
  ASSERT_FALSE(m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid})).IsError());
  ASSERT_EQ(m_script.made.size(), 3u);
  // One document in the reply gives one filter, and it is already there when the first preparer is
  // made, so the quota search can use it too.
  EXPECT_EQ(m_script.made[0].versionFilters, 1u);

  // A failure there stops the refresh before any search.
  m_http.Clear();
  m_searches.clear();
  // Starts the management server over, so that reports from the first half do not count; the group
  // must then be marked as a cloud laptop again.
  ResetManagementServer();
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
  // With the HTTP replies cleared the query gets no answer, and its error 22 ends the refresh.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid}))),
            22);
  EXPECT_TRUE(m_searches.empty());
  EXPECT_TRUE(Updates().empty());
}

// Tells two failures apart: a report that was received and refused becomes error 1001 with the
// server's code and text, while an error of the call itself is passed on with its own number.
TEST_F(CloudLaptopStatsTest, RefusedReportIsError1001) {
  Common::Ack refused;
  refused.SetInt64(Common::Ack::kErrorCode, 5);
  refused.SetString(Common::Ack::kErrorMessage, "no such application");
  Utils::ZentraCallHelper::Instance()->SetReply("Indexing::UpdateCloudLaptopStatsReq", refused);
  const CUrError err = m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid}));
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  // The double space before err and the trailing space belong to the message and are compared
  // exactly.
  EXPECT_EQ(FXErrorUtil::GetMessage(err),
            std::string("CloudLaptop Failed to update stats for appGuid [") + kAppGuid +
                "] errcode [5]  err [no such application] ");

  // Only the low 32 bits of the code count.
  refused.SetInt64(Common::Ack::kErrorCode, int64_t{1} << 32);
  // 4294967296 has nothing but zeros in its low 32 bits, so it reads as code 0 and the report
  // counts as accepted.
  Utils::ZentraCallHelper::Instance()->SetReply("Indexing::UpdateCloudLaptopStatsReq", refused);
  EXPECT_FALSE(m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid})).IsError());

  // Here the call itself fails, so there is no acknowledgement to judge and the caller gets 22,
  // not 1001.
  Utils::ZentraCallHelper::Instance()->SetError("UpdateCloudLaptopStats", FXERR(22, "down"));
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid}))),
            22);
}

// A report the management server never answered is no report made.
TEST_F(CloudLaptopStatsTest, AReportTheManagementServerDoesNotAnswerFails) {
  // Removes the accepting reply that SetUp installed, so the helper has nothing to answer with.
  Utils::ZentraCallHelper::Instance()->Reset();
  const CUrError err = m_app->FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid}));
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), Utils::ZentraCallHelper::kUnreachable) << err.AsString();
  // The attempt is still recorded, so this count shows reports sent, not reports accepted.
  EXPECT_EQ(Updates().size(), 1u);
}

// The scheduled refresh after a played log, on databases of given ages.
class ScheduledStatsTest : public CloudLaptopStatsTest {
 protected:
  // The base SetUp must run first, as it builds the application. The fixed clock then makes the
  // ages in the tests exact to the second, which the boundary cases need.
  void SetUp() override {
    CloudLaptopStatsTest::SetUp();
    m_clock.SetSeconds(kNow);
  }
  // A database whose properties hold the two times.
  std::string Database(uint32_t reference, uint32_t update) {
    // A new name on every call, so no case reads the properties that an earlier one stored.
    const std::string name = "db" + std::to_string(++m_databases);
    Indexing::DbProps props;
    props.SetInt64(Indexing::DbProps::kReferenceTime, reference);
    props.SetInt64(Indexing::DbProps::kStatsUpdateTime, update);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(kGroup, name), props), 0);
    return name;
  }
  // Reads the time back from the stored properties, so it shows what a later scheduled check would
  // find.
  int64_t StoredUpdateTime(const std::string& name) {
    Indexing::DbProps props;
    EXPECT_FALSE(
        IdxLuceneDbManager::Instance()->ReadDbPropsFromSolr(kGroup, name, "", props).IsError());
    return props.GetInt64(Indexing::DbProps::kStatsUpdateTime);
  }

  testing::TempDataRoot m_root;
  Utils::ManualClock m_clock;
  // Must be declared after m_clock: it is built with that clock and, being destroyed first, never
  // refers to one that is gone.
  Utils::ScopedClock m_useClock{m_clock};
  int m_databases = 0;
};

// Runs the schedule through the application and checks that the parts agree. When due, there is
// one gateway call, three searches, one report and a new stored time; when not, none of these
// happens and the old time stays.
TEST_F(ScheduledStatsTest, RefreshRunsOnlyWhenDueAndKeepsItsTime) {
  const struct {
    const char* name;
    uint32_t reference;
    uint32_t update;
    bool due;
  } cases[] = {
      {"recent, 901 s", 0, kNow - 901, true},
      {"recent, 900 s", 0, kNow - 900, false},
      {"a day old, 1801 s", kNow - 86400, kNow - 1801, true},
      {"a day old, 1800 s", kNow - 86400, kNow - 1800, false},
      {"two days old, 3601 s", kNow - 172800, kNow - 3601, true},
      {"two days old, 3600 s", kNow - 172800, kNow - 3600, false},
      {"a week old", kNow - 604800, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_searches.clear();
    ResetManagementServer();
    // The recorded gateway calls add up over the cases, so each case compares against the count
    // taken at its start.
    const size_t gatewayCalls = m_web.Calls("InsertNewItems").size();
    const std::string db = Database(c.reference, c.update);
    ASSERT_FALSE(m_app->CheckAndUpdateCloudLaptopStats(kGroup, db, kAppGuid, kAppId).IsError());
    EXPECT_EQ(Updates().size(), c.due ? 1u : 0u);
    EXPECT_EQ(m_web.Calls("InsertNewItems").size() - gatewayCalls, c.due ? 1u : 0u);
    EXPECT_EQ(m_searches.size(), c.due ? 3u : 0u);
    // A refresh stores the time of the clock. Otherwise the case's own update time must still be
    // there, so a check that finds nothing due does not postpone the next one.
    EXPECT_EQ(StoredUpdateTime(db), c.due ? int64_t{kNow} : int64_t{c.update});
  }
}

TEST_F(ScheduledStatsTest, RefreshTellsTheGatewayAndAsksForTheApplication) {
  // With both times 0 the refresh is due: a reference of 0 puts the database in the youngest tier,
  // and the last update lies far more than 900 s back.
  const std::string db = Database(0, 0);
  ASSERT_FALSE(m_app->CheckAndUpdateCloudLaptopStats(kGroup, db, kAppGuid, kAppId).IsError());

  const auto calls = m_web.Calls("InsertNewItems");
  ASSERT_EQ(calls.size(), 1u);
  const LxMessageBase& committed = *calls[0].request;
  // The request has no items; the application id is what it has to tell the gateway.
  EXPECT_EQ(committed.ListSize(App::KWCentralIndexItemReq::kItems), 0u);
  EXPECT_EQ(committed.FindMessage(App::KWCentralIndexItemReq::kApp)
                ->GetInt64(KwEntities::GenericEntity::kSubclientId),
            static_cast<int32_t>(kAppId));

  ASSERT_EQ(m_script.made.size(), 3u);
  const BrowseRequest& browse = *m_script.made[0].browse;
  // A scheduled refresh has no browse session to borrow, so the application's id takes the place
  // of the session id, here and in the job identifier.
  EXPECT_EQ(m_script.made[0].jobIdentifier, std::string("clapstats_") + kAppGuid);
  EXPECT_EQ(browse.FindMessage(BrowseRequest::kSession)
                ->GetString(databrowse::BrowseSessionRef::kSessionId),
            kAppGuid);
  const LxMessageBase* indexDb = IndexDbOf(browse);
  ASSERT_NE(indexDb, nullptr);
  EXPECT_EQ(indexDb->GetString(databrowse::IndexDBInfo::kDbGroup), kGroup);
  EXPECT_EQ(indexDb->FindMessage(databrowse::IndexDBInfo::kDbName)
                ->GetString(databrowse::IndexDBName::kName),
            db);
  ASSERT_EQ(indexDb->ListSize(databrowse::IndexDBInfo::kSubclients), 1u);
  const LxMessageBase& subclient = indexDb->ListAt(databrowse::IndexDBInfo::kSubclients, 0);
  EXPECT_EQ(subclient.GetString(databrowse::SubclientInfo::kAppGuid), kAppGuid);
  // The same id is stored in two ways. The subclient entry keeps 3000000000, while the entity
  // further down holds it as a signed 32-bit number, -1294967296.
  EXPECT_EQ(subclient.GetInt64(databrowse::SubclientInfo::kSubclientId), int64_t{kAppId});
  // The time range ends at the clock's current time, so the test can expect exactly kNow.
  EXPECT_EQ(browse.FindMessage(BrowseRequest::kTimeRange)->GetInt64(databrowse::TimeRange::kToTime),
            int64_t{kNow});
  EXPECT_EQ(
      browse.FindMessage(BrowseRequest::kEntity)->GetInt64(KwEntities::GenericEntity::kSubclientId),
      static_cast<int32_t>(kAppId));
}

TEST_F(ScheduledStatsTest, RefusedReportStoresNoTime) {
  Common::Ack refused;
  refused.SetInt64(Common::Ack::kErrorCode, 5);
  Utils::ZentraCallHelper::Instance()->SetReply("Indexing::UpdateCloudLaptopStatsReq", refused);
  // The stored time of 100 differs from both 0 and kNow, so a property that was reset could not
  // pass for one left alone.
  const std::string db = Database(0, 100);
  EXPECT_EQ(
      FXErrorUtil::GetErrNo(m_app->CheckAndUpdateCloudLaptopStats(kGroup, db, kAppGuid, kAppId)),
      1001);
  // The time is written after an accepted report. Since it is still 100, the next check finds the
  // refresh due and tries again.
  EXPECT_EQ(StoredUpdateTime(db), 100);
}

TEST_F(ScheduledStatsTest, GatewayOrPropertiesFailureStopsTheRefresh) {
  const std::string db = Database(0, 0);
  // The gateway is told before any search runs, so its failure must leave the list of searches
  // empty and the stored time as it was.
  m_web.Fail("InsertNewItems", FXERR(22, "gateway down"));
  EXPECT_EQ(
      FXErrorUtil::GetErrNo(m_app->CheckAndUpdateCloudLaptopStats(kGroup, db, kAppGuid, kAppId)),
      22);
  EXPECT_TRUE(m_searches.empty());
  EXPECT_EQ(StoredUpdateTime(db), 0);

  EXPECT_EQ(FXErrorUtil::GetErrNo(
                m_app->CheckAndUpdateCloudLaptopStats(kGroup, "no-such-db", kAppGuid, kAppId)),
            22);
}

class NoOpBrowseTest : public CloudLaptopStatsTest {
 protected:
  // The two old applications and the entity id 1 are there to be replaced; the tests check that
  // the refresh uses the looked-up application instead.
  std::unique_ptr<BrowseRequest> NoOpRequest() {
    std::unique_ptr<BrowseRequest> request = StatsRequest({"old-app-1", "old-app-2"});
    request->SetInt64(BrowseRequest::kOpType, 27);
    request->GetMessage(BrowseRequest::kEntity)
        .SetInt64(KwEntities::GenericEntity::kSubclientId, 1);
    return request;
  }
  // Asks for the application of a backup set. A single row is enough, since the refresh needs just
  // one application id and its GUID.
  std::string SubclientUrl() const {
    return std::string(kBase) + "/select?q=BackupSetGUID:" + kGroup +
           "%20AND%20IdxInfoType:AFILEID&fl=ApplicationId,ApplicationGUID&wt=xml&rows=1";
  }
  // The metainfo select of the version filters answers with nothing.
  void EmptyVersionFilters(const std::string& appGuid) {
    // The routing prefix here is the looked-up id written unsigned, 3000000000!, not the 12 of the
    // received request. Unless this URL is answered, the refresh ends in an error before its first
    // search.
    m_http.Reply(std::string(kBase) + "/select?q=(ApplicationGUID:" + appGuid +
                     ")%20AND%20IdxInfoType:AFILEID&sort=IdxArchiveFileCreationTime%20desc"
                     "&fl=AchiveFileId,ArchiveFileOffset,ApplicationGUID,"
                     "IdxArchiveFileCreationTime,JobId&wt=xml&rows=10000000&_route_=" +
                     std::to_string(static_cast<int64_t>(kAppId)) + "!",
                 200, "");
  }
  // Checks that the refresh worked on a changed copy: a single subclient entry and the entity name
  // the found application, while the session and operation type are as received.
  void ExpectRefreshedFor(const BrowseRequest& original, const std::string& appGuid) {
    ASSERT_EQ(m_script.made.size(), 3u);
    const BrowseRequest& browse = *m_script.made[0].browse;
    const LxMessageBase* indexDb = IndexDbOf(browse);
    ASSERT_NE(indexDb, nullptr);
    // The two old entries must be gone, not merely joined by the new one.
    ASSERT_EQ(indexDb->ListSize(databrowse::IndexDBInfo::kSubclients), 1u);
    const LxMessageBase& subclient = indexDb->ListAt(databrowse::IndexDBInfo::kSubclients, 0);
    EXPECT_EQ(subclient.GetString(databrowse::SubclientInfo::kAppGuid), appGuid);
    EXPECT_EQ(subclient.GetInt64(databrowse::SubclientInfo::kSubclientId), int64_t{kAppId});
    EXPECT_EQ(browse.FindMessage(BrowseRequest::kEntity)
                  ->GetInt64(KwEntities::GenericEntity::kSubclientId),
              static_cast<int32_t>(kAppId));
    // The session and everything else stay as received.
    EXPECT_EQ(browse.FindMessage(BrowseRequest::kSession)
                  ->GetString(databrowse::BrowseSessionRef::kSessionId),
              "77");
    EXPECT_EQ(browse.GetInt64(BrowseRequest::kOpType), 27);
    EXPECT_EQ(m_script.made[0].jobIdentifier, "clapstats_77");
    // The caller's request is not changed.
    EXPECT_TRUE(original.Equals(*NoOpRequest()));
    ASSERT_EQ(Updates().size(), 1u);
    EXPECT_EQ(Updates()[0].GetString(UpdateCloudLaptopStatsReq::kAppGuid), appGuid);
  }
};

// Nothing is refreshed when the backup set is not a cloud laptop, nor when that question itself
// fails. In both cases the browse request succeeds, so a missing answer does not break it.
TEST_F(NoOpBrowseTest, OtherBackupSetsRefreshNothing) {
  std::unique_ptr<BrowseRequest> request = NoOpRequest();
  EXPECT_FALSE(m_app->ProcessNoOpBrowseReq(request.get()).IsError());
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
  // The group is marked as a cloud laptop just above, so it can only be this error that keeps the
  // refresh from running.
  Utils::ZentraCallHelper::Instance()->SetError("IsCloudLaptop", FXERR(22, "no answer"));
  EXPECT_FALSE(m_app->ProcessNoOpBrowseReq(request.get()).IsError());
  EXPECT_TRUE(m_script.made.empty());
  EXPECT_TRUE(m_searches.empty());
  EXPECT_TRUE(Updates().empty());
  EXPECT_TRUE(m_http.Requests().empty());
  // A null request is refused with error 22.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->ProcessNoOpBrowseReq(nullptr)), 22);
}

// Without the filter flag, the application is looked up in the metainfo collection, and the
// refresh then runs for the id and GUID found there.
TEST_F(NoOpBrowseTest, ApplicationFromTheMetainfoCollection) {
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
  m_http.Reply(SubclientUrl(), 200,
               std::string("<response><result><doc><int name=\"ApplicationId\">") +
                   std::to_string(kAppId) + "</int><str name=\"ApplicationGUID\">" + kAppGuid +
                   "</str></doc></result></response>");
  EmptyVersionFilters(kAppGuid);
  std::unique_ptr<BrowseRequest> request = NoOpRequest();
  ASSERT_FALSE(m_app->ProcessNoOpBrowseReq(request.get()).IsError());
  ExpectRefreshedFor(*request, kAppGuid);
}

// When the filter flag is set, the database name is itself the application's GUID, and the
// configuration table gives the subclient id. No reply is set for the metainfo query of the other
// path, so taking that path would fail.
TEST_F(NoOpBrowseTest, ApplicationNamedByTheDatabase) {
  const std::string appGuid = "3c2b1a00-0000-4000-8000-0000000000d1";
  Utils::SubclientIdentity identity;
  identity.subclientId = kAppId;
  identity.clientId = 4;
  Utils::ConfigObjectTable::Instance().AddSubclient(appGuid, identity);
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
  // This flag selects the path; the preceding test leaves it unset.
  Utils::ZentraCallHelper::Instance()->SetAppGuidFilterNeeded(kGroup, true);
  EmptyVersionFilters(appGuid);
  std::unique_ptr<BrowseRequest> request = NoOpRequest();
  request->GetMessage(BrowseRequest::kHeader)
      .GetMessage(databrowse::BrowseHeader::kReqInfo)
      .GetMessage(databrowse::BrowseReqInfo::kIndexDb)
      .GetMessage(databrowse::IndexDBInfo::kDbName)
      .SetString(databrowse::IndexDBName::kName, appGuid);
  // The database name was changed above, so the request no longer equals NoOpRequest() and
  // ExpectRefreshedFor cannot be used. This copy serves to show that the call leaves its input
  // alone.
  const BrowseRequest original(*request);
  ASSERT_FALSE(m_app->ProcessNoOpBrowseReq(request.get()).IsError());
  ASSERT_EQ(m_script.made.size(), 3u);
  const LxMessageBase& subclient =
      IndexDbOf(*m_script.made[0].browse)->ListAt(databrowse::IndexDBInfo::kSubclients, 0);
  EXPECT_EQ(subclient.GetString(databrowse::SubclientInfo::kAppGuid), appGuid);
  EXPECT_EQ(subclient.GetInt64(databrowse::SubclientInfo::kSubclientId), int64_t{kAppId});
  EXPECT_TRUE(request->Equals(original));
  // The answer must be asked for once and reused, not fetched again within the same request.
  EXPECT_EQ(Utils::ZentraCallHelper::Instance()->CallCount("IsAppGuidFilterNeeded"), 1u);
}

// Once the backup set is known to be a cloud laptop, a failing lookup is the result of the browse
// request, unlike a failure of the cloud-laptop question itself.
TEST_F(NoOpBrowseTest, LookupFailuresArePassedOn) {
  Utils::ZentraCallHelper::Instance()->SetCloudLaptop(kGroup, true);
  std::unique_ptr<BrowseRequest> request = NoOpRequest();

  // The subclient query gets no answer.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->ProcessNoOpBrowseReq(request.get())), 22);

  Utils::ZentraCallHelper::Instance()->SetError("IsAppGuidFilterNeeded", FXERR(1003, "down"));
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->ProcessNoOpBrowseReq(request.get())), 1003);
  // Setting a success clears the scripted error, so the next step can get an answer.
  Utils::ZentraCallHelper::Instance()->SetError("IsAppGuidFilterNeeded", CUrError::Success());

  // The database names an application the configuration does not know.
  Utils::ZentraCallHelper::Instance()->SetAppGuidFilterNeeded(kGroup, true);
  // The database is still named db1, and no subclient has been added to the configuration under
  // that name.
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app->ProcessNoOpBrowseReq(request.get())), 1001);
  EXPECT_TRUE(m_script.made.empty());
  EXPECT_TRUE(Updates().empty());
}

// The statistics entry a search asks for: "field:functions|group field".
std::string AskedStats(const LxMessageBase& search) {
  const LxMessageBase* request = search.FindMessage(KWSearchReq::kStatsRequest);
  // A search without exactly one entry gives a question mark, which matches no scripted answer and
  // so shows up in the comparison of the asked entries.
  if (request == nullptr || request->ListSize(databrowse::StatsRequest::kStats) != 1) return "?";
  const LxMessageBase& entry = request->ListAt(databrowse::StatsRequest::kStats, 0);
  std::string text = entry.GetString(databrowse::StatsInfo::kStatsField) + ":";
  // The function names are joined without a separator, so a single function reads plainly: Size
  // with sum gives Size:sum.
  for (const std::string& f : entry.GetTextList(databrowse::StatsInfo::kFunctions)) text += f;
  for (size_t i = 0; i < entry.ListSize(databrowse::StatsInfo::kGroups); ++i) {
    text += "|" + entry.ListAt(databrowse::StatsInfo::kGroups, i)
                      .GetString(databrowse::StatsGroup::kGroupField);
  }
  return text;
}

// Looks for the parameter's name and ignores its value, so it tells whether a parameter was sent,
// not whether it was switched on.
bool HasParam(const LxMessageBase& search, const std::string& name) {
  const LxMessageBase* info = search.FindMessage(KWSearchReq::kProcessingInfo);
  const uint32_t list = DM2ContentIndexing::SearchProcessingInfo::kSearchParams;
  // The null check sits in the loop condition, so a search without processing information falls
  // through to false.
  for (size_t i = 0; info != nullptr && i < info->ListSize(list); ++i) {
    if (info->ListAt(list, i).GetString(DM2ContentIndexing::SearchParameters::kParam) == name)
      return true;
  }
  return false;
}

// Runs the refresh with the application's own preparers and checks the three searches as the web
// server receives them. The answers are chosen by what each search asks for, so a wrongly built
// search gets no figures and the report shows it.
TEST_F(CloudLaptopStatsTest, TheApplicationsOwnStatisticsPreparersMakeTheSearches) {
  // A plain application instead of the fixture's StatsApp, whose override would put the test
  // preparers in place.
  IdxLuceneWinFSApp app(1);
  std::vector<std::string> asked;
  std::vector<std::pair<bool, bool>> collapseAndJsonFacet;
  // The first search asks for the field Size, but its answer comes back under the name SIZEINKB,
  // which is the name the quota figure is read from.
  const std::map<std::string, std::vector<Stat>> answers = {
      {"Size:sum", {{"SIZEINKB", 4321.5, 0, {}}}},
      {"GLOBAL_TICKS:max", {{"GLOBAL_TICKS", 0, 1699990000.7, {}}}},
      {"Size:sum|BackupStartDay", {{"Size", 0, 0, {{777}}}}},
  };
  m_web.Clear();  // in place of the fixture's answers
  m_web.Handle(KwWebSrvrClient::kSearch, [&](const LxMessageBase& request, LxMessageBase* reply) {
    asked.push_back(AskedStats(request));
    collapseAndJsonFacet.emplace_back(HasParam(request, "COLLAPSE_FIELD"),
                                      HasParam(request, "ENABLE_JSON_FACET"));
    auto found = answers.find(asked.back());
    // A search that matches none of the answers still succeeds with an empty reply, so its figure
    // would be 0 in the report.
    if (found != answers.end() && reply != nullptr)
      FillStats(*static_cast<KWSearchResp*>(reply), found->second);
    return CUrError::Success();
  });
  ASSERT_FALSE(app.FetchAndUpdateCloudLaptopStats(*StatsRequest({kAppGuid})).IsError());

  EXPECT_EQ(asked, (std::vector<std::string>{"Size:sum", "GLOBAL_TICKS:max",
                                             "Size:sum|BackupStartDay"}));
  // One pair for each search, in order: the first alone collapses on a field, and the third alone
  // asks for a JSON facet.
  EXPECT_EQ(collapseAndJsonFacet,
            (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}, {false, true}}));
  ASSERT_EQ(Updates().size(), 1u);
  // Copied by value, because the vector returned by Updates ends with this statement.
  const UpdateCloudLaptopStatsReq update = Updates()[0];
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kAppSize), 4321);
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kLastBackupTime), 1699990000);
  EXPECT_EQ(update.GetInt64(UpdateCloudLaptopStatsReq::kBackupSize), 777);
}

}  // namespace
}  // namespace I2
