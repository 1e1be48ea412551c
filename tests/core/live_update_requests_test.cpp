// Live-update requests: the handler's type check and work item behind the
// consistency step, and the worker's job information, live transaction and
// report to the log manager.

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/request_workers.h"
#include "core/temp_data_root.h"
#include "held_db_pool_test.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_crc32.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/work_items.h"
#include "platform/services/config_objects.h"
#include "platform/services/recording_web_server.h"
#include "recording_app.h"

namespace I2 {
namespace {

using Indexing::IdxLiveUpdateReq;
using Indexing::IdxLiveUpdateResp;

constexpr const char* kGroup = "live-group-1";
constexpr const char* kDb = "live-db-1";
constexpr int64_t kTxn = 42;
// The last two parts are kDb and kTxn, so changing either constant means changing this string too.
// The tests use it to find the job information and to check what the handler put in its work item.
constexpr const char* kIdentifier = "7:live-db-1:42";

// Fills in just the type, group, database, transaction and application type. The browse request
// and the tags are left out, so a test that needs them adds them itself, and the test for absent
// parts relies on finding none here.
std::unique_ptr<IdxLiveUpdateReq> LiveUpdate(int32_t type, uint32_t appType = 17) {
  auto request = std::make_unique<IdxLiveUpdateReq>();
  request->SetInt32(IdxLiveUpdateReq::kType, type);
  request->SetString(IdxLiveUpdateReq::kDbGroup, kGroup);
  request->GetMessage(IdxLiveUpdateReq::kDatabase)
      .SetString(databrowse::DatabaseInfo::kDbName, kDb);
  request->SetInt64(IdxLiveUpdateReq::kTxnId, kTxn);
  request->SetUInt32(IdxLiveUpdateReq::kAppType, appType);
  return request;
}

// Appends one entry to the subclient list of the embedded browse request, walking down through the
// header, request info and index database. Entries are not merged: calling it twice with one GUID
// gives two entries, which the duplicate case below needs.
void AddSubclient(IdxLiveUpdateReq& request, const std::string& guid, uint64_t id) {
  LxMessageBase& subclient = request.GetMessage(IdxLiveUpdateReq::kBrowseRequest)
                                 .GetMessage(databrowse::BrowseRequest::kHeader)
                                 .GetMessage(databrowse::BrowseHeader::kReqInfo)
                                 .GetMessage(databrowse::BrowseReqInfo::kIndexDb)
                                 .AddToList(databrowse::IndexDBInfo::kSubclients);
  subclient.SetString(databrowse::SubclientInfo::kAppGuid, guid);
  subclient.SetUInt64(databrowse::SubclientInfo::kSubclientId, id);
}

// Checks what the handler queues without running it: each test takes the queued work out by the
// database's serial id and looks into the item.
class LiveUpdateHandlerTest : public testing::HeldDbPoolTest {
 protected:
  // The handler's answer; the parameter passes to the handler only on
  // success.
  CUrError Handle(std::unique_ptr<IdxLiveUpdateReq> request, MsgHandlerParam*& param) {
    param = new MsgHandlerParam(request.release(), 0, nullptr);
    CUrError err = m_app.HandleLiveUpdateReq(param);
    // After an error the parameter still belongs to the caller, so it is deleted here and the
    // caller's pointer nulled. After success the pointer is kept only for comparison with the
    // queued item's request, and the test must not delete it.
    if (err.IsError()) {
      delete param;
      param = nullptr;
    }
    return err;
  }
  testing::RecordingApp m_app;
};

TEST_F(LiveUpdateHandlerTest, TypesZeroThreeFourAndFiveAreQueuedBehindTheConsistencyStep) {
  IdxLuceneDbManager::Instance()->SetIndexServerClientName("isnode1");
  // Take leaves the queue empty again, so every round must find exactly one item even though all
  // four types use the same database and serial id.
  for (int32_t type : {0, 3, 4, 5}) {
    SCOPED_TRACE(type);
    MsgHandlerParam* param = nullptr;
    ASSERT_FALSE(Handle(LiveUpdate(type, 20), param).IsError());
    std::list<KwQueuedWork> queued = Take(SerialIdOfName(kDb));
    ASSERT_EQ(queued.size(), 1u);
    // The queued function is the consistency step, not the live-update worker. The worker travels
    // inside the item as a function pointer, which is what the check on item->worker covers.
    EXPECT_EQ(queued.front().body, &IdxDbManager::CheckDbConsistencyAndHandle);
    std::unique_ptr<DbConsistencyCheckParam> item(
        static_cast<DbConsistencyCheckParam*>(queued.front().item));
    EXPECT_EQ(item->dbGroup, kGroup);
    EXPECT_EQ(item->dbName, kDb);
    EXPECT_EQ(item->worker, &IdxLuceneApp::ProcessLiveUpdateReqStatic);
    EXPECT_EQ(item->request, param);
    EXPECT_EQ(item->serialId, SerialIdOfName(kDb));
    const db_consistenty_req_t& req = item->consistencyReq;
    EXPECT_EQ(req.context, 2u);
    EXPECT_EQ(req.jobType, kJobTypeLiveUpdate);
    EXPECT_EQ(req.jobIdentifier, kIdentifier);
    EXPECT_EQ(req.jobId, static_cast<uint64_t>(kTxn));
    EXPECT_EQ(req.clientName, "isnode1");
    EXPECT_EQ(req.appType, 20u);
    EXPECT_EQ(req.dbGroup, kGroup);
    EXPECT_EQ(req.dbName, kDb);
    EXPECT_NE(req.app, nullptr);
    // The database is expected to stand at the transaction just before this one: for transaction
    // 42 that is 41.
    EXPECT_EQ(req.prevTransactionId, kTxn - 1);
    EXPECT_TRUE(req.subclientIds.empty());
  }
}

TEST_F(LiveUpdateHandlerTest, OtherTypesAreRefusedWith150AndNothingIsQueued) {
  // The values lie around the accepted ones: -1 below 0, 1 and 2 in the gap between 0 and 3, and 6
  // just above 5. A check written as a plain range from 0 to 5 would fail here for 1 and 2.
  for (int32_t type : {-1, 1, 2, 6}) {
    SCOPED_TRACE(type);
    auto* param = new MsgHandlerParam(LiveUpdate(type).release(), 0, nullptr);
    // Counted after the parameter is made, so an equal count after the call shows that the handler
    // did not delete it. The delete at the end of the round depends on that.
    const int64_t live = MsgHandlerParam::LiveCount();
    const CUrError err = m_app.HandleLiveUpdateReq(param);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 150);
    EXPECT_EQ(FXErrorUtil::GetMessage(err),
              "Unhandled live update request type [" + std::to_string(type) + "]");
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live) << "the parameter stays the caller's";
    EXPECT_EQ(m_pool->getPendingWorkCount(SerialIdOfName(kDb)), 0u);
    delete param;
  }
}

