// The database manager: the consistency step's hand-off, the job
// information registry, browse stops, records, properties and collections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/runtime/db_manager.h"
#include "platform/net/http/url_encode.h"
#include "platform/runtime/idx_app.h"
#include "platform/files/index_dir_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/files/path_utils.h"
#include "platform/runtime/work_items.h"
#include "support/counting_app.h"

namespace I2 {
namespace {


// What the last test worker received.
std::atomic<void*> g_received{nullptr};
// What the playback argument held, read before the worker deletes it.
std::atomic<MsgHandlerParam*> g_playbackRequest{nullptr};
// Atomic, like the two above, because a pool thread writes them and the test's thread reads them.
std::atomic<TP_SerialID> g_playbackSerialId{0};
std::atomic<std::chrono::steady_clock::time_point> g_playbackMadeAt{};

// Owns the param it is given and deletes nothing else. HandOffTest's count of live requests
// therefore balances only if the request goes with the param.
void* PlaybackWorker(void* arg) {
  g_received = arg;
  auto* param = static_cast<PlayBackMsgParam*>(arg);
  g_playbackRequest = param->request;
  g_playbackSerialId = param->serialId;
  g_playbackMadeAt = param->madeAt;
  delete param;
  return nullptr;
}
// A browse is handed the item itself, so the pointer must be cast back to the item's type before
// the delete; that delete has to free the request and the app too.
void* BrowseWorker(void* arg) {
  g_received = arg;
  delete static_cast<DbConsistencyCheckParam*>(arg);
  return nullptr;
}
// Gets the bare request and frees only that; the item and its app are left for the consistency
// step to free.
void* LiveUpdateWorker(void* arg) {
  g_received = arg;
  delete static_cast<MsgHandlerParam*>(arg);
  return nullptr;
}

// Fixture over the one manager of the process. Since its state would leak from test to test, both
// SetUp and TearDown drain the pool and reset it, and each test gets a data root of its own under
// /tmp.
class DbManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = IdxLuceneDbManager::Instance();
    // Drained before the reset: a worker still running from an earlier test could otherwise record
    // something in the state just cleared.
    db->GetDbPool()->waitForAllWork();
    db->Reset();
    char pattern[] = "/tmp/dbm_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root = pattern;
    Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, root);
    db->SetIndexServerClientName("isclient");
    // Only this global is cleared. The playback ones may hold values of an earlier test, so they
    // mean something only after g_received was seen non-null.
    g_received = nullptr;
  }
  void TearDown() override {
    // Workers must be done before the root is removed, or they could still be using files in it.
    db->GetDbPool()->waitForAllWork();
    db->Reset();
    RemoveRoot();
    Utils::ConfigStore::Instance().Clear(IndexDirManager::kDataRootKey);
  }

  // The data root itself is not removable through safeRmDir, by design.
  void RemoveRoot() {
    // The error_code overload does not throw, so a root that cannot be removed does not turn into
    // an exception in TearDown.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Runs the step for an item queued as a handler queues it.
  void RunStep(DbConsistencyCheckParam* item) {
    // Callers look at what the worker left as soon as this returns, so the wait has to cover the
    // worker the step queues as well as the step itself. Ownership of the item passes to the step
    // here.
    ASSERT_EQ(0, db->GetDbPool()->doWork(5, &IdxDbManager::CheckDbConsistencyAndHandle, item));
    db->GetDbPool()->waitForAllWork();
  }

  // Builds an item that owns `request` and a CountingApp, whose live count shows whether the item
  // was freed whole. The names and the serial id 1234 are fixed because the checks below look for
  // them, in the playback argument and in the refusal log line.
  DbConsistencyCheckParam* NewItem(TP_ThreadBody worker, uint32_t jobType, MsgHandlerParam* request) {
    auto* item = new DbConsistencyCheckParam("group", "name", worker, request, 1234);
    item->consistencyReq.jobType = jobType;
    item->consistencyReq.app = new CountingApp();
    return item;
  }

  IdxLuceneDbManager* db = nullptr;
  std::string root;
};

// The caller owns the result until it is put into an item; MsgHandlerParam::LiveCount then tells
// whether it was freed.
MsgHandlerParam* NewRequest() {
  return new MsgHandlerParam(new Indexing::PlayBackReq(), 0, nullptr);
}

// --- Consistency step -----------------------------------------------------------

struct HandOffCase {
  // Also becomes the suffix of the generated test's name, so it must be unique and hold only
  // letters, digits or underscores.
  const char* name;
  // Has to be a type the step knows: an item of type 99 reaches no worker, whatever worker it
  // carries.
  uint32_t jobType;
  // These two flags choose what the worker is handed: a playback param, the item itself, or, with
  // neither set, the bare request. No case sets both.
  bool isPlayback;
  bool isBrowse;
};

class HandOffTest : public DbManagerTest, public ::testing::WithParamInterface<HandOffCase> {};

