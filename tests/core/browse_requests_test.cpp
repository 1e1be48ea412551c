// Browse requests through the handlers: checks, the stop and synthetic-full
// stream requests served at once, and the pool, body and serial ids each
// queued request lands on with the item it carries.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browse_test_request.h"
#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/base/ur_crc32.h"
#include "platform/messages/browse_response.h"
#include "platform/messages/databrowse.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/work_items.h"
#include "platform/services/synth_full_stream.h"
#include "temp_data_root.h"

namespace I2 {
namespace {

using testing::BrowseSpec;
using testing::MakeBrowseRequest;

// The network session of a test, opened in SetUp. It is separate from the textual browse session
// id such as "session1", from which the serial ids are made; a stop request finds its browse
// through this number.
constexpr int64_t kSession = 5101;
constexpr unsigned long kPlainApp = 17;   // file system, no browse-bypass flag
constexpr unsigned long kBypassApp = 78;  // SharePoint, browse-bypass flag
// This type has a handler path of its own: its items go to the database pool with the worker as
// their body, without the client-name check and without a filled consistency request.
constexpr unsigned long kVirtualServer = 106;

// Where a queued item was found.
struct Queued {
  // Also false when nothing was found, so a test has to check item before it reads anything from
  // this flag.
  bool onBrowsePool = false;
  // The function the pool would run first. It differs from the item's own worker when the
  // consistency step stands in front of the browse.
  TP_ThreadBody body = nullptr;
  // Owned here once the item is off its pool, so a test can stop at a failed assertion without
  // leaking it.
  std::unique_ptr<DbConsistencyCheckParam> item;
};

// Both pools are held for the length of a test, so a handled request stays where the handler put
// it and can be examined before a worker touches it. A test that wants the work to run has to
// release the pool itself. The manager, its pools, the debug level and the stream transfer are
// process-wide, so SetUp saves or resets them and TearDown puts them back.
class BrowseRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    m_dbPool = IdxLuceneDbManager::Instance()->GetDbPool();
    m_browsePool = IdxLuceneDbManager::Instance()->GetBrowseThreadPool();
    // Without the hold a pool thread could run and delete an item before TakeQueued gets to it.
    m_dbPool->Hold();
    m_browsePool->Hold();
    m_savedLevel = EvDebug::CurrentLevel();
    // The log assertions read informational lines as well as errors, so the level is raised for
    // the test and put back in TearDown.
    EvDebug::SetDebugLevel(8);
    ASSERT_FALSE(m_server.OpenSession(kSession).IsError());
    // Installing null leaves no transfer in place and hands back the one set before, which
    // TearDown needs.
    m_savedTransfer = SetSynthFullStreamTransfer(nullptr);
  }
  void TearDown() override {
    // Transfers installed by the tests capture locals of the test body by reference. Those are
    // gone by now, so the old transfer goes back before any held work is let loose.
    SetSynthFullStreamTransfer(m_savedTransfer);
    EvDebug::SetDebugLevel(m_savedLevel);
    // The pool outlives the test; a refusal left on would make the next test's requests fail to
    // queue.
    m_dbPool->SetRefuseWork(false);
    // Both pools are released before either is waited for, because work that is still queued
    // cannot finish while its pool is held.
    m_dbPool->Release();
    m_browsePool->Release();
    m_dbPool->waitForAllWork();
    m_browsePool->waitForAllWork();
    // Comes after both waits, so that no worker is still using the job information or the pools.
    // The waits also keep workers from replying through m_server, which is destroyed with the
    // fixture.
    IdxLuceneDbManager::Instance()->Reset();
  }

  // The raw message passes into the parameter, which owns it from then on. The parameter is
  // therefore the one object whose lifetime the tests follow with LiveCount.
  std::unique_ptr<MsgHandlerParam> Param(const BrowseSpec& spec) {
    return std::make_unique<MsgHandlerParam>(MakeBrowseRequest(spec).release(), kSession,
                                             &m_server);
  }

  // Hands the request to the handler of an application of appType; the
  // parameter passes to the handler when it succeeds.
  CUrError Handle(unsigned long appType, std::unique_ptr<MsgHandlerParam>& param) {
    // This application is destroyed when Handle returns, while the item is still queued. A queued
    // item must not point back to it; the application object in the consistency request is a
    // separate one.
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
    EXPECT_NE(app, nullptr);
    const CUrError result = app->HandleBrowseReqMsg(param.get());
    // After success the parameter has either been queued or already been deleted, so freeing it
    // here would be a double delete. After an error it still belongs to the caller, and the
    // unique_ptr keeps it.
    if (!result.IsError()) param.release();
    return result;
  }