TEST_F(LiveUpdateHandlerTest, NoParameterOrAnotherRequestIsError22) {
  CUrError err = m_app.HandleLiveUpdateReq(nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Input Parameter is NULL");

  // These two parameters live on the stack, so the handler must leave them alone when it refuses
  // them. The first carries a message of another type, the second no message at all; both give the
  // same error as a null parameter.
  MsgHandlerParam other(new Indexing::AfileTobackupSetGUID(), 0, nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app.HandleLiveUpdateReq(&other)), 22);
  MsgHandlerParam empty(nullptr, 0, nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(m_app.HandleLiveUpdateReq(&empty)), 22);
  EXPECT_EQ(m_pool->getPendingWorkCount(SerialIdOfName("")), 0u);
}

TEST_F(LiveUpdateHandlerTest, SubclientsOfTheEmbeddedBrowseRequestWithANumberAreCarried) {
  std::unique_ptr<IdxLiveUpdateReq> request = LiveUpdate(0);
  // Of these four entries two survive. sc-a keeps its first number, 5, and the later 9 is ignored;
  // sc-b is dropped because its number is 0; sc-c comes through with 7.
  AddSubclient(*request, "sc-a", 5);
  AddSubclient(*request, "sc-b", 0);
  AddSubclient(*request, "sc-a", 9);
  AddSubclient(*request, "sc-c", 7);
  MsgHandlerParam* param = nullptr;
  ASSERT_FALSE(Handle(std::move(request), param).IsError());
  std::list<KwQueuedWork> queued = Take(SerialIdOfName(kDb));
  ASSERT_EQ(queued.size(), 1u);
  std::unique_ptr<DbConsistencyCheckParam> item(
      static_cast<DbConsistencyCheckParam*>(queued.front().item));
  EXPECT_EQ(item->consistencyReq.subclientIds,
            (std::map<std::string, uint64_t>{{"sc-a", 5}, {"sc-c", 7}}));
  const auto* held = dynamic_cast<const IdxLiveUpdateReq*>(item->request->GetMessage());
  ASSERT_NE(held, nullptr);
}

TEST_F(LiveUpdateHandlerTest, AbsentPartsOfTheRequestAreNotMade) {
  MsgHandlerParam* param = nullptr;
  ASSERT_FALSE(Handle(LiveUpdate(3), param).IsError());
  std::list<KwQueuedWork> queued = Take(SerialIdOfName(kDb));
  ASSERT_EQ(queued.size(), 1u);
  std::unique_ptr<DbConsistencyCheckParam> item(
      static_cast<DbConsistencyCheckParam*>(queued.front().item));
  // Looking for subclients must not add an empty browse request to the message, so the worker gets
  // the request as it was sent.
  EXPECT_FALSE(item->request->GetMessage()->Has(IdxLiveUpdateReq::kBrowseRequest));
}