// Sends one item through the pool and checks two things: the worker got the argument its kind
// calls for, and the item, request and app are gone afterwards, whoever of step and worker had to
// free them.
TEST_P(HandOffTest, WorkerGetsItsArgumentAndNothingLeaks) {
  const HandOffCase& c = GetParam();
  // The count covers the whole process, so it is compared with its value before the test rather
  // than with zero.
  const int64_t requestsBefore = MsgHandlerParam::LiveCount();
  MsgHandlerParam* request = NewRequest();
  // Each worker deletes its argument as one fixed type, so the worker must match the flags set
  // below; a wrong pair would delete an object through the wrong type.
  TP_ThreadBody worker = c.isPlayback ? &PlaybackWorker
                         : c.isBrowse ? &BrowseWorker
                                      : &LiveUpdateWorker;
  DbConsistencyCheckParam* item = NewItem(worker, c.jobType, request);
  item->consistencyReq.isPlayback = c.isPlayback;
  item->consistencyReq.isBrowse = c.isBrowse;
  // Copied now because the item is deleted during RunStep, by the step or by the worker.
  const std::chrono::steady_clock::time_point queuedAt = item->madeAt;
  RunStep(item);

  ASSERT_NE(nullptr, g_received.load());
  if (c.isPlayback) {
    // A playback gets a new param that carries the item's request, serial id and time of making,
    // not the item.
    EXPECT_NE(static_cast<void*>(item), g_received.load());
    EXPECT_EQ(request, g_playbackRequest.load());
    EXPECT_EQ(1234, g_playbackSerialId.load());
    // The log was queued when the handler made the item, not when the
    // step handed it on.
    EXPECT_TRUE(queuedAt == g_playbackMadeAt.load());
  } else if (c.isBrowse) {
    // The item's address is only compared here, never followed: the worker has already deleted it.
    EXPECT_EQ(static_cast<void*>(item), g_received.load());
  } else {
    // The request comes without its item, so the step must detach it before freeing the item;
    // otherwise the worker would be left with a dangling pointer.
    EXPECT_EQ(static_cast<void*>(request), g_received.load());
  }
  EXPECT_EQ(0, CountingApp::live.load());
  EXPECT_EQ(requestsBefore, MsgHandlerParam::LiveCount());
  // Exactly one, because SetUp's Reset emptied the list and one item was run.
  ASSERT_EQ(1u, db->GetConsistencySteps().size());
  EXPECT_EQ("name", db->GetConsistencySteps()[0].dbName);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HandOffTest,
                         ::testing::Values(HandOffCase{"playback", 1, true, false},
                                           HandOffCase{"recon", 8, true, false},
                                           HandOffCase{"browse", 3, false, true},
                                           HandOffCase{"browsejob", 2, false, true},
                                           HandOffCase{"liveupdate", 7, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Queues one item of every hand-off kind through the step, called on this
// thread; true when every one was refused and deleted whole, nothing reached
// a worker, and each refusal was logged.
bool EveryRefusedHandOffIsDroppedWhole(
    const std::function<DbConsistencyCheckParam*(const HandOffCase&)>& make) {
  // One case for each form of worker argument, since each form has its own path on which something
  // could leak. The log count of 3 below goes with these three cases.
  const HandOffCase cases[] = {{"playback", 1, true, false},
                               {"browse", 3, false, true},
                               {"liveupdate", 7, false, false}};
  // Made before the loop so that it is in place when the first refusal is logged.
  EvDebugCapture log;
  const int64_t requestsBefore = MsgHandlerParam::LiveCount();
  for (const HandOffCase& c : cases) {
    DbConsistencyCheckParam* item = make(c);
    item->consistencyReq.isPlayback = c.isPlayback;
    item->consistencyReq.isBrowse = c.isBrowse;
    // A direct call still works when the pool is shut down, where queueing the step itself would
    // be refused. It also means the step is over when the loop goes on.
    IdxDbManager::CheckDbConsistencyAndHandle(item);
  }
  // g_received is still null only because SetUp cleared it and no worker ran. The bracketed name
  // and id are those NewItem gives, and the line must appear once for each case.
  return g_received.load() == nullptr && CountingApp::live.load() == 0 &&
         MsgHandlerParam::LiveCount() == requestsBefore &&
         log.Count("refused the worker of DB [name] serial id [1234]; request dropped") == 3;
}

// Here the refusal comes from the missing worker while the pool itself is running.
TEST_F(DbManagerTest, HandOffWithoutWorkerIsDroppedWhole) {
  EXPECT_TRUE(EveryRefusedHandOffIsDroppedWhole(
      [this](const HandOffCase& c) { return NewItem(nullptr, c.jobType, NewRequest()); }));
}

TEST_F(DbManagerTest, HandOffThePoolRefusesIsDroppedWhole) {
  // The pool refuses hand-offs once it is shut down, which cannot be undone
  // in this process: the check runs in a child of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style the child starts the test binary anew and runs this test up to here,
  // so it has its own pool and its own data root. It leaves through std::exit, which skips
  // TearDown, and so must remove that root itself. The verdict comes back to the parent as the
  // exit code, 0 when each item was dropped whole.
  EXPECT_EXIT(
      {
        db->GetDbPool()->Shutdown();
        const bool dropped = EveryRefusedHandOffIsDroppedWhole([this](const HandOffCase& c) {
          // Real workers this time, so that the shut-down pool is the only ground for refusing.
          TP_ThreadBody worker = c.isPlayback ? &PlaybackWorker
                                 : c.isBrowse ? &BrowseWorker
                                              : &LiveUpdateWorker;
          return NewItem(worker, c.jobType, NewRequest());
        });
        RemoveRoot();
        std::exit(dropped ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Type 99 is no known kind: the worker, though given, is not called, and the step must free the
// item, the request and the app by itself.
TEST_F(DbManagerTest, ItemOfUnknownKindIsDeletedWhole) {
  const int64_t before = MsgHandlerParam::LiveCount();
  RunStep(NewItem(&LiveUpdateWorker, 99, NewRequest()));
  EXPECT_EQ(nullptr, g_received.load());
  EXPECT_EQ(0, CountingApp::live.load());
  EXPECT_EQ(before, MsgHandlerParam::LiveCount());
}

// --- Job information -------------------------------------------------------------

TEST_F(DbManagerTest, OneSharedObjectPerIdentifierAcrossThreads) {
  // Sized before the threads start, so each thread writes its own slot and the vector never moves;
  // no lock is needed.
  std::vector<IndexingJobInfo*> got(8, nullptr);
  std::atomic<int> created(0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      // An out value of its own for each thread; a shared bool would be a data race.
      bool made = false;
      got[t] = db->GetJobInfoObject(kJobTypeSolrBackup, "job-1", "g", "n", made, 11, false, 0);
      if (made) ++created;
    });
  }
  // The results may be read only after the joins.
  for (auto& thread : threads) thread.join();
  // Eight calls race for one identifier: one of them makes the object and is told so, and the
  // other seven get the same pointer with `made` false.
  EXPECT_EQ(1, created.load());
  for (IndexingJobInfo* info : got) EXPECT_EQ(got[0], info);
  ASSERT_NE(nullptr, dynamic_cast<SolrPlaybackJobInfo*>(got[0]));
  EXPECT_EQ(11u, got[0]->GetJobId());
}

TEST_F(DbManagerTest, KindsOfJobInformation) {
  bool created = false;
  auto* browse = db->GetJobInfoObject(kJobTypeBrowseSession, "s1", "g", "n", created, 0, false, 0);
  EXPECT_TRUE(created);
  EXPECT_NE(nullptr, dynamic_cast<SolrBrowseJobInfo*>(browse));
  // A live update shares its class with browse sessions, so the cast alone cannot tell them apart;
  // the job type below does.
  auto* live = db->GetJobInfoObject(kJobTypeLiveUpdate, "7:n:42", "g", "n", created, 0, false, 0);
  ASSERT_NE(nullptr, dynamic_cast<SolrBrowseJobInfo*>(live));
  EXPECT_EQ(7u, live->GetJobType());
  // The 5 is the job id and the trailing 3 the plexa number read back below.
  auto* backup = db->GetJobInfoObject(kJobTypeBackup, "b1", "g", "n", created, 5, false, 3);
  ASSERT_NE(nullptr, dynamic_cast<BackupJobInfo*>(backup));
  EXPECT_EQ(3u, backup->GetPlexaNumber());
  // An unknown type gives null and must also set `created` to false, as the variable still holds
  // the outcome of the call before.
  EXPECT_EQ(nullptr, db->GetJobInfoObject(99, "x", "g", "n", created, 0, false, 0));
  EXPECT_FALSE(created);
  // An empty identifier is refused even for a known type.
  EXPECT_EQ(nullptr, db->GetJobInfoObject(kJobTypeBackup, "", "g", "n", created, 0, false, 0));
}

TEST_F(DbManagerTest, ShutdownReachesEveryJob) {
  bool created = false;
  auto* info = db->GetJobInfoObject(kJobTypeBrowseSession, "s", "g", "n", created, 0, false, 0);
  EXPECT_FALSE(info->ShouldQuitJob());
  // The object was handed out before the shutdown, so the flag has to reach jobs already
  // registered, not just those made later.
  db->InitiateShutdown();
  EXPECT_TRUE(db->IsShutDownInitiated());
  EXPECT_TRUE(info->ShouldQuitJob());
}

// Releasing takes the object out of the registry at once but puts off freeing it while a guard
// holds it, so a thread that still uses the pointer does not lose it.
TEST_F(DbManagerTest, ReleasedObjectLivesWhileInUse) {
  bool created = false;
  auto* info = db->GetJobInfoObject(kJobTypeBackup, "b", "g", "n", created, 5, false, 0);
  // Marks the object as in use until the end of the test; without it PurgeUnused would be free to
  // delete `info`.
  AccessJobInfo guard(info);
  ASSERT_FALSE(db->ReleaseJobInfoObject("b", true, 0).IsError());
  EXPECT_EQ(nullptr, db->GetJobInfoRegistry().Find("b"));
  db->GetJobInfoRegistry().PurgeUnused();
  // The purge ran and left the object on the retired list because of the guard.
  EXPECT_EQ(1u, db->GetJobInfoRegistry().RetiredSize());
  EXPECT_EQ(5u, info->GetJobId());  // still valid
  auto* again = db->GetJobInfoObject(kJobTypeBackup, "b", "g", "n", created, 5, false, 0);
  EXPECT_TRUE(created);
  // The old object is still alive, so its address cannot have been used again and differing
  // pointers do prove a new object.
  EXPECT_NE(info, again);
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->ReleaseJobInfoObject("unknown", true, 0)));
}

TEST_F(DbManagerTest, StopJobSetsTheQuitFlagOfTheRegisteredBrowse) {
  bool created = false;
  auto* info = db->GetJobInfoObject(kJobTypeBrowseSession, "session-9", "g", "n", created, 0, false, 0);
  // Ties job number 77 to the session, which is how StopJob, given only the number, finds the
  // object to flag.
  ASSERT_FALSE(db->StartJob(77, "session-9").IsError());
  EXPECT_FALSE(info->ShouldQuitJob());
  ASSERT_FALSE(db->StopJob(77).IsError());
  EXPECT_TRUE(info->ShouldQuitJob());
  // 78 was never started, so there is no session to stop. Starting a job without a session
  // identifier is refused in the same way.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->StopJob(78)));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->StartJob(79, "")));
}

TEST_F(DbManagerTest, JobEndsAndLogManagerMessagesAreRecorded) {
  ASSERT_FALSE(db->ReportJobEnd("c", "g", "n", 5, 4, true).IsError());
  ASSERT_EQ(1u, db->GetJobEndReports().size());
  const JobEndReport report = db->GetJobEndReports()[0];
  EXPECT_EQ("c", report.clientName);
  EXPECT_EQ(5u, report.jobId);
  EXPECT_EQ(4u, report.jobType);
  EXPECT_TRUE(report.failed);

  Indexing::IdxLiveUpdateResp resp;
  resp.SetInt64(Indexing::IdxLiveUpdateResp::kTxnId, 42);
  ASSERT_FALSE(db->SendMsgToLogManager("lm", resp).IsError());
  ASSERT_EQ(1u, db->GetLogManagerMessages().size());
  EXPECT_EQ(42, db->GetLogManagerMessages()[0].second->GetInt64(Indexing::IdxLiveUpdateResp::kTxnId));

  // Arms a failure for the operation of that name. The call then returns the given code and must
  // leave no record, hence still one report.
  db->SetFailure("ReportJobEnd", 1001);
  EXPECT_EQ(1001, FXErrorUtil::GetErrNo(db->ReportJobEnd("c", "g", "n", 5, 4, false)));
  EXPECT_EQ(1u, db->GetJobEndReports().size());
}

// The hook sees an accepted report before its reporter has the answer,
// already recorded; a refused report never reaches it, and Reset takes it
// away.
TEST_F(DbManagerTest, TheReportHookSeesEachAcceptedReportBeforeTheAnswer) {
  std::vector<std::pair<uint64_t, size_t>> seen;  // job id, reports recorded by then
  // The hook holds a reference to a local of this test, so it must be gone from the manager before
  // a later test reports a job end.
  db->SetJobEndReportHook([&seen](const JobEndReport& report) {
    // The hook calls back into the manager to read the list, so the manager must not run it under
    // a plain lock that GetJobEndReports takes as well.
    seen.emplace_back(report.jobId, IdxLuceneDbManager::Instance()->GetJobEndReports().size());
  });
  ASSERT_FALSE(db->ReportJobEnd("c", "g", "n", 5, 4, true).IsError());
  // The third argument limits the failure to one call: job 6 is refused, and job 7 is accepted
  // without clearing anything.
  db->SetFailure("ReportJobEnd", 1001, 1);
  EXPECT_TRUE(db->ReportJobEnd("c", "g", "n", 6, 4, true).IsError());
  ASSERT_FALSE(db->ReportJobEnd("c", "g", "n", 7, 4, false).IsError());
  // Job 5 was seen with one report recorded, itself included. Job 6 left no trace, so job 7 was
  // the second report.
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, size_t>>{{5, 1}, {7, 2}}));

  db->Reset();
  // The report is accepted, yet `seen` stays at two entries because the hook went with the reset.
  ASSERT_FALSE(db->ReportJobEnd("c", "g", "n", 8, 4, false).IsError());
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(DbManagerTest, OnlyTheNewestRecordsAreKept) {
  // One more than the default limit of 1000: job 1 is pushed out, which leaves jobs 2 to 1001 and
  // one dropped record.
  for (uint64_t job = 1; job <= 1001; ++job) {
    ASSERT_FALSE(db->ReportJobEnd("c", "g", "n", job, 4, false).IsError());
  }
  std::vector<JobEndReport> reports = db->GetJobEndReports();
  ASSERT_EQ(1000u, reports.size());
  EXPECT_EQ(2u, reports.front().jobId);
  EXPECT_EQ(1001u, reports.back().jobId);
  EXPECT_EQ(1u, db->GetDroppedRecordCount());

  // The limit holds for reports, messages and consistency steps, each list on its own, and also
  // cuts a list that is already longer.
  db->SetRecordLimit(2);
  Indexing::IdxLiveUpdateResp resp;
  for (int64_t txn : {1, 2, 3}) {
    // The same message object is sent three times, so the manager must keep copies; kept by
    // reference, both remaining records would read 3.
    resp.SetInt64(Indexing::IdxLiveUpdateResp::kTxnId, txn);
    ASSERT_FALSE(db->SendMsgToLogManager("lm", resp).IsError());
  }
  const auto messages = db->GetLogManagerMessages();
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(2, messages[0].second->GetInt64(Indexing::IdxLiveUpdateResp::kTxnId));
  EXPECT_EQ(3, messages[1].second->GetInt64(Indexing::IdxLiveUpdateResp::kTxnId));
  for (int i = 0; i < 3; ++i) RunStep(NewItem(&LiveUpdateWorker, 7, NewRequest()));
  EXPECT_EQ(2u, db->GetConsistencySteps().size());
  EXPECT_EQ(2u, db->GetJobEndReports().size());
  // 1 report over the first limit, 998 when the reports went from 1000 to 2, 1 of three messages
  // and 1 of three steps: 1001 in all.
  EXPECT_EQ(1u + 998 + 1 + 1, db->GetDroppedRecordCount());

  db->Reset();
  EXPECT_EQ(0u, db->GetDroppedRecordCount());
  // Three reports stay, where the limit of 2 would have kept two: Reset restores the default limit
  // along with the count.
  for (uint64_t job = 1; job <= 3; ++job) db->ReportJobEnd("c", "g", "n", job, 4, false);
  EXPECT_EQ(3u, db->GetJobEndReports().size());
}

TEST_F(DbManagerTest, PerDatabaseFacts) {
  DbConfig config;
  config.recoveryPointId = 3;
  config.recoveryPointJobId = 99;
  config.dbNameForJobIdentifier = "base";
  db->SetDbConfig("g", "n-RecoveryPoint3", config);
  EXPECT_EQ(3, db->getRecoveryPointId("g", "n-RecoveryPoint3"));
  EXPECT_EQ(99u, db->getRecoveryPointJobId("g", "n-RecoveryPoint3"));
  EXPECT_EQ("base", db->getDbNameForJobIdenifier("g", "n-RecoveryPoint3"));
  // A database without a config falls back to recovery point 0 and, for job identifiers, to its
  // own name.
  EXPECT_EQ(0, db->getRecoveryPointId("g", "other"));
  EXPECT_EQ("other", db->getDbNameForJobIdenifier("g", "other"));
  EXPECT_EQ("isclient", db->GetIndexServerClientName());
  EXPECT_FALSE(db->submitRecoveryPointStatus("g", "n-RecoveryPoint3", true).IsError());
  EXPECT_TRUE(db->IsRecoveryPointDone("g", "n-RecoveryPoint3"));
  // A status can be set only for a database that has a recovery point; this one has none.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->submitRecoveryPointStatus("g", "other", true)));
}

// --- Properties ---------------------------------------------------------------------

TEST_F(DbManagerTest, PropertiesRoundTripAndStayInsideTheRoot) {
  Indexing::DbProps props;
  props.SetUInt32(Indexing::DbProps::kAppType, 33);
  EXPECT_EQ(0, db->Create(db_params_t("G", "N"), props));
  Indexing::DbProps read;
  ASSERT_FALSE(db->ReadDbPropsFromDisk("G", "N", "", read).IsError());
  EXPECT_EQ(33u, read.GetUInt32(Indexing::DbProps::kAppType));
  Indexing::DbProps byDir;
  // The directory, taken relative to the index area, wins over the group and name: no database x/y
  // exists, yet the properties of G/N are read.
  ASSERT_FALSE(db->ReadDbPropsFromDisk("x", "y", "G/N", byDir).IsError());
  EXPECT_EQ(33u, byDir.GetUInt32(Indexing::DbProps::kAppType));

  // Group and name each become one folder of the path, so a parent step or a separator in either
  // is refused before anything is written.
  EXPECT_EQ(22, db->Create(db_params_t("..", "N"), props));
  EXPECT_EQ(22, db->Create(db_params_t("G", "a/b"), props));
  Indexing::DbProps none;
  // A directory may be relative or absolute, so both ways out of the root are tried.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->ReadDbPropsFromDisk("G", "N", "../../etc", none)));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->ReadDbPropsFromDisk("G", "N", "/etc", none)));
  EXPECT_TRUE(db->ReadDbPropsFromDisk("G", "missing", "", none).IsError());

  db->SetFailure("Create", 5);
  EXPECT_EQ(5, db->Create(db_params_t("G", "M"), props));
}

// An absolute database directory is read inside the data root's area it
// lies in: a link there into another area, such as to another database's
// folder in the index area, is refused, and that database's properties
// stay unread.
TEST_F(DbManagerTest, AnAbsoluteDatabaseDirectoryIsReadOnlyInsideItsArea) {
  namespace fs = std::filesystem;
  Indexing::DbProps props;
  props.SetUInt32(Indexing::DbProps::kAppType, 33);
  ASSERT_EQ(0, db->Create(db_params_t("G", "N"), props));
  std::string indexDir;
  // The area is asked for with the client name SetUp set, the one Create stored the properties
  // under.
  ASSERT_FALSE(IndexDirManager::Instance()
                   ->GetIndexDir("isclient", db->GetDbEngineType(), indexDir)
                   .IsError());
  const fs::path group = fs::path(indexDir) / "G";
  struct Case {
    const char* what;
    fs::path link;    // planted under the data root; empty: none
    fs::path target;  // where the link leads
    fs::path dir;     // the database directory asked for
    bool read;
  };
  // The first case shows that an absolute path as such is accepted. In the third the link is a
  // parent folder: RestoreVectors/d leads to G, so d/N is really G/N, and checking just the last
  // part of the path would miss it.
  const Case cases[] = {
      {"its own folder", {}, {}, group / "N", true},
      {"a link to it from another area", fs::path(root) / "RestoreVectors/c/db", group / "N",
       fs::path(root) / "RestoreVectors/c/db", false},
      {"a link above it from another area", fs::path(root) / "RestoreVectors/d", group,
       fs::path(root) / "RestoreVectors/d/N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.link.empty()) {
      fs::create_directories(c.link.parent_path());
      fs::create_directory_symlink(c.target, c.link);
    }
    Indexing::DbProps read;
    const CUrError err = db->ReadDbPropsFromDisk("x", "y", c.dir.string(), read);
    EXPECT_EQ(c.read ? 0 : 22, FXErrorUtil::GetErrNo(err)) << err.AsString();
    // A refused read must also leave the output without the other database's value, so the field
    // still reads 0.
    EXPECT_EQ(c.read ? 33u : 0u, read.GetUInt32(Indexing::DbProps::kAppType));
    if (!c.read) {
      // Error 22 has other causes too; the text shows that the area check was the one to refuse.
      EXPECT_NE(err.AsString().find("lies outside the database area"), std::string::npos)
          << err.AsString();
      // Removes the link itself, not the folder it leads to, which the next case needs.
      fs::remove(c.link);
    }
  }
}

TEST_F(DbManagerTest, JobInfoUpdateKeepsLatestJobFirst) {
  // Records one backup for an application. An assertion in here leaves only the lambda, not the
  // test.
  auto update = [&](const char* app, uint32_t start) {
    BackupJobInfo job("id", "G", "N", 1);
    Indexing::StreamInfo stream;
    stream.SetString(Indexing::StreamInfo::kAppGuid, app);
    stream.SetUInt32(Indexing::StreamInfo::kStartTime, start);
    job.SetPropertiesFromStreamInfo(stream);
    ASSERT_FALSE(db->UpdateDbPropsJobInfo(&job).IsError());
  };
  // The list goes from A(100) to B(200), A(100) and then to A(300), B(200): a second job of A
  // replaces its entry and moves to the front, so there are two entries and not three.
  update("A", 100);
  update("B", 200);
  update("A", 300);
  Indexing::DbProps props;
  ASSERT_FALSE(db->ReadDbProps(db_params_t("G", "N"), props).IsError());
  ASSERT_EQ(2u, props.ListSize(Indexing::DbProps::kJobs));
  EXPECT_EQ("A", props.ListAt(Indexing::DbProps::kJobs, 0).GetString(Indexing::DbJobInfo::kAppGuid));
  EXPECT_EQ(300, props.ListAt(Indexing::DbProps::kJobs, 0).GetInt64(Indexing::DbJobInfo::kJobTime));
  EXPECT_EQ("B", props.ListAt(Indexing::DbProps::kJobs, 1).GetString(Indexing::DbJobInfo::kAppGuid));

  // Writing one field must keep the rest of the stored properties; the two jobs are counted again
  // below.
  ASSERT_FALSE(db->UpdateDbPropsCloudLaptopStatsUpdateTime(db_params_t("G", "N"), 777).IsError());
  ASSERT_FALSE(db->ReadDbPropsFromSolr("G", "N", "", props).IsError());
  EXPECT_EQ(777, props.GetInt64(Indexing::DbProps::kStatsUpdateTime));
  EXPECT_EQ(2u, props.ListSize(Indexing::DbProps::kJobs));

  // A plain IndexingJobInfo is not a BackupJobInfo and has no stream properties to store, so it is
  // refused.
  IndexingJobInfo browse(kJobTypeBrowseSession, "s", "G", "N");
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->UpdateDbPropsJobInfo(&browse)));
}