  // Takes the one item queued under serialId on either pool out of it.
  Queued TakeQueued(TP_SerialID serialId) {
    // Both pools are searched under the same id, so that an item on the wrong pool shows up as a
    // wrong onBrowsePool and not as a missing item.
    Queued out;
    std::list<KwQueuedWork> db, browse;
    m_dbPool->forceDiscardQueuedWorkers(serialId, db);
    m_browsePool->forceDiscardQueuedWorkers(serialId, browse);
    // The sum catches a request queued twice, even when it is once on each pool. This does not end
    // the test, so the code below must cope with none and with several.
    EXPECT_EQ(db.size() + browse.size(), 1u) << "serial id " << serialId;
    std::list<KwQueuedWork>& found = browse.empty() ? db : browse;
    if (found.empty()) return out;
    // Safe to read after found was bound, since found is a reference to one of the two lists and
    // neither has been changed.
    out.onBrowsePool = !browse.empty();
    out.body = found.front().body;
    // The pool keeps its items untyped. The cast holds because the browse handlers queue this one
    // type under the ids used here.
    out.item.reset(static_cast<DbConsistencyCheckParam*>(found.front().item));
    // Surplus items have already failed the count above; they are deleted here because the discard
    // took them away from the pool that would have run them.
    for (auto it = std::next(found.begin()); it != found.end(); ++it) {
      delete static_cast<DbConsistencyCheckParam*>(it->item);
    }
    return out;
  }

  // Looks only under the ids it is given. A caller has to name each id the request could have been
  // queued under, usually that of the session and that of the database.
  bool NothingQueued(const std::vector<TP_SerialID>& serialIds) {
    for (TP_SerialID id : serialIds) {
      if (m_dbPool->getPendingWorkCount(id) + m_browsePool->getPendingWorkCount(id) != 0) {
        return false;
      }
    }
    return true;
  }

  // Declared first, so the directory exists before the other members are built and is removed
  // after they are gone.
  testing::TempDataRoot m_dataRoot;  // local client "idxnode"
  KwThreadPool* m_dbPool = nullptr;
  KwThreadPool* m_browsePool = nullptr;
  CKwNetworkServer m_server;
  EvDebugCapture m_log;
  SynthFullStreamTransfer m_savedTransfer;
  int m_savedLevel = 1;
};

// Two things are decided separately. A no-op (27) or the synthetic-full option marks the request
// for the consistency step, and the bypass flag of the application decides whether the item really
// goes through it. For example, a plain no-op lands on the database pool under the id of "db1",
// while the same request for a bypass application goes to the browse pool under the id of
// "session1", though its consistency request carries the same marks.
TEST_F(BrowseRequestTest, RoutingByBypassFlagNoOpAndSyntheticFullOption) {
  struct Case {
    const char* name;
    unsigned long appType;
    int64_t opType;
    bool synthFullOption;
    bool onBrowsePool;
    // Expected value of the marks isBrowse and stepFlag. For a bypass application they can be set
    // although the item goes straight to the browse pool.
    bool behindStep;
    // Follows the synthetic-full option alone: the operation type does not change it.
    IndexingJobType jobType;
  };
  const Case cases[] = {
      {"plain, ordinary", kPlainApp, 1, false, true, false, kJobTypeBrowseSession},
      {"plain, no-op", kPlainApp, 27, false, false, true, kJobTypeBrowseSession},
      {"plain, synthetic full", kPlainApp, 1, true, false, true, kJobTypeBrowseJob},
      {"plain, no-op and synthetic full", kPlainApp, 27, true, false, true, kJobTypeBrowseJob},
      {"bypass, ordinary", kBypassApp, 1, false, true, false, kJobTypeBrowseSession},
      {"bypass, no-op", kBypassApp, 27, false, true, true, kJobTypeBrowseSession},
      {"bypass, synthetic full", kBypassApp, 1, true, true, true, kJobTypeBrowseJob},
      {"OneDrive bypass, no-op", 200118, 27, false, true, true, kJobTypeBrowseSession},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseSpec spec;
    spec.opType = c.opType;
    spec.synthFullOption = c.synthFullOption;
    // Given in every case, so that the zero expected without the synthetic-full option shows that
    // the number is then left out, not that it was missing from the request.
    spec.jobId = 88;
    spec.appType = static_cast<int64_t>(c.appType);
    auto param = Param(spec);
    const CUrError result = Handle(c.appType, param);
    ASSERT_FALSE(result.IsError()) << result.AsString();

    const TP_SerialID browseSerialId = SerialIdOfName("session1");
    // The step is queued by database, so requests for one database share a serial id there,
    // whereas a direct browse is queued by its session.
    const TP_SerialID queueSerialId = c.onBrowsePool ? browseSerialId : SerialIdOfName("db1");
    Queued queued = TakeQueued(queueSerialId);
    ASSERT_TRUE(queued.item);
    EXPECT_EQ(queued.onBrowsePool, c.onBrowsePool);
    // Behind the step the pool runs the check first; the browse worker is then carried in the item
    // as the function to go on with, which is why item.worker is the same in all cases.
    EXPECT_EQ(queued.body, c.onBrowsePool ? &IdxLuceneApp::ProcessBrowseReqStatic
                                          : &IdxDbManager::CheckDbConsistencyAndHandle);
    const DbConsistencyCheckParam& item = *queued.item;
    EXPECT_EQ(item.serialId, browseSerialId) << "the worker runs under the browse serial id";
    EXPECT_EQ(item.worker, &IdxLuceneApp::ProcessBrowseReqStatic);
    EXPECT_EQ(item.dbGroup, "group1");
    EXPECT_EQ(item.dbName, "db1");
    const db_consistenty_req_t& req = item.consistencyReq;
    EXPECT_EQ(req.jobType, c.jobType);
    EXPECT_EQ(req.jobId, c.synthFullOption ? 88u : 0u);
    EXPECT_EQ(req.isBrowse, c.behindStep);
    EXPECT_EQ(req.stepFlag, c.behindStep);
    // The identifier is built from the session name even for a synthetic full, where the job type
    // differs and the job id is filled in.
    EXPECT_EQ(req.jobIdentifier, IndexingJobInfo::JobIdentifier(c.jobType, "session1"));
    EXPECT_EQ(req.clientName, "sh1");
    EXPECT_EQ(req.appType, c.appType);
    EXPECT_NE(req.app, nullptr);
    EXPECT_EQ(req.dbGroup, "group1");
    EXPECT_EQ(req.dbName, "db1");
    EXPECT_EQ(m_log.Count(c.onBrowsePool ? "Starting worker thread for browse serial id"
                                         : "Starting worker thread for consistency check"),
              1u);
    // The capture covers the whole test, so without this the count of one would fail from the
    // second case that logs the same line.
    m_log.Clear();
  }
}

