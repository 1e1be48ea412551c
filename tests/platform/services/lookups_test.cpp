#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/messages/app.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/plexa_id_mapper.h"
#include "platform/services/restore_result_processor.h"
#include "platform/services/retention_util.h"
#include "platform/services/zentra_call_helper.h"

namespace {

namespace fs = std::filesystem;
using I2::Utils::ZentraCallHelper;

int ErrNo(const CUrError& err) { return FXErrorUtil::GetErrNo(err); }

TEST(ZentraCallHelper, AnswersFromItsTablesAndCountsCalls) {
  ZentraCallHelper* helper = ZentraCallHelper::Instance(false);
  helper->Reset();
  helper->SetCloudLaptop("BS-LAPTOP", true);
  helper->SetAppGuidFilterNeeded("BS-LAPTOP", true);
  bool answer = true;
  EXPECT_FALSE(helper->IsCloudLaptop("BS-OTHER", answer).IsError());
  EXPECT_FALSE(answer);
  EXPECT_FALSE(helper->IsCloudLaptop("BS-LAPTOP", answer).IsError());
  EXPECT_TRUE(answer);
  EXPECT_FALSE(helper->IsAppGuidFilterNeeded("BS-LAPTOP", answer, 1).IsError());
  EXPECT_TRUE(answer);
  EXPECT_EQ(2u, helper->CallCount("IsCloudLaptop"));

  helper->SetError("IsCloudLaptop", FXERR(22, "management server down"));
  EXPECT_EQ(22, ErrNo(helper->IsCloudLaptop("BS-LAPTOP", answer)));
  helper->SetError("IsCloudLaptop", CUrError::Success());
  EXPECT_FALSE(helper->IsCloudLaptop("BS-LAPTOP", answer).IsError());

  Indexing::UpdateCloudLaptopStatsReq stats;
  stats.SetString(Indexing::UpdateCloudLaptopStatsReq::kAppGuid, "APP");
  Common::Ack ack;
  EXPECT_FALSE(helper->UpdateCloudLaptopStats(stats, ack).IsError());
  ASSERT_EQ(1u, helper->StatsUpdates().size());
  EXPECT_TRUE(helper->StatsUpdates()[0].Equals(stats));
  EXPECT_EQ(0, ack.GetInt64(Common::Ack::kErrorCode));
  Common::Ack refused;
  refused.SetInt64(Common::Ack::kErrorCode, 5);
  refused.SetString(Common::Ack::kErrorMessage, "quota");
  helper->SetReply("Indexing::UpdateCloudLaptopStatsReq", refused);
  EXPECT_FALSE(helper->UpdateCloudLaptopStats(stats, ack).IsError());
  EXPECT_EQ(5, ack.GetInt64(Common::Ack::kErrorCode));
  EXPECT_EQ("quota", ack.GetString(Common::Ack::kErrorMessage));

  App::MigratePSTMbxInfo pst;
  pst.SetInt64(App::MigratePSTMbxInfo::kJobId, 9);
  App::GenericResp reply, scripted;
  scripted.SetString(App::GenericResp::kErrorMessage, "busy");
  helper->SetReply("App::MigratePSTMbxInfo", scripted);
  EXPECT_FALSE(helper->SubmitRequest(pst, reply).IsError());
  EXPECT_EQ("busy", reply.GetString(App::GenericResp::kErrorMessage));
  ASSERT_EQ(1u, helper->SubmittedRequests().size());
  EXPECT_TRUE(helper->SubmittedRequests()[0]->Equals(pst));

  int32_t virtualClient = 0;
  helper->SetVirtualClientId(5, 55);
  EXPECT_FALSE(helper->GetVirtualClientId(5, virtualClient).IsError());
  EXPECT_EQ(55, virtualClient);
  helper->Reset();
}

TEST(ConfigObjects, ResolveIdentitiesFromTheTableAndCountQueries) {
  auto& table = I2::Utils::ConfigObjectTable::Instance();
  table.Reset();
  I2::Utils::SubclientIdentity known;
  known.subclientId = 31;
  known.clientId = 7;
  table.AddSubclient("GUID-A", known);
  I2::Utils::SubclientIdentity clientless;
  clientless.subclientId = 32;
  table.AddSubclient("GUID-B", clientless);

  Subclient a("GUID-A");
  ASSERT_EQ(0, a.lookup(nullptr));
  uint64_t subclientId = 0;
  ASSERT_EQ(0, a.getSubclientId(subclientId, nullptr));
  EXPECT_EQ(31u, subclientId);
  ApplicationId app(2, subclientId);
  KWClient* client = app.getClient(nullptr);
  ASSERT_NE(nullptr, client);
  uint64_t clientId = 0;
  EXPECT_EQ(0, client->getClientId(clientId, nullptr));
  EXPECT_EQ(7u, clientId);

  EXPECT_EQ(nullptr, ApplicationId(2, 32).getClient(nullptr));
  Subclient missing("GUID-X");
  EXPECT_NE(0, missing.lookup(nullptr));
  EXPECT_NE(0, missing.getSubclientId(subclientId, nullptr));
  EXPECT_EQ(1u, table.LookupCount("GUID-A"));
  EXPECT_EQ(2u, table.QueryCount("lookup"));
  table.Reset();
}

TEST(ArchiveManager, ListsAndAfileFactsComeFromTheTableAndQueriesAreRecorded) {
  auto& table = I2::Utils::ArchiveManagerTable::Instance();
  table.Reset();
  ArchiveFileId_t afile;
  afile.afileId = 900;
  table.SetAfileList(31, 2, 0, {afile});
  table.SetAfileList(31, 3, 5, {});
  table.SetAfileTime(900, 4, 1600000000ull);

  GetAfileListArgs_t args;
  args.subclientId = 31;
  args.copyPrecedence = 2;
  args.toTime = 200;
  GetAfileListRet_t ret;
  ArchiveManagerDS ds;
  ASSERT_EQ(0, ds.getAfileList(&args, &ret));
  ASSERT_EQ(1u, ret.afiles.size());
  EXPECT_EQ(900u, ret.afiles[0].afileId);
  args.copyPrecedence = 3;
  EXPECT_EQ(5, ds.getAfileList(&args, &ret));
  args.copyPrecedence = 4;
  EXPECT_EQ(1, ds.getAfileList(&args, &ret));
  ASSERT_EQ(3u, table.ListQueries().size());
  EXPECT_EQ(200u, table.ListQueries()[0].toTime);

  ArMgrClientAPI api;
  GetAfileInfoArgsCC_t info{900, 4};
  GetAfileInfoRetCC_t facts;
  EXPECT_EQ(0, api.getAfileInfo(&info, &facts));
  EXPECT_EQ(1600000000ull, facts.afileTime);
  info.deploymentId = 5;
  EXPECT_NE(0, api.getAfileInfo(&info, &facts));
  EXPECT_EQ(2u, table.InfoQueries().size());
  table.Reset();
}

TEST(PlexaIdMapper, MapsByTableElseByLow32Bits) {
  I2::Utils::PlexaIdMapper::Reset();
  I2::Utils::PlexaIdMapper::SetMapping(1001, 3);
  I2::Utils::PlexaIdMapper mapper;
  EXPECT_EQ(3u, mapper.numberToId(1001));
  EXPECT_EQ(17u, mapper.numberToId(17));
  EXPECT_EQ(2u, I2::Utils::PlexaIdMapper::ConversionCount());
  I2::Utils::PlexaIdMapper::Reset();
}

TEST(RetentionUtil, AnswersTheRulesSetAndRecordsTheTimeAskedFor) {
  I2::RetentionUtil::Reset();
  I2::FSRetentionRules rules;
  rules.maxVersionsPerItem = 4;
  I2::RetentionUtil::SetRules(rules);
  databrowse::BrowseRequest request;
  request.SetInt64(databrowse::BrowseRequest::kOpType, 22);
  I2::FSRetentionRules got;
  ASSERT_FALSE(I2::RetentionUtil::GetFSRetentionRules(request, 1234, got).IsError());
  EXPECT_EQ(4u, got.maxVersionsPerItem);
  I2::RetentionUtil::SetError(FXERR(22, "no rules"));
  EXPECT_EQ(22, ErrNo(I2::RetentionUtil::GetFSRetentionRules(request, 99, got)));
  const auto queries = I2::RetentionUtil::Queries();
  ASSERT_EQ(2u, queries.size());
  EXPECT_EQ(1234u, queries[0].time);
  EXPECT_TRUE(queries[0].request->Equals(request));
  I2::RetentionUtil::Reset();
}

TEST(IdxSolrCollectionMgr, NamesComeFromTheTableAndAnUnknownDatabaseIsAnError) {
  I2::IdxSolrCollectionMgr* manager = I2::IdxSolrCollectionMgr::Instance();
  manager->Reset();
  manager->SetCollection("DB", "DB", "exch_coll_1");
  std::string name;
  ASSERT_FALSE(manager->getCollectionName("DB", "DB", 137, name, false, 0).IsError());
  EXPECT_EQ("exch_coll_1", name);
  I2::CollectionInfo description;
  description.dbGroup = "BS";
  description.dbName = "APP";
  std::string untouched = "before";
  EXPECT_EQ(22, ErrNo(manager->getCollectionName(description, untouched)));
  EXPECT_EQ("before", untouched);
  const auto questions = manager->Questions();
  ASSERT_EQ(2u, questions.size());
  EXPECT_EQ(137, questions[0].appType);
  EXPECT_TRUE(questions[1].byDescription);
  manager->Reset();
}

// The number each record carries, in order.
template <typename Record, typename Number>
std::vector<uint32_t> Numbers(const std::vector<Record>& records, Number number) {
  std::vector<uint32_t> numbers;
  for (const Record& record : records) numbers.push_back(static_cast<uint32_t>(number(record)));
  return numbers;
}

// A service asked once per request must not keep every question: only the
// newest are kept for tests to read, the newest last.
TEST(LookupRecords, OnlyTheNewestQuestionsAreKept) {
  struct Case {
    const char* name;
    std::function<void(uint32_t)> ask;        // asks with the number i
    std::function<std::vector<uint32_t>()> kept;  // the numbers kept, oldest first
  };
  auto& afiles = I2::Utils::ArchiveManagerTable::Instance();
  ZentraCallHelper* zentra = ZentraCallHelper::Instance();
  I2::IdxSolrCollectionMgr* collections = I2::IdxSolrCollectionMgr::Instance();
  const Case cases[] = {
      {"collection names",
       [&](uint32_t i) {
         std::string name;
         collections->getCollectionName("group", "db", i, name, false, 0);
       },
       [&] { return Numbers(collections->Questions(), [](const auto& q) { return q.appType; }); }},
      {"archive-file lists",
       [&](uint32_t i) {
         GetAfileListArgs_t args;
         args.toTime = i;
         GetAfileListRet_t ret;
         afiles.AnswerList(args, ret);
       },
       [&] { return Numbers(afiles.ListQueries(), [](const auto& q) { return q.toTime; }); }},
      {"archive-file facts",
       [&](uint32_t i) {
         GetAfileInfoRetCC_t ret;
         afiles.AnswerInfo(GetAfileInfoArgsCC_t{i, 1}, ret);
       },
       [&] { return Numbers(afiles.InfoQueries(), [](const auto& q) { return q.afileId; }); }},
      {"management-server requests",
       [&](uint32_t i) {
         App::GenericResp req;
         req.SetInt64(App::GenericResp::kErrorCode, i);
         App::GenericResp reply;
         zentra->SubmitRequest(req, reply);
       },
       [&] {
         return Numbers(zentra->SubmittedRequests(),
                        [](const auto& q) { return q->GetInt64(App::GenericResp::kErrorCode); });
       }},
      {"laptop statistics",
       [&](uint32_t i) {
         Indexing::UpdateCloudLaptopStatsReq req;
         req.SetString(Indexing::UpdateCloudLaptopStatsReq::kAppGuid, std::to_string(i));
         Common::Ack ack;
         zentra->UpdateCloudLaptopStats(req, ack);
       },
       [&] {
         return Numbers(zentra->StatsUpdates(), [](const auto& q) {
           return std::stoul(q.GetString(Indexing::UpdateCloudLaptopStatsReq::kAppGuid));
         });
       }},
      {"retention rules",
       [&](uint32_t i) {
         databrowse::BrowseRequest request;
         I2::FSRetentionRules rules;
         I2::RetentionUtil::GetFSRetentionRules(request, i, rules);
       },
       [&] { return Numbers(I2::RetentionUtil::Queries(), [](const auto& q) { return q.time; }); }},
  };
  const uint32_t limit = I2::RecentRecords<int>::kDefaultLimit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    collections->Reset();
    afiles.Reset();
    zentra->Reset();
    I2::RetentionUtil::Reset();
    for (uint32_t i = 1; i <= limit + 5; ++i) c.ask(i);
    const std::vector<uint32_t> kept = c.kept();
    ASSERT_EQ(limit, kept.size());
    EXPECT_EQ(6u, kept.front());
    EXPECT_EQ(limit + 5, kept.back());
  }
  collections->Reset();
  afiles.Reset();
  zentra->Reset();
  I2::RetentionUtil::Reset();
}