TEST_F(DbManagerTest, LiveTransactionIsKept) {
  Indexing::IdxLiveUpdateReq req;
  req.SetString(Indexing::IdxLiveUpdateReq::kDbGroup, "G");
  req.GetMessage(Indexing::IdxLiveUpdateReq::kDatabase).SetString(databrowse::DatabaseInfo::kDbName, "N");
  req.SetInt64(Indexing::IdxLiveUpdateReq::kTxnId, 42);
  // -1 stands for no transaction recorded yet.
  EXPECT_EQ(-1, db->GetLastLiveTransaction("G", "N"));
  ASSERT_FALSE(db->UpdateDbPropsLiveTransaction(&req).IsError());
  EXPECT_EQ(42, db->GetLastLiveTransaction("G", "N"));
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->UpdateDbPropsLiveTransaction(nullptr)));
}

// Links planted at the names the properties and the live transaction are
// written through (their temporaries, and the live transaction itself) are
// replaced, never followed: the outside files keep their content.
TEST_F(DbManagerTest, LinksAtThePropertiesFilesAreReplacedNotWrittenThrough) {
  namespace fs = std::filesystem;
  Indexing::IdxLiveUpdateReq req;
  req.SetString(Indexing::IdxLiveUpdateReq::kDbGroup, "G");
  req.GetMessage(Indexing::IdxLiveUpdateReq::kDatabase).SetString(databrowse::DatabaseInfo::kDbName, "N");
  req.SetInt64(Indexing::IdxLiveUpdateReq::kTxnId, 42);
  // This first round of writes creates both files, so that the folder holding them can be found by
  // searching the root instead of being assumed.
  ASSERT_FALSE(db->UpdateDbPropsLiveTransaction(&req).IsError());
  ASSERT_FALSE(db->UpdateDbPropsCloudLaptopStatsUpdateTime(db_params_t("G", "N"), 7).IsError());
  fs::path dir;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == "livetxn") dir = entry.path().parent_path();
  }
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(fs::exists(dir / IdxLuceneDbManager::kDbPropsFileName));

  // Next to the root, not in it, so TearDown does not remove it; the test does so at its end.
  const fs::path outside = fs::path(root).parent_path() / (fs::path(root).filename().string() + "-outside");
  fs::create_directories(outside);
  const std::string planted[] = {"livetxn.tmp", std::string(IdxLuceneDbManager::kDbPropsFileName) + ".tmp",
                                 "livetxn"};
  for (const std::string& name : planted) {
    std::ofstream(outside / name) << "outside " << name;
    // The real file has to go first, because create_symlink fails on a name that exists. For the
    // temporaries there may be nothing to remove.
    fs::remove(dir / name);
    fs::create_symlink(outside / name, dir / name);
  }
  // New values, so that reading back 43 shows the write took place and was not merely refused.
  req.SetInt64(Indexing::IdxLiveUpdateReq::kTxnId, 43);
  EXPECT_FALSE(db->UpdateDbPropsLiveTransaction(&req).IsError());
  EXPECT_FALSE(db->UpdateDbPropsCloudLaptopStatsUpdateTime(db_params_t("G", "N"), 8).IsError());
  EXPECT_EQ(43, db->GetLastLiveTransaction("G", "N"));
  for (const std::string& name : planted) {
    SCOPED_TRACE(name);
    std::ifstream in(outside / name);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "outside " + name);
    // Holds for a name that is now a regular file and equally for a temporary that no longer
    // exists.
    EXPECT_FALSE(fs::is_symlink(dir / name));
  }
  fs::remove_all(outside);
}