// A restore is queued by number when its session id is one: "4711" gives serial id 4711. A restore
// name takes over as the source of the serial id but leaves the job id at 4711. With both the
// synthetic-full and the reference-copy option the serial id is made from the text "4711" as a
// name, and the restore name is not used.
TEST_F(BrowseRequestTest, RestoresRunUnderTheirJobOrTheirRestoreName) {
  struct Case {
    const char* name;
    std::string sessionId;
    std::string rstVecName;
    bool synthFullOption;
    bool refCopyOption;
    // The id the worker runs under. For the case behind the step this is not the id the item is
    // queued under.
    TP_SerialID serialId;
    uint64_t jobId;
  };
  // A session id without digits gives 0 for both numbers and is not refused, so such restores
  // share serial id 0.
  const Case cases[] = {
      {"restore job", "4711", "", false, false, 4711, 4711},
      {"restore name", "4711", "vec1", false, false, SerialIdOfName("vec1"), 4711},
      {"no digits", "abc", "", false, false, 0, 0},
      {"synthetic full and reference copy", "4711", "vec1", true, true, SerialIdOfName("4711"),
       4711},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseSpec spec;
    spec.sessionId = c.sessionId;
    spec.rstVecName = c.rstVecName;
    spec.restore = true;
    spec.synthFullOption = c.synthFullOption;
    spec.refCopyOption = c.refCopyOption;
    // Differs from each session id in the table, so an expected 4711 or 0 proves that a restore
    // takes its job id from the session id and not from this field.
    spec.jobId = 99;
    auto param = Param(spec);
    ASSERT_FALSE(Handle(kPlainApp, param).IsError());
    // A synthetic-full request goes behind the step: find it there.
    Queued queued = TakeQueued(c.synthFullOption ? SerialIdOfName("db1") : c.serialId);
    ASSERT_TRUE(queued.item);
    EXPECT_EQ(queued.onBrowsePool, !c.synthFullOption);
    EXPECT_EQ(queued.item->serialId, c.serialId);
    EXPECT_EQ(queued.item->consistencyReq.jobType, kJobTypeBrowseJob);
    EXPECT_EQ(queued.item->consistencyReq.jobId, c.jobId);
  }
}

