// The administrative pass after the pruning passes: copied-stub correction
// per virtual client, the weekly index statistics when due, and live-update
// backup jobs for backup sets with transactions to protect.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/temp_data_root.h"
#include "exchange/live_update_logs.h"
#include "exchange/retention/idx_exchange_admin_ops.h"
#include "exchange/retention/pruning_fixture.h"
#include "platform/base/ur_clock.h"
#include "platform/messages/indexing.h"
#include "platform/messages/tm_msg.h"
#include "platform/runtime/job_records.h"
#include "platform/services/recording_task_manager.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {
namespace {

using KwEntities::GenericEntity;
using testing::ErrorReply;
using testing::FreshBackupSetGuid;
using testing::Req;
using testing::Resp;
using testing::Subclients;
using testing::VirtualClientOf;
using testing::VirtualClients;

// The fixture's clock stands at this second, so a recorded time can be compared exactly.
constexpr int64_t kNow = 1700000000;
constexpr int64_t kWeek = 7 * 86400;
const char kSyncTime[] = "INDEXSERVER_EXCHANGE_WEEKLY_STATS_SYNC_TIME";
const char kFrequency[] = "INDEXSERVER_EXCHANGE_WEEKLY_STATS_FREQUENCY_DAYS";
const char kStats[] = "PopulateExchangeIdxStats";
const char kReparation[] = "ProcessExchangeIdxReparation";

// One statistics request as sent: virtual client, subclient, type.
struct StatsCall {
  // Tests compare whole lists of these triples, which checks the order of the requests and the
  // absence of others in one step.
  int64_t client;
  int64_t subclient;
  int64_t type;
  bool operator==(const StatsCall& o) const {
    return client == o.client && subclient == o.subclient && type == o.type;
  }
};

// googletest finds this operator through the type's namespace and prints a failed comparison as
// {1,11,2} instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const StatsCall& c) {
  return out << "{" << c.client << "," << c.subclient << "," << c.type << "}";
}

// A test scripts the replies for virtual clients and subclients, runs Pass, and then reads three
// traces: the web requests, the recorded refresh time and the log. The refresh time lives in the
// configuration store, so it carries over from one Pass to the next unless SetWeekly sets it
// again.
class AdminPassTest : public testing::PruningTest {
 protected:
  void SetUp() override {
    PruningTest::SetUp();
    // The helper is one shared instance that outlives the test, so it is reset before and after;
    // otherwise scripted ids and errors would reach the next test.
    Utils::ZentraCallHelper::Instance()->Reset();
    // With 0 recorded the statistics are due, so tests that say nothing about the schedule still
    // get statistics requests.
    SetWeekly(0, 7);
  }
  void TearDown() override {
    Utils::ZentraCallHelper::Instance()->Reset();
    PruningTest::TearDown();
  }