// --- Solr servers, collections, core bitmap --------------------------------------------

TEST_F(DbManagerTest, SolrServerAndCollections) {
  DbConfig config;
  config.multiNode = true;
  config.collectionUrls["metainfo"] = "http://solr:1/solr/meta";
  db->SetDbConfig("G", "N", config);
  DM2ContentIndexing::CIServer server;
  ASSERT_FALSE(db->GetSolrSrvr("G", "N", "metainfo", server).IsError());
  EXPECT_EQ("http://solr:1/solr/meta", server.GetString(DM2ContentIndexing::CIServer::kBaseUrl));
  EXPECT_NE(0, server.GetInt64(DM2ContentIndexing::CIServer::kMultiNode));

  DM2ContentIndexing::CIServer first, second;
  ASSERT_FALSE(db->GetCloudInfo("G", "N", first).IsError());
  ASSERT_FALSE(db->GetCloudInfo("G", "M", second).IsError());
  // Set beforehand to show that a database without a collection empties the name instead of
  // leaving it alone.
  std::string name = "preset";
  ASSERT_FALSE(db->GetCollectionName(first, name).IsError());
  EXPECT_EQ("", name);
  CollectionInfo info;
  info.dbGroup = "G";
  info.dbName = "N";
  info.backupsetId = 12;
  std::string createdName;
  ASSERT_FALSE(db->CreateCollection(info, createdName).IsError());
  ASSERT_FALSE(db->GetCollectionName(first, name).IsError());
  EXPECT_EQ(createdName, name);
  // Both handles come from the same server configuration, so the lookup must go by database and
  // not just by server.
  ASSERT_FALSE(db->GetCollectionName(second, name).IsError());
  EXPECT_EQ("", name);  // another database of the same server
  std::shared_ptr<CloudCollectionInfo> cloud;
  ASSERT_FALSE(db->GetCloudCollectionInfo("G", "N", "", cloud).IsError());
  EXPECT_EQ(12u, cloud->GetBackupsetId());
  // Never filled by GetCloudInfo, so it belongs to no database: that is an error, unlike a known
  // database without a collection, which gives an empty name.
  DM2ContentIndexing::CIServer unknown;
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->GetCollectionName(unknown, name)));
}