// The local name is used in two places: in the consistency request and in the browse request
// itself, so code that later reads the client from the message sees "idxnode" too.
TEST_F(BrowseRequestTest, AMissingStorageHostClientIsTheLocalClient) {
  BrowseSpec spec;
  spec.shClient = "";
  auto param = Param(spec);
  ASSERT_FALSE(Handle(kPlainApp, param).IsError());
  Queued queued = TakeQueued(SerialIdOfName("session1"));
  ASSERT_TRUE(queued.item);
  EXPECT_EQ(queued.item->consistencyReq.clientName, "idxnode");
  // The message is held through its base class; the cast also confirms that the item still carries
  // the browse request it was made from.
  const auto* request =
      dynamic_cast<databrowse::BrowseRequest*>(queued.item->request->GetMessage());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->FindMessage(databrowse::BrowseRequest::kShClient)
                ->GetString(KwEntities::ClientEntity::kClientName),
            "idxnode");
  EXPECT_TRUE(m_log.Contains(
      "SH client name is not set correctly in the browse request, setting it to [idxnode]"));
}

TEST_F(BrowseRequestTest, WithoutAnyClientNameTheRequestIsRefusedAndKept) {
  // Takes away the local client name as well, so there is nothing left to fall back on.
  Utils::ConfigStore::Instance().Clear(KWPI_Focus::kClientNameKey);
  // The stop operation (5) is included because the client check comes before the branch that
  // serves stops: even a stop is refused without a name.
  for (int64_t opType : {1, 5}) {
    SCOPED_TRACE(opType);
    BrowseSpec spec;
    spec.shClient = "";
    spec.opType = opType;
    auto param = Param(spec);
    // Counted after the parameter was made, so the count includes it. An unchanged count after the
    // call means the handler left it alone; one less means it was deleted.
    const int64_t live = MsgHandlerParam::LiveCount();
    const CUrError result = Handle(kPlainApp, param);
    ASSERT_TRUE(result.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
    EXPECT_EQ(FXErrorUtil::GetMessage(result),
              "SH client name is not set correctly in the browse request, rejecting the request.");
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live);
  }
  EXPECT_TRUE(NothingQueued({SerialIdOfName("session1"), SerialIdOfName("db1")}));
}

TEST_F(BrowseRequestTest, ANullParameterIsRefused) {
  std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(kPlainApp));
  const CUrError result = app->HandleBrowseReqMsg(nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
  EXPECT_EQ(FXErrorUtil::GetMessage(result), "NULL parameter passed");
}

// The check has to hold on the virtual server's own path too, hence the three application types.
// The class name in the error text comes from the message that was passed.
TEST_F(BrowseRequestTest, AMessageOfAnotherClassIsRefusedAndKept) {
  for (unsigned long appType : {kPlainApp, kBypassApp, kVirtualServer}) {
    SCOPED_TRACE(appType);
    std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(appType));
    // Lives on the stack, so the handler must not delete it. That is the rule for each refused
    // parameter: it stays with the caller.
    MsgHandlerParam param(new databrowse::BrowseData(), kSession, &m_server);
    const CUrError result = app->HandleBrowseReqMsg(&param);
    EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
    EXPECT_EQ(FXErrorUtil::GetMessage(result),
              "Request is not a browse request: databrowse::BrowseData");
  }
  EXPECT_TRUE(NothingQueued({SerialIdOfName(""), SerialIdOfName("session1")}));
}

// The stop finds its target through the network session, not through the session name in the
// request: the second request names "session1" as well, but arrives on 9999 and matches nothing.
TEST_F(BrowseRequestTest, AStopRequestStopsTheRegisteredBrowseAndIsDeleted) {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  bool created = false;
  // Registers the browse by hand, as no worker runs in this test; StartJob then ties it to the
  // network session. Both steps are needed before a stop can reach it.
  IndexingJobInfo* info = db->GetJobInfoObject(kJobTypeBrowseSession, "session1", "group1", "db1",
                                               created, 0, false, 0);
  ASSERT_NE(info, nullptr);
  ASSERT_FALSE(db->StartJob(kSession, "session1").IsError());

  BrowseSpec spec;
  spec.opType = 5;
  auto param = Param(spec);
  const int64_t live = MsgHandlerParam::LiveCount();
  ASSERT_FALSE(Handle(kPlainApp, param).IsError());
  EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1) << "the handler deletes a stop request";
  // The stop sets a flag on the job information and does not wait. A running browse has to look at
  // the flag to end.
  EXPECT_TRUE(info->ShouldQuitJob());
  EXPECT_TRUE(NothingQueued({SerialIdOfName("session1"), SerialIdOfName("db1")}));

  // A stop that finds nothing registered still succeeds.
  auto unknown =
      std::make_unique<MsgHandlerParam>(MakeBrowseRequest(spec).release(), 9999, &m_server);
  EXPECT_FALSE(Handle(kPlainApp, unknown).IsError());
}