  void SetWeekly(int64_t recorded, int64_t periodDays) {
    Set(kSyncTime, std::to_string(recorded));
    Set(kFrequency, std::to_string(periodDays));
  }
  std::string RecordedSyncTime() {
    std::string value;
    Utils::ConfigStore::Instance().Lookup(kSyncTime, value);
    return value;
  }
  // Virtual clients by id (named "vc<id>") with their subclient replies.
  void ScriptVirtualClients(const std::map<int64_t, Resp>& subclients) {
    // The map is sorted by id, so clients are listed in ascending order, and the expected call
    // lists follow that order.
    std::vector<std::pair<int64_t, std::string>> clients;
    for (const auto& entry : subclients) clients.push_back({entry.first, "vc" + std::to_string(entry.first)});
    m_appMgr.ReplyKind(testing::kKindVirtualClients, VirtualClients(clients));
    // The map is captured by copy because the handler runs during Pass, after this function has
    // returned. A query for a client that was not scripted makes at() throw.
    Answer(testing::kKindSubclients,
           [subclients](const Req& req) { return subclients.at(VirtualClientOf(req)); });
  }
  std::vector<StatsCall> StatsCalls() const { return StatsCalls(m_web); }
  // Takes the service as a parameter because some tests put a fresh one in place for each case,
  // and the calls then land there and not in m_web.
  static std::vector<StatsCall> StatsCalls(const WebServer::RecordingService& web) {
    std::vector<StatsCall> calls;
    for (const auto& call : web.Calls(kStats)) {
      const LxMessageBase& req = *call.request;
      // The checks inside this helper hold for every test that uses it: each request goes to the
      // very client it names and carries exactly one subclient.
      EXPECT_EQ(call.client.mode, KWWEBSRVR_INIT_MODE_3);
      EXPECT_EQ(static_cast<int64_t>(call.client.clientId),
                req.GetInt64(Indexing::ExchangeIdxStatsReq::kClientId));
      EXPECT_EQ(req.ListSize(Indexing::ExchangeIdxStatsReq::kSubclients), 1u);
      calls.push_back({req.GetInt64(Indexing::ExchangeIdxStatsReq::kClientId),
                       req.ListAt(Indexing::ExchangeIdxStatsReq::kSubclients, 0)
                           .GetInt64(App::ExchSubclientInfo::kAppId),
                       req.GetInt64(Indexing::ExchangeIdxStatsReq::kStatsType)});
    }
    return calls;
  }
  // Statistics answered with an error for the named (client, subclient,
  // type) calls, by the fixture's web server unless another is named.
  void RefuseStats(std::vector<StatsCall> refused, WebServer::RecordingService* web = nullptr) {
    (web != nullptr ? *web : m_web).Handle(kStats, [refused](const LxMessageBase& req, LxMessageBase* reply) {
      // Built from the same three request fields as in StatsCalls, so a refused triple is written
      // just like a sent one.
      const StatsCall call{req.GetInt64(Indexing::ExchangeIdxStatsReq::kClientId),
                           req.ListAt(Indexing::ExchangeIdxStatsReq::kSubclients, 0)
                               .GetInt64(App::ExchSubclientInfo::kAppId),
                           req.GetInt64(Indexing::ExchangeIdxStatsReq::kStatsType)};
      for (const StatsCall& r : refused) {
        if (r == call) {
          // The refusal travels inside the reply while the call itself succeeds, so the code under
          // test has to look at the error code in the answer, not only at the result of the call.
          reply->SetInt64(App::GenericResp::kErrorCode, 1);
          reply->SetString(App::GenericResp::kErrorMessage, "busy");
        }
      }
      return CUrError::Success();
    });
  }

  // Each pass uses a new object, so whatever one pass leaves for the next has to come from stored
  // settings, not from members.
  CUrError Pass() { return IdxExchangeAdminOps().performAdminOperations(42); }

  Utils::ManualClock m_clock{kNow};
  // Has to follow m_clock, which it refers to, so that it is destroyed first.
  Utils::ScopedClock m_useClock{m_clock};
  testing::TempDataRoot m_root;
  TaskManager::RecordingTaskManager m_tasks;
};