TEST_F(DbManagerTest, APendingCreationLeavesTheDatabaseWithoutCollection) {
  DbConfig config;
  config.collectionCreationPending = true;
  db->SetDbConfig("G", "N", config);
  DM2ContentIndexing::CIServer server;
  ASSERT_FALSE(db->GetCloudInfo("G", "N", server).IsError());
  CollectionInfo info;
  info.dbGroup = "G";
  info.dbName = "N";
  std::string name;
  EXPECT_FALSE(db->CreateCollection(info, name).IsError());
  // Creation reported success, but while it is pending the lookup must not offer a collection that
  // is not there yet.
  ASSERT_FALSE(db->GetCollectionName(server, name).IsError());
  EXPECT_EQ("", name);
}

TEST_F(DbManagerTest, CallsAreCountedPerOperationFailedOrNot) {
  db->CountCalls();
  DM2ContentIndexing::CIServer server;
  db->GetCloudInfo("G", "N", server);
  // The second call fails and is counted all the same, hence 2.
  db->SetFailure("GetCloudInfo", 22);
  EXPECT_TRUE(db->GetCloudInfo("G", "N", server).IsError());
  EXPECT_EQ(2u, db->CallCount("GetCloudInfo"));
  EXPECT_EQ(0u, db->CallCount("CreateCollection"));
  db->Reset();
  EXPECT_EQ(0u, db->CallCount("GetCloudInfo"));
}