// ---- restore-result cache ----

class RestoreResultCacheTest : public ::testing::Test {
 protected:
  RestoreResultCacheTest() {
    std::string pattern = (fs::temp_directory_path() / "idxrestore.XXXXXX").string();
    root = mkdtemp(&pattern[0]);
  }
  ~RestoreResultCacheTest() override {
    I2::RestoreResultProcessor::RefuseItemAt(0);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static DM2ContentIndexing::GResultItem Item(const std::string& url, int64_t afileId) {
    DM2ContentIndexing::GResultItem item;
    item.SetString(DM2ContentIndexing::GResultItem::kUrl, url);
    item.SetInt64(DM2ContentIndexing::GResultItem::kAfileId, afileId);
    return item;
  }
  fs::path root;
  databrowse::BrowseRequest request;
};

TEST_F(RestoreResultCacheTest, AFinishedCacheIsReportedCachedNextTime) {
  const std::string dir = (root / "session-1" / "cache").string();
  {
    I2::RestoreResultProcessor processor;
    bool cached = true;
    ASSERT_FALSE(processor.Initialize(request, nullptr, nullptr, dir, cached).IsError());
    EXPECT_FALSE(cached);
    EXPECT_EQ(dir, processor.GetRstResultCacheDir());
    EXPECT_EQ(22, ErrNo(processor.SendRestoreResultCacheInfo(nullptr)));
    processor.SetQBrowseViewLink("link-1");
    auto a = Item("\\a.txt", 5);
    auto b = Item("\\b.txt", 5);
    ASSERT_FALSE(processor.ProcessResultItem(a, '\\').IsError());
    processor.SetQBrowseViewLink("");
    ASSERT_FALSE(processor.ProcessResultItem(b, '\\').IsError());
    ASSERT_FALSE(processor.Finalize().IsError());
    ASSERT_EQ(2u, processor.Records().size());
    EXPECT_EQ("link-1", processor.Records()[0].linkKey);
    EXPECT_EQ('\\', processor.Records()[0].delimiter);
    EXPECT_TRUE(processor.Records()[1].message->Equals(b));
    EXPECT_EQ(2u, processor.AfileInfos().at(5).items);
  }
  std::ifstream results(fs::path(dir) / I2::RestoreResultProcessor::kResultsFile);
  std::string line;
  int lines = 0;
  while (std::getline(results, line)) ++lines;
  EXPECT_EQ(2, lines);

  I2::RestoreResultProcessor again;
  bool cached = false;
  ASSERT_FALSE(again.Initialize(request, nullptr, nullptr, dir, cached).IsError());
  EXPECT_TRUE(cached);
  EXPECT_FALSE(again.SendRestoreResultCacheInfo(nullptr).IsError());
  EXPECT_EQ(1u, again.CacheAnswers());
}

TEST_F(RestoreResultCacheTest, TheRefusedItemStopsTheRestoreAndNothingIsMarkedFinished) {
  const std::string dir = (root / "c").string();
  I2::RestoreResultProcessor::RefuseItemAt(2);
  I2::RestoreResultProcessor processor;
  bool cached = false;
  ASSERT_FALSE(processor.Initialize(request, nullptr, nullptr, dir, cached).IsError());
  auto a = Item("a", 1);
  EXPECT_FALSE(processor.ProcessResultItem(a, '/').IsError());
  EXPECT_EQ(22, ErrNo(processor.ProcessResultItem(a, '/')));
  EXPECT_EQ(1u, processor.Records().size());
  EXPECT_FALSE(fs::exists(fs::path(dir) / I2::RestoreResultProcessor::kCompleteMarker));

  I2::RestoreResultProcessor nowhere;
  EXPECT_EQ(22, ErrNo(nowhere.Initialize(request, nullptr, nullptr, "", cached)));
  EXPECT_EQ(22, ErrNo(nowhere.ProcessResultItem(a, '/')));
}

TEST_F(RestoreResultCacheTest, ItemsOutsideAnOpenCacheAreRefusedAndWrittenNowhere) {
  auto a = Item("a", 1);
  databrowse::BrowseData data;
  data.SetString(databrowse::BrowseData::kPath, "a");

  I2::RestoreResultProcessor never;
  EXPECT_EQ(22, ErrNo(never.ProcessBrowseData(data)));
  EXPECT_EQ(22, ErrNo(never.ProcessResultItem(a, '/')));
  EXPECT_TRUE(never.Records().empty());
  EXPECT_TRUE(fs::is_empty(root));

  const std::string dir = (root / "c").string();
  I2::RestoreResultProcessor finished;
  bool cached = true;
  ASSERT_FALSE(finished.Initialize(request, nullptr, nullptr, dir, cached).IsError());
  ASSERT_FALSE(finished.ProcessBrowseData(data).IsError());
  ASSERT_FALSE(finished.Finalize().IsError());
  EXPECT_EQ(22, ErrNo(finished.ProcessBrowseData(data)));
  EXPECT_EQ(1u, finished.Records().size());
}

}  // namespace