// Unlike the other requests this one is finished when the handler returns: it takes the session,
// runs the transfer, releases the session and deletes the parameter, with no pool involved.
TEST_F(BrowseRequestTest, ASyntheticFullStreamRequestIsServedOnTheCallersThread) {
  // A default id stands for no thread, so the comparison below also fails when the transfer was
  // never called.
  std::thread::id servedOn;
  std::string servedDir;
  SetSynthFullStreamTransfer(
      [&](databrowse::BrowseRequest*, const std::string& dir, BrowseResponseHandler* replies) {
        servedOn = std::this_thread::get_id();
        servedDir = dir;
        // The result of the send is the result of the transfer, so a failed send would turn into
        // the failure line in the log.
        return replies->SendProgressResponse();
      });
  BrowseSpec spec;
  spec.synthFullStream = true;
  spec.jobId = 321;
  auto param = Param(spec);
  const int64_t live = MsgHandlerParam::LiveCount();
  ASSERT_FALSE(Handle(kPlainApp, param).IsError());

  EXPECT_EQ(servedOn, std::this_thread::get_id());
  // The directory is built from the storage host client and the job id of the request: "sh1" and
  // 321 become the second and the last part below the data root.
  EXPECT_EQ(servedDir, (m_dataRoot.root() / "RestoreVectors" / "sh1" / "2" / "321").string());
  EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
  const auto sent = m_server.SentMessages(kSession);
  // The single message is the progress reply sent by the transfer. Ending the stream is left to
  // the transfer, since the handler adds nothing.
  ASSERT_EQ(sent.size(), 1u) << "no error and no end reply of its own";
  EXPECT_EQ(sent[0]->GetInt64(databrowse::BrowseResponse::kResponseType),
            databrowse::BROWSE_RESPONSE_PROGRESS);
  EXPECT_EQ(sent[0]->GetString(databrowse::BrowseResponse::kReplyTag), "tag1");
  const KwSessionStats stats = m_server.GetStats(kSession);
  EXPECT_EQ(stats.acquires, 1u);
  EXPECT_EQ(stats.releases, 1u);
  EXPECT_TRUE(
      m_log.Contains("Processed Synthfull stream request, session id [session1] job id [321]"));
  EXPECT_TRUE(NothingQueued({SerialIdOfName("session1"), SerialIdOfName("db1")}));
}

// The handler reports success even when the transfer fails, because the parameter has been
// consumed by then and an error would tell the caller to keep it. The failure is visible in the
// log alone; the requester gets no error reply.
TEST_F(BrowseRequestTest, AFailedSyntheticFullStreamRequestStillSucceeds) {
  struct Case {
    const char* name;
    std::string shClient;
    bool transferFails;
    bool transferThrows;
    // Sessions taken by this one case. Zero for the bad directory shows that the path is settled
    // before the session is acquired.
    uint64_t acquires;
  };
  const Case cases[] = {
      {"no restore-vector directory", "../x", false, false, 0},
      {"transfer fails", "sh1", true, false, 1},
      {"transfer raises", "sh1", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's counters run on over the cases, so each case compares with the value before it:
    // the last one goes from 1 to 2.
    const uint64_t acquiresBefore = m_server.GetStats(kSession).acquires;
    SetSynthFullStreamTransfer(
        [&](databrowse::BrowseRequest*, const std::string&, BrowseResponseHandler*) -> CUrError {
          // Errors are thrown by value as CUrError; the handler has to catch them, or the session
          // would stay held and the parameter would leak.
          if (c.transferThrows) throw FXERR(22, "vector unreadable");
          return c.transferFails ? FXERR(22, "vector missing") : CUrError::Success();
        });
    BrowseSpec spec;
    spec.synthFullStream = true;
    spec.shClient = c.shClient;
    auto param = Param(spec);
    const int64_t live = MsgHandlerParam::LiveCount();
    m_log.Clear();
    EXPECT_FALSE(Handle(kPlainApp, param).IsError());
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
    EXPECT_TRUE(m_log.Contains("Failed to process synthfull stream request, err ["));
    const KwSessionStats stats = m_server.GetStats(kSession);
    EXPECT_EQ(stats.acquires - acquiresBefore, c.acquires);
    EXPECT_EQ(stats.holds, 0) << "the session is released";
  }
  // Checked once at the end, as the replies of all three cases collect on the same session.
  EXPECT_TRUE(m_server.SentMessages(kSession).empty());
}

// Entries with key 9 are read as job lists and joined in the order given; the entry with key 3 is
// passed over, although its text could not be parsed. The lists 11 and 12, 13 become 11, 12, 13.
TEST_F(BrowseRequestTest, TheJobListForValidationAndTheTimeRange) {
  BrowseSpec spec;
  spec.validateJobs = true;
  spec.timeRange = true;
  // Both times lie above 32 bits and the consistency request receives the lower half: 0x100000005
  // becomes 5 and 0x200000007 becomes 7.
  spec.fromTime = 0x100000005LL;
  spec.toTime = 0x200000007LL;
  spec.flags = {
      {9, "<databrowse.JobInfoList><jobs jobId=\"11\"/></databrowse.JobInfoList>"},
      {3, "not a job list"},
      {9,
       "<databrowse.JobInfoList><jobs jobId=\"12\"/><jobs jobId=\"13\"/></databrowse.JobInfoList>"},
  };
  auto param = Param(spec);
  ASSERT_FALSE(Handle(kPlainApp, param).IsError());
  Queued queued = TakeQueued(SerialIdOfName("session1"));
  ASSERT_TRUE(queued.item);
  const db_consistenty_req_t& req = queued.item->consistencyReq;
  EXPECT_EQ(req.fromTime, 5u);
  EXPECT_EQ(req.toTime, 7u);
  const databrowse::JobInfoList& jobs = req.dataReq.validationJobs;
  ASSERT_EQ(jobs.ListSize(databrowse::JobInfoList::kJobs), 3u);
  const uint64_t expected[] = {11, 12, 13};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs.ListAt(databrowse::JobInfoList::kJobs, i).GetUInt64(databrowse::JobInfo::kJobId),
              expected[i]);
  }
  // One line for each list that was read, not for each job: two lists with three jobs give two
  // lines.
  EXPECT_EQ(m_log.Count("Job list for validation ["), 2u);
}