TEST_F(DbManagerTest, NothingIsCountedOrFailedUntilArmed) {
  DM2ContentIndexing::CIServer server;
  EXPECT_FALSE(db->GetCloudInfo("G", "N", server).IsError());
  db->SetFailure("GetCloudInfo", 22);
  db->ClearFailures();
  EXPECT_FALSE(db->GetCloudInfo("G", "N", server).IsError());
  // Two calls went through and a failure was armed and cleared, but counting starts only with
  // CountCalls.
  EXPECT_EQ(0u, db->CallCount("GetCloudInfo"));

  db->CountCalls();
  EXPECT_FALSE(db->GetCloudInfo("G", "N", server).IsError());
  EXPECT_EQ(1u, db->CallCount("GetCloudInfo"));
  db->Reset();
  // Reset turns counting off besides zeroing it: this call leaves the count at 0.
  EXPECT_FALSE(db->GetCloudInfo("G", "N", server).IsError());
  EXPECT_EQ(0u, db->CallCount("GetCloudInfo"));
}

TEST_F(DbManagerTest, NewCollectionNameFollowsApplicationAndDeployment) {
  struct Case {
    int32_t appType;
    bool cloudMode;
    bool multiNode;
    std::string given;
    std::string expected;
  };
  // The fixed name needs application type 137 with neither cloud mode nor several nodes. Changing
  // any one of these gives group and name joined by an underscore, and a name given by the caller
  // wins over both rules.
  const Case cases[] = {
      {137, false, false, "", "journalmbx"},  // the standalone journal core
      {137, true, false, "", "G_N"},
      {137, false, true, "", "G_N"},
      {17, false, false, "", "G_N"},
      {137, false, false, "named", "named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.appType) + (c.cloudMode ? " cloud" : "") +
                 (c.multiNode ? " multi-node" : "") + " " + c.given);
    // The cases share the database G/N, so the collection and config of the previous case must go
    // first.
    db->Reset();
    DbConfig config;
    config.cloudMode = c.cloudMode;
    config.multiNode = c.multiNode;
    db->SetDbConfig("G", "N", config);
    CollectionInfo info;
    info.dbGroup = "G";
    info.dbName = "N";
    info.appType = c.appType;
    info.collectionName = c.given;
    std::string created;
    ASSERT_FALSE(db->CreateCollection(info, created).IsError());
    EXPECT_EQ(c.expected, created);
    DM2ContentIndexing::CIServer server;
    // Looked up again through the server, since the name returned on creation and the one stored
    // for the database must agree.
    ASSERT_FALSE(db->GetCloudInfo("G", "N", server).IsError());
    std::string name;
    ASSERT_FALSE(db->GetCollectionName(server, name).IsError());
    EXPECT_EQ(c.expected, name);
  }
}