// What the live update of the test application answers and saw.
struct LiveScript {
  // Left at its default it stands for success, so only the failure test sets it.
  CUrError result;
  std::vector<IndexingJobInfo*> jobInfos;
  // Sampled while the operation runs, because the flag's value at that moment is what matters. It
  // is also false when there is no job information, so a test should check jobInfos along with it.
  std::vector<bool> quitSeen;
};

// Stands in for the application the worker makes. The tests never hold this object, so it writes
// what it saw into the script, which belongs to the fixture.
class LiveApp : public testing::RecordingApp {
 public:
  LiveApp(LiveScript* script, unsigned long appType)
      : RecordingApp(nullptr, appType), m_script(script) {}
  CUrError ProcessLiveUpdateReq(IdxLiveUpdateReq*) override {
    m_script->jobInfos.push_back(GetJobInfoObject());
    m_script->quitSeen.push_back(GetJobInfoObject() != nullptr &&
                                 GetJobInfoObject()->ShouldQuitJob());
    return m_script->result;
  }

 private:
  LiveScript* m_script;
};

// The maker is a plain function that receives nothing but the application type, so the current
// script has to reach it through a global.
LiveScript* g_script = nullptr;  // null: the maker makes no object

IdxLuceneApp* MakeLiveApp(unsigned long appType) {
  return g_script != nullptr ? new LiveApp(g_script, appType) : nullptr;
}

// Calls the worker directly on the test's thread, without handler, queue or consistency step. The
// database manager is shared by the process, so it is reset on both sides of each test to keep
// messages, transactions and job information from leaking into the next.
class LiveUpdateWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    g_script = &m_script;
  }
  void TearDown() override {
    // The script dies with the fixture, so the global must not go on pointing to it.
    g_script = nullptr;
    IdxLuceneDbManager::Instance()->Reset();
  }

  // The worker owns the parameter and frees it whatever the outcome, hence one fewer alive
  // afterwards. It returns null on failure too, so tests read the result from the manager, the
  // script and the log.
  void Run(uint32_t appType = 17) {
    auto* param = new MsgHandlerParam(LiveUpdate(3, appType).release(), 0, nullptr);
    const int64_t live = MsgHandlerParam::LiveCount();
    EXPECT_EQ(RunLiveUpdateReq(param, &MakeLiveApp, FXCODELOC), nullptr);
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
  }
  IndexingJobInfo* HeldJobInfo() {
    return IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(kIdentifier);
  }

  testing::TempDataRoot m_root;
  LiveScript m_script;
  EvDebugCapture m_log;
};

TEST_F(LiveUpdateWorkerTest, ASuccessfulLiveUpdateIsRecordedAndReportedToTheLogManager) {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  Run();
  ASSERT_EQ(m_script.jobInfos.size(), 1u);
  ASSERT_NE(m_script.jobInfos[0], nullptr);
  EXPECT_EQ(m_script.jobInfos[0]->GetJobType(), kJobTypeLiveUpdate);
  EXPECT_EQ(m_script.jobInfos[0]->GetJobIdentifier(), kIdentifier);
  EXPECT_EQ(HeldJobInfo(), nullptr) << "released";
  EXPECT_EQ(db->GetLastLiveTransaction(kGroup, kDb), kTxn);

  const auto messages = db->GetLogManagerMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, db->GetLogManagerName());
  const auto* response = dynamic_cast<const IdxLiveUpdateResp*>(messages[0].second.get());
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->GetInt64(IdxLiveUpdateResp::kStatus), 1);
  EXPECT_EQ(response->GetString(IdxLiveUpdateResp::kDbGroup), kGroup);
  EXPECT_EQ(response->GetString(IdxLiveUpdateResp::kDbName), kDb);
  EXPECT_EQ(response->GetInt64(IdxLiveUpdateResp::kTxnId), kTxn);
  EXPECT_EQ(response->GetInt64(IdxLiveUpdateResp::kRespType), 2);
}

TEST_F(LiveUpdateWorkerTest, AFailedLiveUpdateSendsNothingAndKeepsItsJobInformation) {
  m_script.result = FXERR(1001, "Remove tag list is not supported yet");
  Run();
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  EXPECT_TRUE(db->GetLogManagerMessages().empty());
  // -1 is the answer when no live transaction was recorded for the database, as after the reset in
  // SetUp.
  EXPECT_EQ(db->GetLastLiveTransaction(kGroup, kDb), -1);
  EXPECT_NE(HeldJobInfo(), nullptr);
  EXPECT_TRUE(m_log.Contains("Error while processing live update request, err ["));
}