// The time range depends on the same switch as the job list: fromTime is 5 in the request and
// still arrives as 0.
TEST_F(BrowseRequestTest, WithoutTheSwitchTheJobListIsNotRead) {
  BrowseSpec spec;
  spec.timeRange = true;
  spec.fromTime = 5;
  // This text would have the request refused if it were parsed, so the success below shows it was
  // never looked at.
  spec.flags = {{9, "unreadable"}};
  auto param = Param(spec);
  ASSERT_FALSE(Handle(kPlainApp, param).IsError());
  Queued queued = TakeQueued(SerialIdOfName("session1"));
  ASSERT_TRUE(queued.item);
  EXPECT_EQ(queued.item->consistencyReq.fromTime, 0u);
  EXPECT_FALSE(
      queued.item->consistencyReq.dataReq.validationJobs.Has(databrowse::JobInfoList::kJobs));
}

// One bad list is enough to refuse the whole request, even behind a good one. The three bad values
// are an empty text, a job id that is no number, and well-formed text of another message class.
TEST_F(BrowseRequestTest, AnUnreadableJobListIsRefusedAndTheRequestKept) {
  for (const char* value :
       {"", "<databrowse.JobInfoList><jobs jobId=\"x\"/></databrowse.JobInfoList>",
        "<databrowse.BrowseRequest/>"}) {
    SCOPED_TRACE(value);
    BrowseSpec spec;
    spec.validateJobs = true;
    // The good entry comes first, so the error arises after part of the work is done; nothing may
    // be queued even then.
    spec.flags = {{9, "<databrowse.JobInfoList/>"}, {9, value}};
    auto param = Param(spec);
    const int64_t live = MsgHandlerParam::LiveCount();
    const CUrError result = Handle(kPlainApp, param);
    ASSERT_TRUE(result.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(result), 22);
    EXPECT_EQ(MsgHandlerParam::LiveCount(), live);
  }
  EXPECT_TRUE(NothingQueued({SerialIdOfName("session1"), SerialIdOfName("db1")}));
}

// A subclient id of 0 is dropped, and for a repeated GUID the first id wins, so g1 keeps 5 and not
// 7. The option block gives no application type here, so that of the entity counts, and the
// application object is made for 200118 although a handler of type 17 took the request.
TEST_F(BrowseRequestTest, SubclientsAndTheEffectiveApplicationType) {
  BrowseSpec spec;
  spec.appType = 0;
  spec.entityAppType = 200118;
  spec.subclients = {{"g1", 5}, {"g2", 0}, {"g1", 7}, {"g3", 9}};
  auto param = Param(spec);
  ASSERT_FALSE(Handle(kPlainApp, param).IsError());
  Queued queued = TakeQueued(SerialIdOfName("session1"));
  ASSERT_TRUE(queued.item);
  const db_consistenty_req_t& req = queued.item->consistencyReq;
  const std::map<std::string, uint64_t> expected{{"g1", 5}, {"g3", 9}};
  EXPECT_EQ(req.subclientIds, expected);
  EXPECT_EQ(req.appType, 200118u);
  ASSERT_NE(req.app, nullptr);
  EXPECT_EQ(static_cast<IdxLuceneApp*>(req.app)->getAppType(), 200118u);
}