// Request texts become parts of collection URLs; only plain names may.
TEST_F(DbManagerTest, CollectionUrlsAreBuiltOnlyFromPlainNames) {
  DbConfig config;
  config.solrBaseUrl = "http://solr:8983";
  // Applies to databases without a config of their own, so the table can use any group and name.
  db->SetDefaultDbConfig(config);
  const struct {
    const char* group;
    const char* name;
    bool built;
  } cases[] = {
      {"G", "0b1c2d3e-4f50", true},
      {"G", "Name_1.v2", true},
      {"G", "x/../../admin/cores?action=UNLOAD&core=victim&deleteIndex=true#", false},
      {"G", "db?q=*:*&rows=1#", false},
      {"G", "a b", false},
      {"G", "", false},
      {"G/..", "N", false},
      {"G#", "N", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + c.name);
    DM2ContentIndexing::CIServer server;
    // A marker: a refused call must leave the server as it was, not half filled.
    server.SetString(DM2ContentIndexing::CIServer::kBaseUrl, "untouched");
    const CUrError err = db->GetSolrSrvr(c.group, c.name, "metainfo", server);
    DM2ContentIndexing::CIServer cloud;
    cloud.SetString(DM2ContentIndexing::CIServer::kBaseUrl, "untouched");
    const CUrError cloudErr = db->GetCloudInfo(c.group, c.name, cloud);
    // The group goes into the cloud URL only.
    const bool plainName = I2::Utils::IsUrlNameComponent(c.name);
    // The two calls can differ. For group "G#" and name "N" the metainfo URL is built from the
    // name alone and succeeds, while the cloud URL, which would hold the group, is refused.
    if (plainName) {
      EXPECT_FALSE(err.IsError()) << err.AsString();
      EXPECT_EQ(std::string("http://solr:8983/solr/metainfo_") + c.name,
                server.GetString(DM2ContentIndexing::CIServer::kBaseUrl));
    } else {
      EXPECT_EQ(22, FXErrorUtil::GetErrNo(err));
      EXPECT_EQ("untouched", server.GetString(DM2ContentIndexing::CIServer::kBaseUrl));
    }
    if (c.built) {
      EXPECT_FALSE(cloudErr.IsError()) << cloudErr.AsString();
      EXPECT_EQ(std::string("http://solr:8983/solr/") + c.group + "_" + c.name,
                cloud.GetString(DM2ContentIndexing::CIServer::kBaseUrl));
    } else {
      EXPECT_EQ(22, FXErrorUtil::GetErrNo(cloudErr));
      EXPECT_EQ("untouched", cloud.GetString(DM2ContentIndexing::CIServer::kBaseUrl));
    }
  }
  // A configured URL holds no request text, so any name may ask for it.
  config.collectionUrls["metainfo"] = "http://solr:1/solr/meta";
  db->SetDefaultDbConfig(config);
  DM2ContentIndexing::CIServer server;
  // The same kind of name was refused above, when the URL had to be put together from it.
  ASSERT_FALSE(db->GetSolrSrvr("G", "db?q=*:*#", "metainfo", server).IsError());
  EXPECT_EQ("http://solr:1/solr/meta", server.GetString(DM2ContentIndexing::CIServer::kBaseUrl));
}