TEST_F(LiveUpdateWorkerTest, ATransactionThatCannotBeRecordedIsNotReported) {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  // The application's operation still succeeds here; only recording the transaction fails. Unlike
  // a failed operation, this releases the job information, yet the log manager must not hear of a
  // transaction that was not recorded.
  db->SetFailure("UpdateDbPropsLiveTransaction", 22);
  Run();
  EXPECT_TRUE(db->GetLogManagerMessages().empty());
  EXPECT_EQ(HeldJobInfo(), nullptr) << "released all the same";
  EXPECT_TRUE(m_log.Contains("Failed to commit live update, err ["));
}

TEST_F(LiveUpdateWorkerTest, TheQuitFlagOfAKeptJobInformationIsReset) {
  bool created = false;
  // Made under the same type, identifier, group and database that the worker will use, so the
  // worker finds this object instead of making a new one. The pointer comparison below proves it
  // did.
  IndexingJobInfo* kept = IdxLuceneDbManager::Instance()->GetJobInfoObject(
      kJobTypeLiveUpdate, kIdentifier, kGroup, kDb, created, 0, false, 0);
  ASSERT_NE(kept, nullptr);
  kept->SetQuitFlag();
  Run();
  ASSERT_EQ(m_script.jobInfos, std::vector<IndexingJobInfo*>{kept});
  // The flag was set before the run and the application saw it cleared, so the reset has to come
  // before the operation, not after it.
  EXPECT_EQ(m_script.quitSeen, std::vector<bool>{false});
}

TEST_F(LiveUpdateWorkerTest, AnUnknownApplicationTypeOrRequestIsDropped) {
  g_script = nullptr;
  Run(999);
  EXPECT_TRUE(
      m_log.Contains(" Failed to create LuceneApp object for AppType [999], EngineType [2]"));
  EXPECT_EQ(HeldJobInfo(), nullptr) << "none fetched";

  // With the maker working again, an empty jobInfos at the end shows that the null parameter and
  // the foreign request never reached the application.
  g_script = &m_script;
  EXPECT_EQ(RunLiveUpdateReq(nullptr, &MakeLiveApp, FXCODELOC), nullptr);
  auto* other = new MsgHandlerParam(new Indexing::EndOfLog(), 0, nullptr);
  const int64_t live = MsgHandlerParam::LiveCount();
  EXPECT_EQ(RunLiveUpdateReq(other, &MakeLiveApp, FXCODELOC), nullptr);
  EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
  EXPECT_TRUE(m_script.jobInfos.empty());
  EXPECT_TRUE(IdxLuceneDbManager::Instance()->GetLogManagerMessages().empty());
}

// Runs the whole way on the pool's real threads: the handler queues the consistency step, which
// leads to the worker, the application's tag update and the report. There is no fixture, so the
// resets at both ends are done by hand.
TEST(LiveUpdateRoadTest, ATagUpdateRunsThroughTheStepToTheGatewayAndTheLogManager) {
  testing::TempDataRoot root;
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  db->Reset();
  WebServer::RecordingService web;
  Utils::SubclientIdentity identity;
  identity.subclientId = 88;
  identity.clientId = 2;
  Utils::ConfigObjectTable::Instance().AddSubclient("live-app-guid", identity);
  Indexing::DbProps props;
  // This GUID links the database to the subclient entered in the configuration table above, so the
  // two strings must match.
  props.AddToList(Indexing::DbProps::kJobs)
      .SetString(Indexing::DbJobInfo::kAppGuid, "live-app-guid");
  ASSERT_EQ(db->Create(db_params_t(kGroup, kGroup), props), 0);

  std::unique_ptr<IdxLiveUpdateReq> request = LiveUpdate(5, 17);
  LxMessageBase& tag = request->AddToList(IdxLiveUpdateReq::kTags);
  tag.SetString(Indexing::IdxLiveUpdateTag::kContentId, "cid-9");
  tag.GetTextList(Indexing::IdxLiveUpdateTag::kTags).push_back("urgent");
  testing::RecordingApp app;
  ASSERT_FALSE(
      app.HandleLiveUpdateReq(new MsgHandlerParam(request.release(), 0, nullptr)).IsError());
  // The work runs on other threads, so nothing may be checked or reset before it has drained. The
  // recording web service and the application object stay alive past this point.
  db->GetDbPool()->waitForAllWork();

  EXPECT_EQ(web.Calls("UpdateMetadata").size(), 1u);
  const auto steps = db->GetConsistencySteps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].jobIdentifier, kIdentifier);
  const auto messages = db->GetLogManagerMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second->GetInt64(IdxLiveUpdateResp::kTxnId), kTxn);
  EXPECT_EQ(db->GetLastLiveTransaction(kGroup, kDb), kTxn);
  Utils::ConfigObjectTable::Instance().Reset();
  db->Reset();
}

}  // namespace
}  // namespace I2