// The handler does not refuse a type the factory cannot make. Whoever takes the item on has to be
// ready for a null application object.
TEST_F(BrowseRequestTest, AnUnknownApplicationTypeIsQueuedWithoutApplicationObject) {
  BrowseSpec spec;
  spec.appType = 4242;
  auto param = Param(spec);
  ASSERT_FALSE(Handle(kPlainApp, param).IsError());
  Queued queued = TakeQueued(SerialIdOfName("session1"));
  ASSERT_TRUE(queued.item);
  EXPECT_EQ(queued.item->consistencyReq.app, nullptr);
}

// A refused item still counts as success for the caller: the parameter already belongs to the item
// and is deleted with it, so returning an error would lead to a second delete.
TEST_F(BrowseRequestTest, ARefusedItemIsDeletedWithItsRequest) {
  m_dbPool->SetRefuseWork(true);
  BrowseSpec spec;
  // A no-op is used because it goes to the database pool, the one that refuses; an ordinary browse
  // would go to the browse pool and be accepted.
  spec.opType = 27;
  auto param = Param(spec);
  const int64_t live = MsgHandlerParam::LiveCount();
  EXPECT_FALSE(Handle(kPlainApp, param).IsError());
  EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
  EXPECT_TRUE(m_log.Contains("Pool refused the browse work item"));
}

// The prefix of a log line is the signature of the function it is written for. Helpers of the
// handler must log under the handler's signature, not under their own.
TEST_F(BrowseRequestTest, LinesNameTheHandlerNotItsHelpers) {
  BrowseSpec synth;
  synth.synthFullStream = true;
  auto first = Param(synth);
  ASSERT_FALSE(Handle(kPlainApp, first).IsError());
  BrowseSpec validated;
  validated.validateJobs = true;
  validated.flags = {{9, "<databrowse.JobInfoList/>"}};
  validated.shClient = "";
  auto second = Param(validated);
  ASSERT_FALSE(Handle(kPlainApp, second).IsError());
  // Shows that the second request was queued, and frees its item straight away.
  ASSERT_TRUE(TakeQueued(SerialIdOfName("session1")).item);

  size_t lines = 0;
  for (const EvLogLine& line : m_log.Lines()) {
    // The first letter is left out because the lines spell the word both with a capital and with a
    // small one.
    if (line.text.find("ynthfull stream request") == std::string::npos &&
        line.text.find("Job list for validation") == std::string::npos &&
        line.text.find("SH client name") == std::string::npos) {
      continue;
    }
    ++lines;
    EXPECT_NE(line.prefix.find("I2::IdxLuceneApp::HandleBrowseReqMsg(I2::MsgHandlerParam*)"),
              std::string::npos)
        << line.text << " / " << line.prefix;
  }
  // The count keeps the loop from passing on an empty log: a line that vanished or changed its
  // wording is noticed here.
  EXPECT_EQ(lines, 4u);
}

// Runs the whole chain: step first, then the worker. The browse pool stays held throughout, so the
// worker must run as part of the database pool's work for the end reply to arrive.
TEST_F(BrowseRequestTest, ARequestBehindTheStepReachesTheWorkerAndIsAnswered) {
  BrowseSpec spec;
  spec.synthFullOption = true;
  spec.jobId = 66;
  auto param = Param(spec);
  ASSERT_FALSE(Handle(kPlainApp, param).IsError());
  m_dbPool->Release();
  m_dbPool->waitForAllWork();

  const std::vector<ConsistencyStepRecord> steps =
      IdxLuceneDbManager::Instance()->GetConsistencySteps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].jobType, static_cast<uint32_t>(kJobTypeBrowseJob));
  EXPECT_EQ(steps[0].jobId, 66u);
  // The step records the serial id of the browse, not the database id it was queued under.
  EXPECT_EQ(steps[0].serialId, SerialIdOfName("session1"));
  // Whatever the application makes of the request, the requester hears the end.
  const auto sent = m_server.SentMessages(kSession);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()->GetInt64(databrowse::BrowseResponse::kResponseType),
            databrowse::BROWSE_RESPONSE_END);
  EXPECT_EQ(m_server.GetStats(kSession).holds, 0);
}