TEST_F(DbManagerTest, CoreBitMapPerJobAndDatabase) {
  ASSERT_FALSE(db->updateCoreIdBitMap(5, 0, "G", "N").IsError());
  ASSERT_FALSE(db->updateCoreIdBitMap(5, 3, "G", "N").IsError());
  ASSERT_FALSE(db->updateCoreIdBitMap(6, 1, "G", "N").IsError());
  // Cores 0 and 3 set bits 0 and 3, 1 + 8 = 9. Core 1 of job 6 is kept apart and gives 0x2, which
  // the reset of job 5 must not touch.
  EXPECT_EQ(0x9, db->getCoreIdBitMap(5, "G", "N"));
  EXPECT_EQ(0, db->getCoreIdBitMap(5, "G", "other"));
  ASSERT_FALSE(db->resetCoreIdBitMap(5, "G", "N").IsError());
  EXPECT_EQ(0, db->getCoreIdBitMap(5, "G", "N"));
  EXPECT_EQ(0x2, db->getCoreIdBitMap(6, "G", "N"));
  // Cores count from 0, so 32 would need a 33rd bit; it is refused rather than wrapped onto
  // another core's bit.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(db->updateCoreIdBitMap(5, 32, "G", "N")));
}

}  // namespace
}  // namespace I2
