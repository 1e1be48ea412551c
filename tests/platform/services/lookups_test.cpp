/*
 * Exercises the lookup services against in-process tables, and the restore-result cache against
 * real files in a temporary directory. The tables are shared by the whole process, so a test
 * resets them, sets the answers it needs, calls the service and then reads back the questions
 * recorded. The cache tests drive a processor through Initialize, ProcessResultItem and Finalize,
 * in that order, and check the results file, the completion marker and the answers sent to the
 * requester's network session.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/messages/app.h"
#include "platform/services/archive_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/plexa_id_mapper.h"
#include "platform/services/recording_restore_results.h"
#include "platform/services/restore_result_processor.h"
#include "platform/messages/browse_response.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/kw_network.h"
#include "platform/services/retention_util.h"
#include "platform/services/zentra_call_helper.h"
#include "support/heap_in_use.h"
#include "support/thread_write_calls.h"

namespace {

namespace fs = std::filesystem;
using I2::Utils::ZentraCallHelper;

// The bare number of an error. In these tests 22 stands for a refused or failed call and 1001 for
// a management server that cannot be reached.
int ErrNo(const CUrError& err) { return FXErrorUtil::GetErrNo(err); }

// The helper is one shared instance, so the test resets it before and after. Answers are looked up
// by backup set, errors by method name and replies by the type name of the request message.
TEST(ZentraCallHelper, AnswersFromItsTablesAndCountsCalls) {
  ZentraCallHelper* helper = ZentraCallHelper::Instance(false);
  helper->Reset();
  helper->SetCloudLaptop("BS-LAPTOP", true);
  helper->SetAppGuidFilterNeeded("BS-LAPTOP", true);
  // Starts as true so that the false for an unknown backup set must have been written by the call.
  // Not being in the table is an ordinary "no" here, not an error.
  bool answer = true;
  EXPECT_FALSE(helper->IsCloudLaptop("BS-OTHER", answer).IsError());
  EXPECT_FALSE(answer);
  EXPECT_FALSE(helper->IsCloudLaptop("BS-LAPTOP", answer).IsError());
  EXPECT_TRUE(answer);
  EXPECT_FALSE(helper->IsAppGuidFilterNeeded("BS-LAPTOP", answer, 1).IsError());
  EXPECT_TRUE(answer);
  // Calls are counted per method name, so the IsAppGuidFilterNeeded call in between does not add
  // to the two.
  EXPECT_EQ(2u, helper->CallCount("IsCloudLaptop"));

  helper->SetError("IsCloudLaptop", FXERR(22, "management server down"));
  EXPECT_EQ(22, ErrNo(helper->IsCloudLaptop("BS-LAPTOP", answer)));
  // Setting Success under the same method name lifts the injected error, and the table answers
  // again.
  helper->SetError("IsCloudLaptop", CUrError::Success());
  EXPECT_FALSE(helper->IsCloudLaptop("BS-LAPTOP", answer).IsError());

  Indexing::UpdateCloudLaptopStatsReq stats;
  stats.SetString(Indexing::UpdateCloudLaptopStatsReq::kAppGuid, "APP");
  Common::Ack ack;
  ack.SetInt64(Common::Ack::kErrorCode, 0);
  // Reports and requests the tables say nothing of are not answered: the
  // management server counts as unreachable, never as having taken them.
  EXPECT_EQ(1001, ErrNo(helper->UpdateCloudLaptopStats(stats, ack)));
  // The report is recorded although the call failed, so a record proves that something was sent,
  // not that it was accepted.
  ASSERT_EQ(1u, helper->StatsUpdates().size());
  EXPECT_TRUE(helper->StatsUpdates()[0].Equals(stats));
  App::MigratePSTMbxInfo unanswered;
  App::GenericResp unansweredReply;
  EXPECT_EQ(1001, ErrNo(helper->SubmitRequest(unanswered, unansweredReply)));
  int32_t unknownClient = 0;
  EXPECT_EQ(1001, ErrNo(helper->GetVirtualClientId(6, unknownClient)));
  // The failed query leaves the output at its initial 0. Only client 5 gets an id, further down.
  EXPECT_EQ(0, unknownClient);
  // Drops the unanswered requests along with their records. The check for exactly one submitted
  // request further down counts from here.
  helper->Reset();
  Common::Ack accepted;
  helper->SetReply("Indexing::UpdateCloudLaptopStatsReq", accepted);
  EXPECT_FALSE(helper->UpdateCloudLaptopStats(stats, ack).IsError());
  EXPECT_EQ(0, ack.GetInt64(Common::Ack::kErrorCode));
  // A refusal arrives inside the acknowledgement: the call itself succeeds while the ack carries 5
  // and "quota". Callers have to check both the returned error and the ack's code.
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

// Follows the chain from a subclient GUID to its client: lookup resolves the GUID, getSubclientId
// hands out the number, and an ApplicationId built from that number finds the client. Each step
// depends on the one before it.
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

  // Subclient 32 is in the table, but its record has no client id, so there is no client object to
  // return.
  EXPECT_EQ(nullptr, ApplicationId(2, 32).getClient(nullptr));
  Subclient missing("GUID-X");
  // A failed lookup leaves the object without an identity, so asking it for the id must fail as
  // well instead of giving a stale or zero number.
  EXPECT_NE(0, missing.lookup(nullptr));
  EXPECT_NE(0, missing.getSubclientId(subclientId, nullptr));
  // LookupCount is kept per GUID, QueryCount per operation. The failed lookup of GUID-X counts
  // too, which makes two lookups in all, while getSubclientId adds none.
  EXPECT_EQ(1u, table.LookupCount("GUID-A"));
  EXPECT_EQ(2u, table.QueryCount("lookup"));
  table.Reset();
}

// One subclient record feeds every object reachable from an ApplicationId: backup set, instance,
// client and plexa. The test also pins what comes back when the record is absent: null objects and
// an application type of 0.
TEST(ConfigObjects, TheObjectsOfAnApplicationComeFromItsSubclientsRecord) {
  auto& table = I2::Utils::ConfigObjectTable::Instance();
  table.Reset();
  I2::Utils::SubclientIdentity exchange;
  exchange.subclientId = 41;
  exchange.clientId = 8;
  exchange.clientGuid = "client-g";
  exchange.backupSetId = 51;
  exchange.backupSetGuid = "bs-g";
  exchange.exchangeBackupSetType = 2;
  exchange.useSharedCollection = 1;
  exchange.instanceId = 61;
  exchange.instanceGuid = "inst-g";
  exchange.appType = 137;
  exchange.plexaNumber = 71;
  table.AddSubclient("GUID-E", exchange);
  I2::Utils::SubclientIdentity plain;
  plain.subclientId = 42;
  plain.backupSetGuid = "bs-p";
  table.AddSubclient("GUID-P", plain);

  ApplicationId app(2, 41);
  BackupSet* backupSet = app.getBackupSet(nullptr);
  ASSERT_NE(nullptr, backupSet);
  EXPECT_EQ(51u, backupSet->getBackupSetId(nullptr));
  EXPECT_EQ("bs-g", backupSet->getGUIDStr(nullptr));
  EXPECT_EQ(1, backupSet->getUseSharedCollectionForCaseManager(nullptr));
  // The static type is BackupSet; the Exchange details are reachable only when the object really
  // is the derived class, so callers have to test the cast. The plain record below gives an object
  // that fails it.
  auto* exchangeSet = dynamic_cast<ExchangeMonosweepBackupSet*>(backupSet);
  ASSERT_NE(nullptr, exchangeSet);
  int32_t type = 0;
  EXPECT_EQ(0, exchangeSet->getBackupsetType(type, nullptr));
  EXPECT_EQ(2, type);
  ASSERT_NE(nullptr, app.getInstance(nullptr));
  EXPECT_EQ(61u, app.getInstance(nullptr)->getInstanceId(nullptr));
  EXPECT_EQ("inst-g", app.getInstance(nullptr)->getGUIDStr(nullptr));
  EXPECT_EQ("client-g", app.getClient(nullptr)->getGUIDStr(nullptr));
  EXPECT_EQ(137u, app.getAppType(nullptr));
  uint64_t plexa = 0;
  ASSERT_NE(nullptr, app.getPlexa(nullptr));
  EXPECT_EQ(0, app.getPlexa(nullptr)->getPlexaNumber(plexa, nullptr));
  EXPECT_EQ(71u, plexa);

  ApplicationId plainApp(2, 42);
  EXPECT_EQ(nullptr, dynamic_cast<ExchangeMonosweepBackupSet*>(plainApp.getBackupSet(nullptr)));
  ApplicationId unknown(2, 99);
  EXPECT_EQ(nullptr, unknown.getBackupSet(nullptr));
  EXPECT_EQ(nullptr, unknown.getInstance(nullptr));
  EXPECT_EQ(nullptr, unknown.getPlexa(nullptr));
  EXPECT_EQ(0u, unknown.getAppType(nullptr));
  // Both numbers form the key: subclient 41 exists under 2, but is not found under 3.
  EXPECT_EQ(nullptr, ApplicationId(3, 41).getBackupSet(nullptr));

  ExchangeMonosweepBackupSet untyped(1, "g", 0, 0);
  // A value the call would not produce, to show that a failed getBackupsetType leaves its output
  // alone.
  type = 7;
  EXPECT_NE(0, untyped.getBackupsetType(type, nullptr));
  EXPECT_EQ(7, type);
  // The four are the calls for subclients 41, 42 and 99 and for the pair (3, 41). Calls that find
  // nothing count as well.
  EXPECT_EQ(4u, table.QueryCount("getBackupSet"));
  // The sum leaves no room for another kind of query. Reading ids or GUIDs from an object already
  // fetched therefore costs none, and an accessor that began to query would break this equality.
  EXPECT_EQ(table.TotalQueryCount(), table.QueryCount("getBackupSet") + table.QueryCount("getBackupsetType") +
                                         table.QueryCount("getInstance") + table.QueryCount("getClient") +
                                         table.QueryCount("getAppType") + table.QueryCount("getPlexa"));
  table.Reset();
}

// Checks in turn an injected failure, a query mixing a known and an unknown job, a null output,
// and a query of unknown jobs alone.
TEST(ArchiveManager, ChunkListsAnswerByJobAfterAnyInjectedFailure) {
  auto& table = I2::Utils::ArchiveManagerTable::Instance();
  table.Reset();
  GetChunkListByJobEl_t chunk;
  chunk.afileId = 7;
  chunk.physicalOffset = 100;
  chunk.physicalSize = 50;
  table.SetChunkList(41, {chunk, chunk});
  // The failure is used up by one query. The same input returns 3 the first time and succeeds the
  // second.
  table.FailNextChunkQuery(3);

  GetChunkListByJobInput_t input;
  // Checked on a newly made input, before anything is filled in: this is the value the type itself
  // supplies.
  EXPECT_EQ(-1, input.words[1]);
  input.jobList.push_back({41, 2});
  input.jobList.push_back({42, 2});  // nothing set: adds no chunk
  ArMgrClientAPI api;
  GetChunkListByJobOutput_t failed;
  EXPECT_EQ(3, api.getChunkListByJob(&input, &failed));
  EXPECT_TRUE(failed.chunks.empty());
  GetChunkListByJobOutput_t output;
  ASSERT_EQ(0, api.getChunkListByJob(&input, &output));
  // Both chunks come from job 41. Job 42 has nothing set, which does not fail the query as long as
  // another job in it is known.
  ASSERT_EQ(2u, output.chunks.size());
  EXPECT_EQ(7u, output.chunks[1].afileId);
  EXPECT_EQ(22, api.getChunkListByJob(&input, nullptr));
  // A query of jobs the archive manager was told nothing of is not
  // answered with an empty list: it fails as with the archive manager
  // unreachable. A job set with no chunk answers an empty list.
  GetChunkListByJobInput_t unknown;
  unknown.jobList.push_back({42, 2});
  GetChunkListByJobOutput_t none;
  EXPECT_EQ(ArMgrClientAPI::kUnreachable, api.getChunkListByJob(&unknown, &none));
  EXPECT_TRUE(none.chunks.empty());
  table.SetChunkList(42, {});
  EXPECT_EQ(0, api.getChunkListByJob(&unknown, &none));
  EXPECT_TRUE(none.chunks.empty());

  const auto queries = table.ChunkQueries();
  // Five calls were made above and three of them failed, yet four are recorded. Failed queries
  // therefore appear in this list as well.
  ASSERT_EQ(4u, queries.size());
  ASSERT_EQ(2u, queries[1].jobList.size());
  EXPECT_EQ(41u, queries[1].jobList[0].jobId);
  table.Reset();
  EXPECT_TRUE(table.ChunkQueries().empty());
}

// A list is keyed by subclient and copy precedence and carries its own return code, so a failure
// can be scripted per key. File facts are keyed by archive file and deployment.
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
  // Precedence 3 was set with code 5 and no files, so 5 comes back. Precedence 4 was never set and
  // gives 1.
  EXPECT_EQ(5, ds.getAfileList(&args, &ret));
  args.copyPrecedence = 4;
  EXPECT_EQ(1, ds.getAfileList(&args, &ret));
  // The two failed queries are recorded too. The arguments are kept as sent, toTime among them.
  ASSERT_EQ(3u, table.ListQueries().size());
  EXPECT_EQ(200u, table.ListQueries()[0].toTime);

  ArMgrClientAPI api;
  GetAfileInfoArgsCC_t info{900, 4};
  GetAfileInfoRetCC_t facts;
  EXPECT_EQ(0, api.getAfileInfo(&info, &facts));
  EXPECT_EQ(1600000000ull, facts.afileTime);
  // The archive file is still 900, but no time was set for it under deployment 5, so the facts of
  // deployment 4 must not be returned.
  info.deploymentId = 5;
  EXPECT_NE(0, api.getAfileInfo(&info, &facts));
  EXPECT_EQ(2u, table.InfoQueries().size());
  table.Reset();
}

// The mappings are static and shared by all mappers, so they are set before the object exists and
// still apply to it. 1001 is mapped to 3; 17 has no entry and comes back as 17. Both conversions
// are counted.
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
  // Once an error is set it takes precedence over the rules set earlier. The failing query is
  // recorded as well, which gives two.
  I2::RetentionUtil::SetError(FXERR(22, "no rules"));
  EXPECT_EQ(22, ErrNo(I2::RetentionUtil::GetFSRetentionRules(request, 99, got)));
  const auto queries = I2::RetentionUtil::Queries();
  ASSERT_EQ(2u, queries.size());
  EXPECT_EQ(1234u, queries[0].time);
  EXPECT_TRUE(queries[0].request->Equals(request));
  I2::RetentionUtil::Reset();
}

// The two overloads, one by names and one by description, share one list of questions;
// byDescription tells them apart. An unknown database returns 22 and leaves the name as it was.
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
  // The record fields have different types, but the numbers were asked as uint32_t to begin with,
  // so the cast loses nothing.
  for (const Record& record : records) numbers.push_back(static_cast<uint32_t>(number(record)));
  return numbers;
}

// A service asked once per request must not keep every question: only the
// newest are kept for tests to read, the newest last.
TEST(LookupRecords, OnlyTheNewestQuestionsAreKept) {
  // One row per recording service. The lambdas hide how a question is asked and read back, so that
  // the same loop can test them all.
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
         // No answers are set in this test and results are ignored throughout: a question counts
         // as asked whether or not it is answered.
         collections->getCollectionName("group", "db", i, name, false, 0);
       },
       [&] { return Numbers(collections->Questions(), [](const auto& q) { return q.appType; }); }},
      {"archive-file lists",
       [&](uint32_t i) {
         GetAfileListArgs_t args;
         args.toTime = i;
         GetAfileListRet_t ret;
         // Asks the table directly, without going through ArchiveManagerDS, since the limit
         // belongs to the table's records.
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
         // The message serves only to carry the number: it is stored as an error code here and
         // read back from the same field.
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
         // The number travels as text in a string field, which is why the reading side converts it
         // back with stoul.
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
  // Taken from the record type itself, so the test follows a change of the default limit.
  const uint32_t limit = I2::RecentRecords<int>::kDefaultLimit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All services are reset for each row, since a question left over from an earlier test would
    // shift the numbers counted below.
    collections->Reset();
    afiles.Reset();
    zentra->Reset();
    I2::RetentionUtil::Reset();
    // Asks five more than fit, numbered from 1. Questions 1 to 5 fall out, and 6 to limit + 5
    // remain: with a limit of 100, that would be 6 to 105.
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
  // The network session that stands for the requester. Answers reads back what was sent to this
  // same handle.
  static constexpr int64_t kHandle = 31;
  RestoreResultCacheTest() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer rather than a
    // constant string. Each test gets a directory of its own.
    std::string pattern = (fs::temp_directory_path() / "idxrestore.XXXXXX").string();
    root = mkdtemp(&pattern[0]);
  }
  // The network session must be open before a browse session is acquired on its handle. This is
  // done here and not in the constructor because the ASSERT macros return from the function, which
  // a constructor does not allow.
  void SetUp() override {
    ASSERT_FALSE(network.OpenSession(kHandle).IsError());
    ASSERT_FALSE(I2::AcquireBrowseSession(session, &request, kHandle, &network).IsError());
  }
  ~RestoreResultCacheTest() override {
    // The error_code form does not throw when removal fails, as an exception leaving a destructor
    // would end the whole test program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static DM2ContentIndexing::GResultItem Item(const std::string& url, int64_t afileId) {
    DM2ContentIndexing::GResultItem item;
    item.SetString(DM2ContentIndexing::GResultItem::kUrl, url);
    item.SetInt64(DM2ContentIndexing::GResultItem::kAfileId, afileId);
    return item;
  }
  // The restore answers the requester received, in order.
  std::vector<std::shared_ptr<LxMessageBase>> Answers() const {
    std::vector<std::shared_ptr<LxMessageBase>> answers;
    for (const auto& sent : network.SentMessages(kHandle)) {
      // Other kinds of browse responses are skipped. The nested results are cloned, so that an
      // answer can be kept apart from the message it came in.
      if (sent->GetInt64(databrowse::BrowseResponse::kResponseType) ==
          databrowse::BROWSE_RESPONSE_RESTORE_RESULTS)
        answers.emplace_back(sent->FindMessage(databrowse::BrowseResponse::kRestoreResults)->Clone());
    }
    return answers;
  }
  // A missing file counts as 0 lines, just as an empty one does, because reading from a stream
  // that did not open fails at once.
  size_t ResultLines(const std::string& dir) const {
    std::ifstream results(fs::path(dir) / I2::RestoreResultProcessor::kResultsFile);
    std::string line;
    size_t lines = 0;
    while (std::getline(results, line)) ++lines;
    return lines;
  }

  fs::path root;
  databrowse::BrowseRequest request;
  // The order of these members matters. The session uses the network and the reply handler is
  // built from the session, so they are constructed in this order and destroyed in reverse.
  CKwNetworkServer network;
  I2::BrowseSession session;
  I2::BrowseResponseHandler replies{session, "tag", "s1"};
};

// The restore's answer, the cache's summary, goes to the requester when the
// cache is finished, and the same answer comes from the cache next time.
TEST_F(RestoreResultCacheTest, AFinishedCacheAnswersAsTheRestoreDid) {
  // Neither of the two directory levels exists yet; Initialize has to create the whole path.
  const std::string dir = (root / "session-1" / "cache").string();
  {
    I2::RecordingRestoreResults processor;
    bool cached = true;
    ASSERT_FALSE(processor.Initialize(request, &replies, nullptr, dir, cached).IsError());
    EXPECT_FALSE(cached);
    EXPECT_EQ(dir, processor.GetRstResultCacheDir());
    // There is no summary to send before the cache is finished, so asking for it early returns 22.
    EXPECT_EQ(22, ErrNo(processor.SendRestoreResultCacheInfo(&replies)));
    // The link applies to the items taken after it is set, so it has to come before the first
    // item, whose record is checked for it below.
    processor.SetQBrowseViewLink("link-1");
    auto a = Item("\\a.txt", 5);
    auto b = Item("\\b.txt", 5);
    auto c = Item("\\c.txt", 9);
    ASSERT_FALSE(processor.ProcessResultItem(a, '\\').IsError());
    processor.SetQBrowseViewLink("");
    ASSERT_FALSE(processor.ProcessResultItem(b, '\\').IsError());
    ASSERT_FALSE(processor.ProcessResultItem(c, '\\').IsError());
    // Taking items sends nothing to the requester. The single answer is due only once the cache is
    // finished.
    EXPECT_TRUE(Answers().empty());
    ASSERT_FALSE(processor.Finalize().IsError());
    const auto records = processor.Records();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("link-1", records[0].linkKey);
    EXPECT_EQ('\\', records[0].delimiter);
    EXPECT_TRUE(records[1].message->Equals(b));
  }
  EXPECT_EQ(3u, ResultLines(dir));
  auto answers = Answers();
  ASSERT_EQ(1u, answers.size());
  // This copy of the pointer keeps the message alive. The vector is assigned anew further down,
  // and the reference taken from it would dangle without it.
  const std::shared_ptr<LxMessageBase> freshAnswer = answers[0];
  const LxMessageBase& fresh = *freshAnswer;
  EXPECT_EQ(dir, fresh.GetString(databrowse::RestoreResultInfo::kCacheDir));
  EXPECT_EQ(3, fresh.GetInt64(databrowse::RestoreResultInfo::kNumItems));
  // The summary groups items by archive file: a and b belong to 5, c to 9. Three items thus give
  // two entries, the first with a count of 2 and the path of the item that came first.
  ASSERT_EQ(2u, fresh.ListSize(databrowse::RestoreResultInfo::kAfiles));
  const LxMessageBase& five = fresh.ListAt(databrowse::RestoreResultInfo::kAfiles, 0);
  EXPECT_EQ(5, five.GetInt64(databrowse::RestoreResultAfile::kAfileId));
  EXPECT_EQ(2, five.GetInt64(databrowse::RestoreResultAfile::kNumItems));
  EXPECT_EQ("\\a.txt", five.GetString(databrowse::RestoreResultAfile::kFirstPath));

  // A new processor on the same directory has only the files to go by, so what it answers must
  // have been read back from disk.
  I2::RestoreResultProcessor again;
  bool cached = false;
  ASSERT_FALSE(again.Initialize(request, &replies, nullptr, dir, cached).IsError());
  EXPECT_TRUE(cached);
  EXPECT_FALSE(again.SendRestoreResultCacheInfo(&replies).IsError());
  answers = Answers();
  // Exactly one more answer: Initialize only reports that a cache was found, and the explicit call
  // sends it.
  ASSERT_EQ(2u, answers.size());
  EXPECT_TRUE(answers[1]->Equals(fresh));
  EXPECT_EQ(3u, ResultLines(dir)) << "the cache is left as it is";
}

// A restore of many versions writes a line per item: they reach the results
// in a few large writes, and whole.
TEST_F(RestoreResultCacheTest, ItemsReachTheResultsInLargeWrites) {
  const std::string dir = (root / "many").string();
  constexpr size_t kItems = 20000;
  // A negative count means that the kernel offers no such statistic. The comparison below would
  // then say nothing, so the test stops.
  const int64_t before = ThreadWriteCalls();
  ASSERT_GE(before, 0) << "the kernel does not count this thread's writes";
  {
    // The block destroys the processor before the writes are counted, so that anything written on
    // its way out is included.
    I2::RestoreResultProcessor processor;
    bool cached = true;
    ASSERT_FALSE(processor.Initialize(request, nullptr, nullptr, dir, cached).IsError());
    for (size_t i = 0; i < kItems; ++i) {
      auto item = Item("\\dir\\file-" + std::to_string(i) + ".txt", 5);
      ASSERT_FALSE(processor.ProcessResultItem(item, '\\').IsError());
    }
    ASSERT_FALSE(processor.Finalize().IsError());
  }
  // 20000 items in at most 32 writes means at least 625 items per write on average. One write per
  // item would exceed the limit at once.
  EXPECT_LE(ThreadWriteCalls() - before, 32) << "write calls for " << kItems << " items";
  EXPECT_EQ(kItems, ResultLines(dir));
}

TEST_F(RestoreResultCacheTest, AMarkerThatIsNoSummaryIsNoFinishedCache) {
  const std::string dir = (root / "c").string();
  fs::create_directories(dir);
  // The content cannot be read as a summary. Initialize must then report no cache and remove the
  // marker, or it would vouch for results that are still being written.
  std::ofstream(fs::path(dir) / I2::RestoreResultProcessor::kCompleteMarker) << "x";
  I2::RestoreResultProcessor processor;
  bool cached = true;
  ASSERT_FALSE(processor.Initialize(request, &replies, nullptr, dir, cached).IsError());
  EXPECT_FALSE(cached);
  EXPECT_FALSE(fs::exists(fs::path(dir) / I2::RestoreResultProcessor::kCompleteMarker));
}

// A finished cache answers the request it was made for, also when only the
// answer's way back differs (session, reply tag) or the request asks for
// the cache anew (the caller removes it then); a request for other results
// has the cache built again for itself.
TEST_F(RestoreResultCacheTest, AFinishedCacheAnswersOnlyTheRequestItWasMadeFor) {
  using databrowse::BrowseRequest;
  // These helpers walk down the nested messages and return a reference, so that setting a field
  // through them changes the request passed in.
  auto reqInfo = [](BrowseRequest& r) -> LxMessageBase& {
    return r.GetMessage(BrowseRequest::kHeader).GetMessage(databrowse::BrowseHeader::kReqInfo);
  };
  auto indexDb = [&](BrowseRequest& r) -> LxMessageBase& {
    return reqInfo(r).GetMessage(databrowse::BrowseReqInfo::kIndexDb);
  };
  // Gives the request a database, a subclient, a path and a reply tag, so that each row below has
  // something to differ from.
  indexDb(request).SetString(databrowse::IndexDBInfo::kDbGroup, "g1");
  indexDb(request)
      .AddToList(databrowse::IndexDBInfo::kSubclients)
      .SetInt64(databrowse::SubclientInfo::kSubclientId, 201);
  request.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, "/data");
  reqInfo(request).SetString(databrowse::BrowseReqInfo::kReplyTag, "tag-1");
  struct Case {
    const char* what;
    std::function<void(BrowseRequest&)> change;
    bool cached;
  };
  const std::vector<Case> cases = {
      {"the same request", [](BrowseRequest&) {}, true},
      {"another session and reply tag",
       [&](BrowseRequest& r) {
         r.GetMessage(BrowseRequest::kSession).SetString(databrowse::BrowseSessionRef::kSessionId, "s9");
         reqInfo(r).SetString(databrowse::BrowseReqInfo::kReplyTag, "tag-9");
       },
       true},
      {"asked to build anew",
       [](BrowseRequest& r) {
         r.GetMessage(BrowseRequest::kAdvOptions)
             .SetInt64(databrowse::BrowseAdvOptions::kRecreateRestoreVector, 1);
       },
       true},
      {"another database",
       [&](BrowseRequest& r) { indexDb(r).SetString(databrowse::IndexDBInfo::kDbGroup, "g2"); }, false},
      {"another subclient",
       [&](BrowseRequest& r) {
         indexDb(r)
             .ListAt(databrowse::IndexDBInfo::kSubclients, 0)
             .SetInt64(databrowse::SubclientInfo::kSubclientId, 202);
       },
       false},
      {"another path",
       [](BrowseRequest& r) {
         r.AddToList(BrowseRequest::kPaths).SetString(databrowse::BrowsePath::kPath, "/more");
       },
       false},
      {"a filter path",
       [](BrowseRequest& r) {
         r.AddToList(BrowseRequest::kFilterPaths).SetString(databrowse::BrowsePath::kPath, "*.txt");
       },
       false},
      {"another point in time",
       [](BrowseRequest& r) {
         r.GetMessage(BrowseRequest::kTimeRange).SetInt64(databrowse::TimeRange::kToTime, 1700000000);
       },
       false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row builds in a directory of its own (c1, c2 and so on), so that no row can be
    // answered by the cache of another.
    const std::string dir = (root / ("c" + std::to_string(++round))).string();
    {
      I2::RestoreResultProcessor first;
      bool cached = true;
      ASSERT_FALSE(first.Initialize(request, nullptr, nullptr, dir, cached).IsError());
      auto a = Item("a", 1);
      ASSERT_FALSE(first.ProcessResultItem(a, '/').IsError());
      ASSERT_FALSE(first.Finalize().IsError());
    }
    // The row changes a copy. The fixture's request stays as it is and serves as the starting
    // point of the next row.
    BrowseRequest other = request;
    c.change(other);
    I2::RestoreResultProcessor second;
    // Starts as the opposite of the expected value, so the check fails if Initialize does not
    // write it.
    bool cached = !c.cached;
    ASSERT_FALSE(second.Initialize(other, nullptr, nullptr, dir, cached).IsError());
    EXPECT_EQ(c.cached, cached);
    // A cache that matches keeps its one line and its marker. One that does not is cleared by
    // Initialize itself, before any new item arrives: 0 lines and no marker.
    EXPECT_EQ(c.cached ? 1u : 0u, ResultLines(dir));
    EXPECT_EQ(c.cached, fs::exists(fs::path(dir) / I2::RestoreResultProcessor::kCompleteMarker));
  }
}

// A marker of the older form holds the summary alone, without the digest
// of a request: it answers no request, and the cache is built again.
TEST_F(RestoreResultCacheTest, AMarkerWithoutTheRequestIsNoFinishedCache) {
  const std::string dir = (root / "c").string();
  fs::create_directories(dir);
  databrowse::RestoreResultInfo summary;
  summary.SetString(databrowse::RestoreResultInfo::kCacheDir, dir);
  summary.SetInt64(databrowse::RestoreResultInfo::kNumItems, 1);
  std::string xml;
  ASSERT_FALSE(summary.Serialize(xml).IsError());
  std::ofstream(fs::path(dir) / I2::RestoreResultProcessor::kCompleteMarker) << xml;
  // A line left from the old cache. It must be gone after Initialize, or the results of two
  // restores would end up in one file.
  std::ofstream(fs::path(dir) / I2::RestoreResultProcessor::kResultsFile) << "item\t\t<x/>\n";
  I2::RestoreResultProcessor processor;
  bool cached = true;
  ASSERT_FALSE(processor.Initialize(request, &replies, nullptr, dir, cached).IsError());
  EXPECT_FALSE(cached);
  EXPECT_EQ(0u, ResultLines(dir));
  EXPECT_FALSE(fs::exists(fs::path(dir) / I2::RestoreResultProcessor::kCompleteMarker));
}

// The descriptors of this process open on `path`.
size_t OpenDescriptorsOn(const fs::path& path) {
  size_t open = 0;
  std::error_code failed;
  // Each entry here is a symbolic link to what the descriptor has open, so the path compared must
  // be fully resolved. If the listing cannot be opened the count is 0.
  for (fs::directory_iterator it("/proc/self/fd", failed), end; !failed && it != end;
       it.increment(failed)) {
    std::error_code unreadable;
    // A descriptor may be closed between being listed and being read. The error is then dropped,
    // and the empty path returned does not match.
    if (fs::read_symlink(it->path(), unreadable) == path) ++open;
  }
  return open;
}

// Two restores of one cache directory at once: the second waits for the
// first and then answers from its finished cache; nothing of the first is
// lost or mixed. The first goes on only once the second has come to the
// directory's lock (a second descriptor open on its lock file) or has
// returned, which it must not have.
TEST_F(RestoreResultCacheTest, ASecondRestoreOfTheDirectoryWaitsForTheFirst) {
  const std::string dir = (root / "c").string();
  I2::RestoreResultProcessor first;
  bool cached = true;
  ASSERT_FALSE(first.Initialize(request, &replies, nullptr, dir, cached).IsError());
  auto a = Item("a", 1);
  ASSERT_FALSE(first.ProcessResultItem(a, '/').IsError());

  // The second thread writes these while the test goes on. Only secondReady is atomic, so the
  // others are read after the join.
  I2::RestoreResultProcessor second;
  bool secondCached = false;
  CUrError secondResult;
  std::atomic<bool> secondReady{false};
  std::thread other([&] {
    secondResult = second.Initialize(request, &replies, nullptr, dir, secondCached);
    secondReady = true;
  });
  // The lock file already exists, because the first Initialize took the lock. The canonical form
  // is needed to match the links under /proc.
  const fs::path lock = fs::canonical(fs::path(dir) / I2::DirectoryLock::kLockFileName);
  // Bounds the wait, so that a second restore which never comes to the lock fails the checks below
  // instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!secondReady && OpenDescriptorsOn(lock) < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(secondReady) << "the second restore did not wait";
  // One descriptor belongs to each processor. Two of them show that the second has opened the lock
  // file, and the check above shows that it has not got past it.
  EXPECT_EQ(2u, OpenDescriptorsOn(lock)) << "the second restore never came to the lock";
  auto b = Item("b", 1);
  ASSERT_FALSE(first.ProcessResultItem(b, '/').IsError());
  // Finishing the first restore is what lets the second go on, so it has to come before the join;
  // the other way round, both would wait for ever.
  ASSERT_FALSE(first.Finalize().IsError());
  other.join();
  ASSERT_FALSE(secondResult.IsError());
  EXPECT_TRUE(secondCached);
  EXPECT_EQ(2u, ResultLines(dir));
  ASSERT_FALSE(second.SendRestoreResultCacheInfo(&replies).IsError());
  const auto answers = Answers();
  // One answer from the first restore and one from the second's cache. The latter counts 2 items,
  // including b, which was added while the second was waiting.
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ(2, answers[1]->GetInt64(databrowse::RestoreResultInfo::kNumItems));
}

// The items go to the cache file; the processor's memory does not grow
// with them (the heap grew by over a kilobyte an item when it kept copies).
TEST_F(RestoreResultCacheTest, TakingItemsKeepsNoCopyOfThem) {
  const std::string dir = (root / "c").string();
  I2::RestoreResultProcessor processor;
  bool cached = false;
  ASSERT_FALSE(processor.Initialize(request, nullptr, nullptr, dir, cached).IsError());
  auto item = Item(std::string(1000, 'p'), 7);
  // Measured after Initialize, so that buffers set up there do not count as growth.
  const size_t before = HeapInUseBytes();
  constexpr int kItems = 20000;
  for (int i = 0; i < kItems; ++i) ASSERT_FALSE(processor.ProcessResultItem(item, '/').IsError());
  const size_t after = HeapInUseBytes();
  // Copies of 20000 items with paths of 1000 characters would take about 20 MB, far above the
  // limit of 1 MiB. The comparison comes first because the sizes are unsigned: a heap that shrank
  // would otherwise wrap round to a huge number.
  EXPECT_LT(after > before ? after - before : 0, size_t{1} << 20);
  ASSERT_FALSE(processor.Finalize().IsError());
  EXPECT_EQ(static_cast<size_t>(kItems), ResultLines(dir));
}

TEST_F(RestoreResultCacheTest, TheRefusedItemStopsTheRestoreAndNothingIsMarkedFinished) {
  const std::string dir = (root / "c").string();
  auto a = Item("a", 1);
  {
    I2::RecordingRestoreResults processor;
    // Items are counted from 1: the first is taken, the second returns 22 and is not recorded.
    // Finalize is never called, so the line already written must not pass for a finished cache.
    processor.RefuseItemAt(2);
    bool cached = false;
    ASSERT_FALSE(processor.Initialize(request, nullptr, nullptr, dir, cached).IsError());
    EXPECT_FALSE(processor.ProcessResultItem(a, '/').IsError());
    EXPECT_EQ(22, ErrNo(processor.ProcessResultItem(a, '/')));
    EXPECT_EQ(1u, processor.Records().size());
  }
  // Written lines reach the file at the latest when the processor goes.
  EXPECT_EQ(1u, ResultLines(dir));
  EXPECT_FALSE(fs::exists(fs::path(dir) / I2::RestoreResultProcessor::kCompleteMarker));
  bool cached = false;

  I2::RestoreResultProcessor nowhere;
  EXPECT_EQ(22, ErrNo(nowhere.Initialize(request, nullptr, nullptr, "", cached)));
  // A processor whose Initialize failed has no cache to write to, so it refuses items with the
  // same error.
  EXPECT_EQ(22, ErrNo(nowhere.ProcessResultItem(a, '/')));
}

// Items are accepted only between a successful Initialize and Finalize. The test tries both sides
// of that span, with both kinds of input.
TEST_F(RestoreResultCacheTest, ItemsOutsideAnOpenCacheAreRefusedAndWrittenNowhere) {
  auto a = Item("a", 1);
  databrowse::BrowseData data;
  data.SetString(databrowse::BrowseData::kPath, "a");

  I2::RestoreResultProcessor never;
  EXPECT_EQ(22, ErrNo(never.ProcessBrowseData(data)));
  EXPECT_EQ(22, ErrNo(never.ProcessResultItem(a, '/')));
  // The refusal must also leave no trace on disk: no directory and no file.
  EXPECT_TRUE(fs::is_empty(root));

  const std::string dir = (root / "c").string();
  I2::RestoreResultProcessor finished;
  bool cached = true;
  ASSERT_FALSE(finished.Initialize(request, nullptr, nullptr, dir, cached).IsError());
  ASSERT_FALSE(finished.ProcessBrowseData(data).IsError());
  ASSERT_FALSE(finished.Finalize().IsError());
  EXPECT_EQ(22, ErrNo(finished.ProcessBrowseData(data)));
  // Browse data adds a line to the results just as a result item does. The one line is from before
  // Finalize; the refused call added none.
  EXPECT_EQ(1u, ResultLines(dir));
}

}  // namespace