// The options set here would send a plain request another way: synthetic full behind the step, a
// restore under its job number. On this path they change nothing; the item goes under the
// session's id with the worker as its body.
TEST_F(BrowseRequestTest, TheVirtualServerQueuesStraightToTheWorker) {
  // Together with the empty client name below this would be refused by the plain handler, so
  // success shows that the check is not made.
  Utils::ConfigStore::Instance().Clear(KWPI_Focus::kClientNameKey);
  for (int64_t opType : {1, 27}) {
    SCOPED_TRACE(opType);
    BrowseSpec spec;
    spec.opType = opType;
    spec.shClient = "";  // not checked here
    spec.synthFullOption = true;
    spec.restore = true;
    auto param = Param(spec);
    ASSERT_FALSE(Handle(kVirtualServer, param).IsError());
    Queued queued = TakeQueued(SerialIdOfName("session1"));
    ASSERT_TRUE(queued.item);
    // The database pool is used, yet with the session's serial id and without the step in front.
    EXPECT_FALSE(queued.onBrowsePool);
    EXPECT_EQ(queued.body, &IdxLuceneApp::ProcessBrowseReqStatic);
    EXPECT_EQ(queued.item->serialId, SerialIdOfName("session1"));
    EXPECT_EQ(queued.item->dbName, "db1");
    // The consistency request keeps its defaults.
    EXPECT_EQ(queued.item->consistencyReq.jobType, 0u);
    EXPECT_FALSE(queued.item->consistencyReq.isBrowse);
    EXPECT_EQ(queued.item->consistencyReq.app, nullptr);
  }
}

// Two requests of one session for different databases share a serial id, so they form one queue
// and must leave it in the order they came.
TEST_F(BrowseRequestTest, TheVirtualServerQueuesASessionsRequestsInOrder) {
  const std::vector<std::pair<std::string, std::string>> databases = {{"group-a", "db-a"},
                                                                       {"group-b", "db-b"}};
  // Not owned, and used for comparing addresses alone. The addresses stay unique as long as the
  // queued items keep their requests alive.
  std::vector<const LxMessageBase*> requests;
  for (const auto& database : databases) {
    BrowseSpec spec;
    spec.sessionId = "s-1";
    spec.dbGroup = database.first;
    spec.dbName = database.second;
    auto param = Param(spec);
    // Read before the call, because Handle empties param on success.
    requests.push_back(param->GetMessage());
    ASSERT_FALSE(Handle(kVirtualServer, param).IsError());
  }
  const TP_SerialID serialId = SerialIdOfName("s-1");
  std::list<KwQueuedWork> queued;
  // TakeQueued does not fit here, as it expects exactly one item under an id.
  m_dbPool->forceDiscardQueuedWorkers(serialId, queued);
  // The items get their owners before the first assertion, so a failing one leaks nothing.
  std::vector<std::unique_ptr<DbConsistencyCheckParam>> items;
  for (const KwQueuedWork& work : queued) {
    items.emplace_back(static_cast<DbConsistencyCheckParam*>(work.item));
  }
  ASSERT_EQ(items.size(), databases.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i]->serialId, serialId);
    EXPECT_EQ(items[i]->dbGroup, databases[i].first);
    EXPECT_EQ(items[i]->dbName, databases[i].second);
    ASSERT_NE(items[i]->request, nullptr);
    EXPECT_EQ(items[i]->request->GetMessage(), requests[i]) << "queue order";
  }
}

// The same ownership rule as in the plain handler holds here: success is returned and the request
// is gone. The log line has its own wording.
TEST_F(BrowseRequestTest, TheVirtualServerDeletesARefusedRequest) {
  m_dbPool->SetRefuseWork(true);
  auto param = Param(BrowseSpec());
  const int64_t live = MsgHandlerParam::LiveCount();
  EXPECT_FALSE(Handle(kVirtualServer, param).IsError());
  EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
  EXPECT_TRUE(m_log.Contains("Database pool refused the browse work item"));
}

// A stop is consumed here without ever reaching a queue; success tells the caller not to free it.
TEST_F(BrowseRequestTest, TheVirtualServerDropsStopRequests) {
  BrowseSpec spec;
  spec.opType = 5;
  auto param = Param(spec);
  const int64_t live = MsgHandlerParam::LiveCount();
  ASSERT_FALSE(Handle(kVirtualServer, param).IsError());
  EXPECT_EQ(MsgHandlerParam::LiveCount(), live - 1);
  EXPECT_TRUE(NothingQueued({SerialIdOfName("session1"), SerialIdOfName("db1")}));
}

}  // namespace
}  // namespace I2