TEST_F(AdminPassTest, TheWeeklyStatisticsRunOncePerPeriod) {
  // Statistics are due when more than the period has passed. With 7 days, or 604800 seconds, a
  // time of 1699395200 is exactly one period old and not due, while 1699395199 is. A period of 0
  // makes one elapsed second enough, and a time in the future never exceeds the period.
  struct Case {
    const char* name;
    int64_t recorded;
    int64_t periodDays;
    bool due;
  } cases[] = {
      {"never recorded", 0, 7, true},
      {"a period of 0 days", kNow - 1, 0, true},
      {"recorded after now", kNow + 100, 7, false},
      {"exactly one period ago", kNow - kWeek, 7, false},
      {"a second more than a period ago", kNow - kWeek - 1, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case starts the counts at zero.
    WebServer::RecordingService web;
    SetWeekly(c.recorded, c.periodDays);
    ScriptVirtualClients({{1, Subclients({11})}});
    EXPECT_FALSE(Pass().IsError());
    // Two requests are one subclient times two statistics types.
    EXPECT_EQ(web.Calls(kStats).size(), c.due ? 2u : 0u);
    // The copied-stub correction does not depend on the schedule and goes out in every case.
    EXPECT_EQ(web.Calls(kReparation).size(), 1u);
    // A due run records the clock's time; a run that is not due must leave the old value, or the
    // next refresh would keep moving away.
    EXPECT_EQ(RecordedSyncTime(), std::to_string(c.due ? kNow : c.recorded));
  }
}

TEST_F(AdminPassTest, AFailedTypeOneRunSkipsTypeTwoForItsClientAndKeepsTheRecordedTime) {
  ScriptVirtualClients({{1, Subclients({11})}, {2, Subclients({21})}});
  RefuseStats({{1, 11, 1}});
  EXPECT_FALSE(Pass().IsError());
  // The refused {1,11,1} is still listed because it was sent. What is absent is {1,11,2}, while
  // client 2 gets both types as usual.
  EXPECT_EQ(StatsCalls(), (std::vector<StatsCall>{{1, 11, 1}, {2, 21, 1}, {2, 21, 2}}));
  // As the time stays at 0, the next pass finds the statistics due again and retries them.
  EXPECT_EQ(RecordedSyncTime(), "0");
  EXPECT_TRUE(m_log.Contains("Failed to perfrom Weekly stats request for clientId[1], "
                             "subclientId[11], type[1] with err[busy]."));
}

TEST_F(AdminPassTest, AnyStatisticsNotDeliveredKeepsTheRecordedTime) {
  // The first two cases refuse single requests; in the third no request is refused, but the
  // subclient query fails, so that client never gets any.
  struct Case {
    const char* name;
    std::map<int64_t, Resp> subclients;
    std::vector<StatsCall> refused;
    std::vector<StatsCall> sent;
    std::string logged;
  } cases[] = {
      {"a failure before a success in one loop", {{1, Subclients({11, 12})}}, {{1, 11, 1}},
       {{1, 11, 1}, {1, 12, 1}},
       "Failed to perfrom Weekly stats request for clientId[1], subclientId[11], type[1]"},
      {"a failure of type two before a success", {{1, Subclients({11, 12})}}, {{1, 11, 2}},
       {{1, 11, 1}, {1, 12, 1}, {1, 11, 2}, {1, 12, 2}},
       "Failed to perfrom Weekly stats request for clientId[1], subclientId[11], type[2]"},
      {"a virtual client whose subclients cannot be had",
       {{1, ErrorReply(6)}, {2, Subclients({21})}}, {}, {{2, 21, 1}, {2, 21, 2}},
       "Failed to fetch the subclients of virtual client[1] with err["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebServer::RecordingService web;
    // A capture for this case alone, so a message logged by an earlier case cannot satisfy the
    // checks below.
    EvDebugCapture log;
    SetWeekly(0, 7);
    ScriptVirtualClients(c.subclients);
    RefuseStats(c.refused, &web);
    EXPECT_FALSE(Pass().IsError());
    // A refused type one for subclient 11 does not stop type one for 12, but it drops type two for
    // both. A refused type two for 11 still lets 12 have its own.
    EXPECT_EQ(StatsCalls(web), c.sent);
    // In each case a success follows the failure, so a result overwritten by the last request
    // would wrongly move the time to now.
    EXPECT_EQ(RecordedSyncTime(), "0");
    EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    EXPECT_TRUE(log.Contains("Weekly stats were not delivered for every virtual client; the last "
                             "refresh time [0] is kept"));
  }
}

TEST_F(AdminPassTest, ASubclientMarkedSoGetsOnlyTypeTwo) {
  Resp subclients = Subclients({11, 12});
  // Marks the first entry, subclient 11; 12 stays unmarked for comparison.
  subclients.ListAt(Resp::kSubclients, 0).SetInt64(App::ExchSubclientInfo::kNoTypeOneStats, 1);
  ScriptVirtualClients({{1, subclients}});
  EXPECT_FALSE(Pass().IsError());
  // Within one client all type one requests precede type two, so 12 comes first and 11 appears
  // only in the second round.
  EXPECT_EQ(StatsCalls(), (std::vector<StatsCall>{{1, 12, 1}, {1, 11, 2}, {1, 12, 2}}));
}

TEST_F(AdminPassTest, EachVirtualClientIsServedFromItsOwnSubclientList) {
  Resp failed = ErrorReply(6);
  // Client 1 answers with an error, client 2 with a reply that has no list, and client 3 with two
  // subclients. In this order, anything kept from one client would show up in the next one's
  // request.
  ScriptVirtualClients({{1, failed}, {2, Resp()}, {3, Subclients({31, 32})}});
  EXPECT_FALSE(Pass().IsError());
  // The client whose query failed is skipped; the one without a list gets
  // the copied-stub correction alone, with an empty list.
  const auto reparations = m_web.Calls(kReparation);
  ASSERT_EQ(reparations.size(), 2u);
  std::vector<std::pair<uint64_t, size_t>> sent;
  for (const auto& call : reparations) {
    EXPECT_EQ(call.client.mode, KWWEBSRVR_INIT_MODE_3);
    EXPECT_EQ(call.client.value, 50u);
    // The correction is sent without waiting for an answer, unlike the statistics, whose reply
    // decides what happens next.
    EXPECT_FALSE(call.expectsReply);
    EXPECT_EQ(call.request->GetInt64(App::ExchangeIdxReparationReq::kOperation), 2);
    sent.push_back({call.client.clientId,
                    call.request->ListSize(App::ExchangeIdxReparationReq::kSubclients)});
  }
  // Client 1 is missing, and the sizes 0 and 2 show that each request was filled from its own
  // client's list.
  EXPECT_EQ(sent, (std::vector<std::pair<uint64_t, size_t>>{{2, 0}, {3, 2}}));
  EXPECT_EQ(StatsCalls(),
            (std::vector<StatsCall>{{3, 31, 1}, {3, 32, 1}, {3, 31, 2}, {3, 32, 2}}));
  // The skipped client got no statistics, so they are still due.
  EXPECT_EQ(RecordedSyncTime(), "0");
  EXPECT_TRUE(m_log.Contains("Exchange index admin Operation Completed."));
}

TEST_F(AdminPassTest, AFailedCopiedStubCorrectionIsLoggedAndThePassGoesOn) {
  // Here the call itself fails, not just the answer to it.
  m_web.Fail(kReparation, FXERR(22, "no answer"));
  ScriptVirtualClients({{1, Subclients({11})}});
  EXPECT_FALSE(Pass().IsError());
  EXPECT_TRUE(m_log.Contains("Copied stub correction failed with error:["));
  // Both statistics types for the one subclient still go out after the failed correction.
  EXPECT_EQ(StatsCalls().size(), 2u);
}

TEST_F(AdminPassTest, WithoutVirtualClientsThePassIsSkippedButTheDueTimeWritten) {
  // An empty list is a valid answer: the pass succeeds and the time moves to now, as there was
  // nobody to serve. A failed query returns 22 and leaves the time at 0, so the statistics stay
  // due.
  struct Case {
    const char* name;
    Resp reply;
    int errNo;
    std::string recorded;
    std::string logged;
  } cases[] = {
      {"none listed", VirtualClients({}), 0, std::to_string(kNow),
       "Exchange index admin Operation skipped."},
      {"the query fails", ErrorReply(3), 22, "0", "Failed to fetch the virtual clients"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case writes the current time, so the schedule has to be set back before the
    // second.
    SetWeekly(0, 7);
    m_appMgr.ReplyKind(testing::kKindVirtualClients, c.reply);
    const CUrError err = Pass();
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    EXPECT_EQ(RecordedSyncTime(), c.recorded);
    EXPECT_TRUE(m_log.Contains(c.logged));
  }
  // Neither case gets as far as a web request or a task, so the shared services must be empty
  // after both.
  EXPECT_TRUE(m_web.Calls().empty());
  EXPECT_TRUE(m_tasks.Requests().empty());
}

// ---- live-update backup jobs ----

class LiveUpdateJobTest : public AdminPassTest {
 protected:
  // A backup set with a transaction-log time folder that its database
  // properties do not record as protected yet.
  std::string BackupSetToProtect() {
    const std::string guid = FreshBackupSetGuid();
    // The folder named after the time, below the backup set's GUID, is what makes the transactions
    // visible; the stream directory gives it content.
    std::filesystem::create_directories(testing::LiveLogsRoot(m_root) / guid /
                                        std::to_string(kNow) / "stream1");
    Indexing::DbProps props;
    // The database knows of a job 60 seconds older than the folder, so the folder counts as newer
    // than anything protected so far.
    props.AddToList(Indexing::DbProps::kJobs).SetInt64(Indexing::DbJobInfo::kJobTime, kNow - 60);
    EXPECT_EQ(IdxLuceneDbManager::Instance()->Create(db_params_t(guid, guid), props), 0);
    return guid;
  }
};

TEST_F(LiveUpdateJobTest, ABackupSetWithTransactionsToProtectGetsATaskRequest) {
  SetWeekly(kNow, 7);  // not due
  const std::string toProtect = BackupSetToProtect();
  const std::string quiet = FreshBackupSetGuid();
  // Subclient 11 is paired with the quiet backup set and 12 with the one to protect, so the
  // subclient id in the request tells which of them caused it.
  ScriptVirtualClients({{1, Subclients({11, 12}, {quiet, toProtect})}});
  // Client 1 is mapped to a different number, so the check for 77 proves that the looked-up id was
  // used and not the client's own.
  Utils::ZentraCallHelper::Instance()->SetVirtualClientId(1, 77);
  m_tasks.AnswerNext({0, {4711}, 0, ""});
  EXPECT_FALSE(Pass().IsError());

  const auto requests = m_tasks.Requests();
  // One request for two subclients: the quiet backup set led to a log line only.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].messageClass, 0xce5b41du);
  EXPECT_EQ(requests[0].number, 77);
  // The request is parsed back from its XML, so the checks cover what was really sent and not an
  // object in memory.
  TMMsg::CreateTaskReq task;
  ASSERT_FALSE(task.FromXml(requests[0].xml).IsError());
  const LxMessageBase& info = *task.FindMessage(TMMsg::CreateTaskReq::kTaskInfo);
  EXPECT_EQ(info.FindMessage(TMMsg::TaskInfo::kTask)->GetInt64(TMMsg::Task::kTaskFlag), 1);
  EXPECT_EQ(info.FindMessage(TMMsg::TaskInfo::kTask)->GetInt64(TMMsg::Task::kTaskType), 3);
  ASSERT_EQ(info.ListSize(TMMsg::TaskInfo::kAssociations), 1u);
  const LxMessageBase& subclient = info.ListAt(TMMsg::TaskInfo::kAssociations, 0);
  EXPECT_EQ(subclient.GetInt64(GenericEntity::kEntityType), 7);
  // Must be 12, the subclient that owns the backup set with transactions.
  EXPECT_EQ(subclient.GetInt64(GenericEntity::kSubclientId), 12);
  ASSERT_EQ(info.ListSize(TMMsg::TaskInfo::kSubTasks), 1u);
  const LxMessageBase& subTask = *info.ListAt(TMMsg::TaskInfo::kSubTasks, 0)
                                      .FindMessage(TMMsg::SubTaskInfo::kSubTask);
  EXPECT_EQ(subTask.GetInt64(TMMsg::SubTask::kSubTaskType), 2);
  EXPECT_EQ(subTask.GetInt64(TMMsg::SubTask::kOperationType), 5027);

  EXPECT_TRUE(m_log.Contains("No new live update transactions are available for backupsetGUID[" +
                             quiet + "]."));
  EXPECT_TRUE(m_log.Contains("Successfully submitted LiveUpdate backup request jobId[4711]"));
}

TEST_F(LiveUpdateJobTest, ATaskRequestWithoutAJobFailsButNotThePass) {
  struct Case {
    const char* name;
    TaskManager::Answer answer;
    std::string text;
  } cases[] = {
      {"no job id", {0, {}, 0, ""}, "LiveUpdate task failed to get jobId."},
      {"refused", {5, {}, 9, "denied"},
       "Failed to submit LiveUpdate task request with code[5] and error[denied]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utils::ZentraCallHelper::Instance()->SetVirtualClientId(1, 1);
    {
      // This block ends before the next recording manager is created, so the direct call below and
      // the full pass are counted apart.
      TaskManager::RecordingTaskManager tasks;
      tasks.SetDefault(c.answer);
      App::ExchSubclientInfo subclient;
      subclient.SetInt64(App::ExchSubclientInfo::kAppId, 12);
      // Called directly, the method reports the failure to its caller. Within a pass, further
      // down, the same failure appears only in the log.
      const CUrError err = IdxExchangeAdminOps().submitLiveUPdateBkpJobReq(1, subclient);
      EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
      EXPECT_EQ(FXErrorUtil::GetMessage(err), c.text);
    }
    TaskManager::RecordingTaskManager tasks;
    tasks.SetDefault(c.answer);
    // Every case needs a new backup set with its own folder and database, or there would be no job
    // to request.
    ScriptVirtualClients({{1, Subclients({11}, {BackupSetToProtect()})}});
    EXPECT_FALSE(Pass().IsError());
    // A failed submission is not tried again within the same pass.
    EXPECT_EQ(tasks.Requests().size(), 1u);
    EXPECT_TRUE(m_log.Contains(c.text));
  }
}

TEST_F(LiveUpdateJobTest, AFailedVirtualClientQuerySendsNoTask) {
  // Errors are scripted by the name of the helper's method, so only this lookup fails.
  Utils::ZentraCallHelper::Instance()->SetError("GetVirtualClientId", FXERR(1001, "down"));
  // Left empty, because the lookup fails before the subclient would matter.
  App::ExchSubclientInfo subclient;
  const CUrError err = IdxExchangeAdminOps().submitLiveUPdateBkpJobReq(1, subclient);
  // The helper's own error number is passed on unchanged, not replaced by 22 as for a refused
  // task.
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_TRUE(m_tasks.Requests().empty());
  EXPECT_EQ(Utils::ZentraCallHelper::Instance()->CallCount("GetVirtualClientId"), 1u);

  // A client the management server knows nothing of is no virtual client 1.
  Utils::ZentraCallHelper::Instance()->SetError("GetVirtualClientId", CUrError::Success());
  // The scripted error is gone now, but no id was set for client 1, so the lookup still has to end
  // in an error and not in a usable number.
  EXPECT_EQ(FXErrorUtil::GetErrNo(IdxExchangeAdminOps().submitLiveUPdateBkpJobReq(1, subclient)),
            Utils::ZentraCallHelper::kUnreachable);
  EXPECT_TRUE(m_tasks.Requests().empty());
}

}  // namespace
}  // namespace I2
