// Playback and reconstruction requests: what the handlers queue, under
// which serial ids, and what the reconstruction answers its requester.

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/idx_app_factory.h"
#include "exchange/idx_exchange_app.h"
#include "fs/idx_lucene_fs_variants.h"
#include "platform/runtime/db_manager.h"
#include "platform/base/ev_debug.h"
#include "platform/net/kw_network.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/msg_handler_param.h"
#include "platform/files/path_utils.h"
#include "platform/base/ur_crc32.h"
#include "platform/runtime/work_items.h"
#include "recording_app.h"
#include "held_db_pool_test.h"

namespace I2 {
namespace {

using databrowse::DatabaseInfo;
using Indexing::IdxReconstructionInfo;
using Indexing::IdxReconstructionReq;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;
using testing::RecordingApp;

// The held database pool, with the consistency-step items taken out and run.
class HeldDbPoolStepsTest : public testing::HeldDbPoolTest {
 protected:
  // Takes what is queued under the serial id out of the held pool and insists on exactly one
  // consistency-step item. Anything else is recorded as a failure, the taken items are deleted and
  // null comes back, so callers assert on the pointer before reading it.
  DbConsistencyCheckParam* TakeStepItem(TP_SerialID serialId) {
    std::list<KwQueuedWork> items = Take(serialId);
    // The size is tested first because front() on an empty list is undefined. The body is tested
    // too, since it alone tells which type the item pointer may be cast to.
    if (items.size() != 1 || items.front().body != &IdxDbManager::CheckDbConsistencyAndHandle) {
      ADD_FAILURE() << "expected one consistency-step item under " << serialId << ", found "
                    << items.size();
      for (KwQueuedWork& w : items) Delete(w);
      return nullptr;
    }
    // The fixture owns the item from here on, so a test must not delete it. Growth of the vector
    // moves the unique_ptrs and not the items, so a pointer returned earlier stays valid when a
    // second item is taken.
    m_owned.emplace_back(static_cast<DbConsistencyCheckParam*>(items.front().item));
    return m_owned.back().get();
  }
  // Runs the next n queued items one by one, in queue order (consistency
  // steps queue their workers on the held pool, behind what is queued).
  void RunSteps(unsigned n) {
    // One item is let through and waited for before the next, so a step has queued its worker by
    // the time the following item starts.
    for (unsigned i = 0; i < n; ++i) {
      m_pool->Step(1);
      m_pool->waitForAllWork();
    }
  }
  // Picks the type to delete by the queued function, because deletion has to go through the type
  // that the item was created with.
  static void Delete(const KwQueuedWork& w) {
    if (w.body == &IdxDbManager::CheckDbConsistencyAndHandle) {
      delete static_cast<DbConsistencyCheckParam*>(w.item);
    } else if (w.body == &IdxLuceneApp::PlayLogFile) {
      delete static_cast<PlayBackMsgParam*>(w.item);
    }
  }

  std::vector<std::unique_ptr<DbConsistencyCheckParam>> m_owned;
};

// ---- Playback requests -------------------------------------------------------

struct StreamSpec {
  // The defaults describe one playable stream; a test changes just the fields it is about. Group,
  // name, view and part feed the names and serial ids that the tests compute for comparison.
  std::string dbGroup = "group1";
  std::string dbName = "db1";
  std::string streamId = "stream1";
  std::string view = "default";
  std::string part = "p1";
  // Deliberately wider than 32 bits: 0x1000000AA is 4294967466, and a cut to 32 bits would leave
  // 170, which the job id comparisons would catch.
  uint64_t jobId = 0x1000000AAull;
  uint32_t jobType = 4;
  uint32_t appType = 17;
};

// Builds the message a client would send and wraps it in a param with session 0 and no server, so
// there is no requester to answer. The raw pointer goes to the handler, which hands the same param
// on with the queued item.
MsgHandlerParam* MakePlaybackParam(const StreamSpec& spec) {
  auto request = std::make_unique<PlayBackReq>();
  request->SetInt32(PlayBackReq::kRequestType, 0);
  request->SetString(PlayBackReq::kPath, "/logs/ActionLog_1.log");
  // Lies above the signed 32-bit range, so the comparison with the queued context also covers the
  // top bit.
  request->SetUInt32(PlayBackReq::kContext, 0xFFFFFFF0u);
  request->SetUInt32(PlayBackReq::kReconTaskId, 12);
  LxMessageBase& stream = request->GetMessage(PlayBackReq::kStreamInfo);
  stream.SetUInt64(StreamInfo::kJobId, spec.jobId);
  stream.SetUInt32(StreamInfo::kJobType, spec.jobType);
  stream.SetString(StreamInfo::kDbGroup, spec.dbGroup);
  stream.SetString(StreamInfo::kStreamId, spec.streamId);
  stream.SetString(StreamInfo::kClientName, "client1");
  stream.SetUInt64(StreamInfo::kAppType, spec.appType);
  LxMessageBase& database = stream.GetMessage(StreamInfo::kDatabase);
  database.SetString(DatabaseInfo::kDbName, spec.dbName);
  database.SetString(DatabaseInfo::kView, spec.view);
  database.SetString(DatabaseInfo::kPart, spec.part);
  return new MsgHandlerParam(request.release(), 0, nullptr);
}

// Computes the expected serial id of a stream from its id, view and part. The id is a parameter of
// its own and spec.streamId is not read, so a caller can pass a changed id such as
// "stream1rpgroup". The database name is no input, hence equal streams of two databases would get
// the same serial id.
TP_SerialID StreamSerialId(const std::string& streamId, const StreamSpec& spec) {
  return SerialIdOfName(Utils::MangleStreamId(streamId, spec.view, spec.part));
}

using PlaybackRequestTest = HeldDbPoolStepsTest;

// The item waits under the serial id of the database but carries the serial id of the stream,
// under which the worker is to run later. The remaining checks follow the message fields into the
// consistency request.
TEST_F(PlaybackRequestTest, QueuesBehindTheStepWithTheStreamsFacts) {
  StreamSpec spec;
  MsgHandlerParam* param = MakePlaybackParam(spec);
  RecordingApp handlerApp;
  EXPECT_FALSE(handlerApp.HandlePlayBackReqMsg(param).IsError());

  DbConsistencyCheckParam* item = TakeStepItem(SerialIdOfName("db1"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->dbName, "db1");
  EXPECT_EQ(item->dbGroup, "group1");
  EXPECT_EQ(item->worker, &IdxLuceneApp::PlayLogFile);
  // Compares pointers: the handler passes the very param it was given and makes no copy, so
  // ownership moves along with the item.
  EXPECT_EQ(item->request, param);
  EXPECT_EQ(item->serialId, StreamSerialId("stream1", spec));
  const db_consistenty_req_t& req = item->consistencyReq;
  EXPECT_TRUE(req.isPlayback);
  EXPECT_FALSE(req.isBrowse);
  // This is 1 although the stream's own job type is 4. The 4 shows up as the last argument of the
  // job identifier checked next, so the two must not be mixed up.
  EXPECT_EQ(req.jobType, 1u);
  EXPECT_EQ(req.jobIdentifier, IndexingJobInfo::JobIdentifier(1, "db1", spec.jobId, 4));
  EXPECT_EQ(req.jobId, spec.jobId);
  EXPECT_EQ(req.clientName, "client1");
  EXPECT_EQ(req.appType, 17u);
  EXPECT_EQ(req.dbGroup, "group1");
  EXPECT_EQ(req.dbName, "db1");
  EXPECT_EQ(req.context, 0xFFFFFFF0u);
  EXPECT_EQ(req.reconTaskId, 12u);
  // Application type 17 has to yield the Unix file-system class; the cast gives null for any other
  // class as well as for a missing application.
  EXPECT_NE(dynamic_cast<IdxLuceneUnixFSApp*>(req.app), nullptr);
  EXPECT_TRUE(m_log.Contains("Request received for playback. Database [db1]. mangledstreamid [" +
                             Utils::MangleStreamId("stream1", "default", "p1") + "]."));
  EXPECT_TRUE(m_log.Contains("Starting worker thread for consistency check serial id [" +
                             std::to_string(SerialIdOfName("db1")) + "] database [db1] request [" +
                             req.jobIdentifier + "]"));
}

// A type without an application class is no error for the handler: it returns success and still
// queues the step, with a null application in the request. Code that reads the item has to allow
// for that.
TEST_F(PlaybackRequestTest, UnknownApplicationTypeQueuesWithoutApplication) {
  StreamSpec spec;
  spec.appType = 138;
  RecordingApp handlerApp;
  EXPECT_FALSE(handlerApp.HandlePlayBackReqMsg(MakePlaybackParam(spec)).IsError());
  DbConsistencyCheckParam* item = TakeStepItem(SerialIdOfName("db1"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->consistencyReq.app, nullptr);
}

// Steps of one database line up under one serial id, while the workers they start get a serial id
// per stream. The test counts two pending steps first, runs them, then looks for one worker under
// each stream.
TEST_F(PlaybackRequestTest, StreamsOfOneDatabaseShareTheStepAndPlayApart) {
  StreamSpec a;
  StreamSpec b;
  b.streamId = "stream2";
  RecordingApp handlerApp;
  handlerApp.HandlePlayBackReqMsg(MakePlaybackParam(a));
  handlerApp.HandlePlayBackReqMsg(MakePlaybackParam(b));
  const TP_SerialID dbSerialId = SerialIdOfName("db1");
  EXPECT_EQ(m_pool->getPendingWorkCount(dbSerialId), 2u);

  // Exactly two, one for each request. The workers that the steps queue come behind both, so they
  // are still pending and can be taken out below; a larger count would start playing them.
  RunSteps(2);
  EXPECT_EQ(m_pool->getPendingWorkCount(dbSerialId), 0u);
  for (const std::string& streamId : {std::string("stream1"), std::string("stream2")}) {
    SCOPED_TRACE(streamId);
    // Spec a serves for both streams, since b differs from it in the stream id alone and that is
    // passed separately.
    const TP_SerialID streamSerialId = StreamSerialId(streamId, a);
    // Were the two ids equal, finding the worker here would not show that streams play apart from
    // the database's steps.
    ASSERT_NE(streamSerialId, dbSerialId);
    std::list<KwQueuedWork> workers = Take(streamSerialId);
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers.front().body, &IdxLuceneApp::PlayLogFile);
    auto* playback = static_cast<PlayBackMsgParam*>(workers.front().item);
    EXPECT_EQ(playback->serialId, streamSerialId);
    // Workers taken straight from the pool are not held in m_owned, so the test frees them itself.
    Delete(workers.front());
  }
}

// Both requests use stream1 with the same view and part, which would give them one serial id. For
// the recovery point database the handler appends the group, so "stream1" becomes "stream1rpgroup"
// before mangling, and the ids differ.
TEST_F(PlaybackRequestTest, RecoveryPointDatabaseMakesItsStreamsUnique) {
  DbConfig recoveryPoint;
  recoveryPoint.recoveryPointId = 3;
  // Must be in place before the request is handled, as this configuration is all that marks rpdb
  // as a recovery point database.
  IdxLuceneDbManager::Instance()->SetDbConfig("rpgroup", "rpdb", recoveryPoint);
  StreamSpec live;
  StreamSpec rp;
  rp.dbGroup = "rpgroup";
  rp.dbName = "rpdb";
  RecordingApp handlerApp;
  // The live request goes first because the log keeps growing: once the second request has written
  // its line, its absence for the first could no longer be checked.
  handlerApp.HandlePlayBackReqMsg(MakePlaybackParam(live));
  EXPECT_FALSE(m_log.Contains("Adding the dbGroup to the streamId to make it unique"));
  handlerApp.HandlePlayBackReqMsg(MakePlaybackParam(rp));
  EXPECT_TRUE(m_log.Contains("Adding the dbGroup to the streamId to make it unique"));

  DbConsistencyCheckParam* liveItem = TakeStepItem(SerialIdOfName("db1"));
  DbConsistencyCheckParam* rpItem = TakeStepItem(SerialIdOfName("rpdb"));
  ASSERT_NE(liveItem, nullptr);
  ASSERT_NE(rpItem, nullptr);
  EXPECT_EQ(liveItem->serialId, StreamSerialId("stream1", live));
  EXPECT_EQ(rpItem->serialId, StreamSerialId("stream1rpgroup", rp));
  EXPECT_NE(liveItem->serialId, rpItem->serialId);
}

// Covers a null param and a param that holds no message; both give error 22. The test keeps
// ownership of the second one, so a refused param must stay with the caller.
TEST_F(PlaybackRequestTest, RequestWithoutMessageIsRefused) {
  RecordingApp handlerApp;
  std::unique_ptr<MsgHandlerParam> empty(new MsgHandlerParam(nullptr, 0, nullptr));
  // The cast gives both list elements one type; a bare nullptr next to a pointer would leave the
  // list without a deducible element type.
  for (MsgHandlerParam* param : {static_cast<MsgHandlerParam*>(nullptr), empty.get()}) {
    const CUrError err = handlerApp.HandlePlayBackReqMsg(param);
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  }
  // Anything queued would have announced itself first.
  EXPECT_EQ(m_log.Count("Starting worker thread for consistency check"), 0u);
  // Nothing was queued: let the held pool go and no consistency step runs.
  m_pool->Release();
  // Waiting after the release gives a wrongly queued step the time to run and leave its record,
  // which makes the empty list below meaningful.
  m_pool->waitForAllWork();
  EXPECT_TRUE(IdxLuceneDbManager::Instance()->GetConsistencySteps().empty());
}

// The prefix of every line with the given text; fails when there is none.
std::vector<std::string> PrefixesOf(const EvDebugCapture& log, const std::string& text) {
  std::vector<std::string> out;
  for (const EvLogLine& line : log.Lines()) {
    if (line.text.find(text) != std::string::npos) out.push_back(line.prefix);
  }
  // Without this check, a caller looping over the result would pass when the line was never
  // written.
  EXPECT_FALSE(out.empty()) << "no line with " << text;
  return out;
}

// The expected prefix is the handler's full signature, so a helper that logs under its own name
// fails the test.
TEST_F(PlaybackRequestTest, LinesNameTheHandlerNotItsHelpers) {
  RecordingApp handlerApp;
  ASSERT_FALSE(handlerApp.HandlePlayBackReqMsg(MakePlaybackParam(StreamSpec())).IsError());
  for (const std::string& prefix :
       PrefixesOf(m_log, "Starting worker thread for consistency check")) {
    EXPECT_NE(prefix.find("I2::IdxLuceneApp::HandlePlayBackReqMsg(I2::MsgHandlerParam*)"),
              std::string::npos)
        << prefix;
  }
  ASSERT_NE(TakeStepItem(SerialIdOfName("db1")), nullptr);
}

// ---- From the handler to the worker ------------------------------------------

// The whole way of a request as the server starts it: the handler of an
// object of the factory, the database manager's consistency step on the
// running pool, and the playback worker with an object of its own.
class PlaybackEndToEndTest : public ::testing::Test {
 protected:
  // The database manager is a single shared object, so steps and reports of earlier tests have to
  // be cleared or the exact counts below would be off. The log level is saved for TearDown to put
  // back.
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(3);
  }
  void TearDown() override {
    EvDebug::SetDebugLevel(m_savedLevel);
    IdxLuceneDbManager::Instance()->Reset();
  }

  EvDebugCapture m_log;
  int m_savedLevel = 1;
};

TEST_F(PlaybackEndToEndTest, ARequestIsPlayedByTheWorkerAfterTheConsistencyStep) {
  // Taken before the request is built, so the count can return to this value only if the request
  // has been deleted by the end.
  const int64_t liveBefore = MsgHandlerParam::LiveCount();
  StreamSpec spec;  // a Unix file-system stream whose log is not there
  std::unique_ptr<IdxLuceneApp> app(CreateIdxLuceneApp(spec.appType));
  ASSERT_NE(app, nullptr);
  ASSERT_FALSE(app->HandlePlayBackReqMsg(MakePlaybackParam(spec)).IsError());
  // The wait has to cover both the step and the worker that it queues, because the checks below
  // read what each of them left behind.
  IdxLuceneDbManager::Instance()->GetDbPool()->waitForAllWork();

  // The step ran for the database under its serial id, then handed on.
  const std::vector<ConsistencyStepRecord> steps =
      IdxLuceneDbManager::Instance()->GetConsistencySteps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].dbName, "db1");
  EXPECT_EQ(steps[0].jobId, spec.jobId);
  // The record carries the serial id meant for the worker, computed from the stream, and not the
  // one computed from "db1".
  EXPECT_EQ(steps[0].serialId, StreamSerialId("stream1", spec));

  // The worker logged the request to the job's log and played it through
  // the application's operation; the job holds the failure, and its end,
  // reported when its commit file comes, is the job's one report.
  bool received = false;
  for (const EvLogLine& line : m_log.Lines()) {
    if (line.text.find("Received Log [/logs/ActionLog_1.log] for playback") == std::string::npos) {
      continue;
    }
    received = true;
    EXPECT_EQ(line.log, "IndexServer");
    EXPECT_EQ(line.jobId, static_cast<long long>(spec.jobId));
    EXPECT_NE(line.prefix.find("IdxLuceneApp::PlayLogFile"), std::string::npos) << line.prefix;
  }
  EXPECT_TRUE(received);
  EXPECT_EQ(
      m_log.Count("Error while playing log file, err [Failed to open [/logs/ActionLog_1.log]"),
      1u);
  EXPECT_TRUE(IdxLuceneDbManager::Instance()->GetJobEndReports().empty());

  // The worker deleted the request the handler handed on.
  EXPECT_EQ(MsgHandlerParam::LiveCount(), liveBefore);
}

// ---- Reconstruction requests -------------------------------------------------

constexpr int64_t kSession = 501;

// A time of 0 means that the field is left out of the request. The recovery point needs a separate
// flag, because 0 is itself a value that the tests send.
struct ReconSpec {
  uint32_t fromTime = 0;
  uint32_t toTime = 0;
  bool hasRecoveryPoint = false;
  int32_t recoveryPoint = 0;
  std::vector<std::string> mailboxes;
  std::vector<std::string> subclients{"SC-GUID-1", "SC-GUID-2"};
  bool hasIndexServerClientId = false;
};

// Fills the request from the spec and gives up ownership; MakeParam puts the result into a param
// at once. Fields the spec leaves unset are not written, so the handler meets them as absent.
LxMessageBase* MakeReconstructionRequest(const ReconSpec& spec) {
  auto request = std::make_unique<IdxReconstructionReq>();
  LxMessageBase& recon = request->GetMessage(IdxReconstructionReq::kReconstruction);
  recon.GetMessage(IdxReconstructionInfo::kDatabase).SetString(DatabaseInfo::kDbName, "db1");
  recon.SetString(IdxReconstructionInfo::kDbGroup, "group1");
  if (spec.fromTime != 0) recon.SetUInt32(IdxReconstructionInfo::kFromTime, spec.fromTime);
  if (spec.toTime != 0) recon.SetUInt32(IdxReconstructionInfo::kToTime, spec.toTime);
  if (spec.hasRecoveryPoint) {
    recon.SetInt32(IdxReconstructionInfo::kRecoveryPoint, spec.recoveryPoint);
    // Goes along with any recovery point, 0 included, so that a test can see when the handler
    // passes the job id on and when it drops it.
    recon.SetInt64(IdxReconstructionInfo::kRecoveryPointJobId, 9000);
  }
  recon.GetTextList(IdxReconstructionInfo::kMailboxGuids) = spec.mailboxes;
  for (const std::string& guid : spec.subclients) {
    recon.AddToList(IdxReconstructionInfo::kSubclients)
        .SetString(KwEntities::SubClientEntity::kGuid, guid);
  }
  recon.SetUInt32(IdxReconstructionInfo::kAppType, 137);
  if (spec.hasIndexServerClientId) recon.SetInt64(IdxReconstructionInfo::kIndexServerClientId, 77);
  return request.release();
}

class ReconstructionRequestTest : public HeldDbPoolStepsTest {
 protected:
  // The session must be open before a handler can acknowledge a request on it. A failed assertion
  // here makes GoogleTest skip the test body.
  void SetUp() override {
    HeldDbPoolStepsTest::SetUp();
    ASSERT_FALSE(m_server.OpenSession(kSession).IsError());
    IdxLuceneDbManager::Instance()->SetIndexServerClientName("isclient");
  }

  // The test owns this param throughout, unlike a playback param: the reconstruction handler
  // queues a request of its own and leaves the incoming one alone.
  std::unique_ptr<MsgHandlerParam> MakeParam(const ReconSpec& spec) {
    return std::make_unique<MsgHandlerParam>(MakeReconstructionRequest(spec), kSession, &m_server);
  }

  CKwNetworkServer m_server;
  RecordingApp m_handlerApp;
};

// Checks how the target names are formed. A time bound adds "-partial" to the database name; a
// recovery point changes the group instead and keeps the name, even when a range is given too.
TEST_F(ReconstructionRequestTest, NamesAndPartialFlagFollowTheRangeAndRecoveryPoint) {
  struct Case {
    const char* name;
    ReconSpec spec;
    const char* dbName;
    const char* dbGroup;
    bool partial;
  };
  auto range = [](uint32_t from, uint32_t to) {
    ReconSpec s;
    s.fromTime = from;
    s.toTime = to;
    return s;
  };
  // Takes a start time as well, to show which of the two wins: point 0 with start 5 gives db1 in
  // group1-RecoveryPoint0 and is not partial, whereas start 5 alone gives db1-partial.
  auto recoveryPoint = [](int32_t rp, uint32_t from) {
    ReconSpec s;
    s.hasRecoveryPoint = true;
    s.recoveryPoint = rp;
    s.fromTime = from;
    return s;
  };
  const Case cases[] = {
      {"whole", range(0, 0), "db1", "group1", false},
      {"range start", range(5, 0), "db1-partial", "group1", true},
      {"range end", range(0, 9), "db1-partial", "group1", true},
      {"recovery point 0", recoveryPoint(0, 5), "db1", "group1-RecoveryPoint0", false},
      {"recovery point 4", recoveryPoint(4, 0), "db1", "group1-RecoveryPoint4", false},
      {"negative recovery point", recoveryPoint(-2, 0), "db1", "group1-RecoveryPoint-2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MsgHandlerParam> param = MakeParam(c.spec);
    ASSERT_FALSE(m_handlerApp.ProcessIdxReconstructionReq(param.get()).IsError());

    // Derived from the changed name, so a partial reconstruction waits under the id of
    // "db1-partial" and not behind the work of "db1".
    const TP_SerialID serialId = SerialIdOfName(c.dbName);
    // Also empties the queue for the next case: several cases share "db1", and TakeStepItem
    // accepts just one item under an id.
    DbConsistencyCheckParam* item = TakeStepItem(serialId);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->dbName, c.dbName);
    EXPECT_EQ(item->dbGroup, c.dbGroup);
    // Here the worker's serial id equals the one the step is queued under, whereas a playback
    // request gives its worker the stream's id.
    EXPECT_EQ(item->serialId, serialId);
    EXPECT_EQ(item->worker, &IdxLuceneApp::PlayLogFile);
    const db_consistenty_req_t& req = item->consistencyReq;
    EXPECT_EQ(req.isPartial, c.partial);
    EXPECT_EQ(req.dbName, c.dbName);
    EXPECT_EQ(req.dbGroup, c.dbGroup);
    // For the range start case the last argument reads ":group1:db1-partial", so the identifier is
    // built from the changed names.
    EXPECT_EQ(req.jobIdentifier,
              IndexingJobInfo::JobIdentifier(8, std::string(":") + c.dbGroup + ":" + c.dbName));
    EXPECT_EQ(req.fromTime, c.spec.fromTime);
    EXPECT_EQ(req.toTime, c.spec.toTime);
    EXPECT_EQ(req.recoveryPoint, c.spec.recoveryPoint);
    // The request carried 9000 in all three recovery point cases, yet point 0 yields 0 here. The
    // test is for non-zero and not for positive, so point -2 keeps 9000.
    EXPECT_EQ(req.recoveryPointJobId, c.spec.recoveryPoint != 0 ? 9000u : 0u);
  }
}

// Follows one request through its two results: the receipt sent to the requester, and a new
// playback request that the handler builds and queues for the worker.
TEST_F(ReconstructionRequestTest, QueuesAChunkCommitOfItsOwnAndAnswersTheRequester) {
  ReconSpec spec;
  std::unique_ptr<MsgHandlerParam> param = MakeParam(spec);
  // Read after the incoming param was made, so that one is already counted and the increase of one
  // further down is the handler's own request.
  const int64_t liveBefore = MsgHandlerParam::LiveCount();
  ASSERT_FALSE(m_handlerApp.ProcessIdxReconstructionReq(param.get()).IsError());

  // The receipt went out before anything was queued, and the session is free.
  const auto sent = m_server.SentMessages(kSession);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_NE(dynamic_cast<const App::GenericResp*>(sent[0].get()), nullptr);
  EXPECT_EQ(sent[0]->GetInt32(App::GenericResp::kErrorCode), 0);
  // No hold may remain after the receipt, or the session would stay occupied while the
  // reconstruction waits in the queue.
  EXPECT_EQ(m_server.GetStats(kSession).holds, 0);

  DbConsistencyCheckParam* item = TakeStepItem(SerialIdOfName("db1"));
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->request, param.get());
  EXPECT_EQ(MsgHandlerParam::LiveCount(), liveBefore + 1);  // the handler's own request
  // The queued request is cut off from the session and the server, so the later work has no
  // requester to answer a second time.
  EXPECT_EQ(item->request->GetSessionHandle(), 0);
  EXPECT_EQ(item->request->GetNetworkServer(), nullptr);

  const db_consistenty_req_t& req = item->consistencyReq;
  EXPECT_TRUE(req.isPlayback);
  EXPECT_EQ(req.jobType, 8u);
  EXPECT_EQ(req.jobId, 0u);
  EXPECT_EQ(req.clientName, "isclient");
  EXPECT_EQ(req.appType, 137u);
  EXPECT_NE(dynamic_cast<IdxExchangeApp*>(req.app), nullptr);
  EXPECT_TRUE(req.mailboxEntities.empty());
  EXPECT_EQ(req.indexServerClientId, 0u);

  const auto* playback = dynamic_cast<const PlayBackReq*>(item->request->GetMessage());
  ASSERT_NE(playback, nullptr);
  // Type 4 is what the playback worker takes as a chunk commit, so no action log is opened for
  // this item.
  EXPECT_EQ(playback->GetInt32(PlayBackReq::kRequestType), 4);
  EXPECT_TRUE(playback->Has(PlayBackReq::kPath));
  EXPECT_EQ(playback->GetString(PlayBackReq::kPath), "");
  const LxMessageBase* stream = playback->FindMessage(PlayBackReq::kStreamInfo);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetUInt64(StreamInfo::kJobId), 0u);
  EXPECT_EQ(stream->GetString(StreamInfo::kDbGroup), "group1");
  ASSERT_NE(stream->FindMessage(StreamInfo::kDatabase), nullptr);
  EXPECT_EQ(stream->FindMessage(StreamInfo::kDatabase)->GetString(DatabaseInfo::kDbName), "db1");
  EXPECT_EQ(stream->GetString(StreamInfo::kClientName), "isclient");
  // The request lists two subclients and the first one's guid is used. A request with an empty
  // list therefore has nothing to put here and is refused.
  EXPECT_EQ(stream->GetString(StreamInfo::kAppGuid), "SC-GUID-1");
  EXPECT_EQ(stream->GetUInt32(StreamInfo::kAppType), 137u);
  EXPECT_EQ(stream->GetUInt32(StreamInfo::kDeploymentNumber), 2u);
}

// The guids reach the consistency request in the order given, with letters upper-cased: "ab12-cd"
// becomes "AB12-CD" and "Ef34" becomes "EF34".
TEST_F(ReconstructionRequestTest, RecoveryPointIsLimitedToUpperCasedMailboxes) {
  ReconSpec spec;
  spec.hasRecoveryPoint = true;
  spec.recoveryPoint = 3;
  spec.mailboxes = {"ab12-cd", "Ef34"};
  std::unique_ptr<MsgHandlerParam> param = MakeParam(spec);
  // With the level at 0, the line checked at the end must still be written, so it may not depend
  // on a raised debug level.
  EvDebug::SetDebugLevel(0);
  ASSERT_FALSE(m_handlerApp.ProcessIdxReconstructionReq(param.get()).IsError());

  // A recovery point alters the group and not the name, so the item is found under plain "db1".
  DbConsistencyCheckParam* item = TakeStepItem(SerialIdOfName("db1"));
  ASSERT_NE(item, nullptr);
  std::vector<std::string> guids;
  for (const KwEntities::GenericEntity& e : item->consistencyReq.mailboxEntities) {
    guids.push_back(e.GetString(KwEntities::GenericEntity::kGuid));
  }
  EXPECT_EQ(guids, (std::vector<std::string>{"AB12-CD", "EF34"}));
  EXPECT_TRUE(
      m_log.Contains("Reconstruction request with RecoveryPointJobId[9000], "
                     "recoveryPoint[3] for MailboxGUIds[AB12-CD,EF34,]"));
}

// An empty mailbox list means no limit: the log says ALL and the entity list stays empty, so
// whoever reads that list must take empty as everything.
TEST_F(ReconstructionRequestTest, RecoveryPointWithoutMailboxesCoversAll) {
  ReconSpec spec;
  spec.hasRecoveryPoint = true;
  spec.recoveryPoint = 3;
  spec.hasIndexServerClientId = true;
  std::unique_ptr<MsgHandlerParam> param = MakeParam(spec);
  ASSERT_FALSE(m_handlerApp.ProcessIdxReconstructionReq(param.get()).IsError());
  EXPECT_TRUE(m_log.Contains("recoveryPoint[3] for MailboxGUIds[ALL]"));
  EXPECT_TRUE(m_log.Contains("Reconstruction request submitted for index server clientId[77]"));
  DbConsistencyCheckParam* item = TakeStepItem(SerialIdOfName("db1"));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->consistencyReq.mailboxEntities.empty());
  EXPECT_EQ(item->consistencyReq.indexServerClientId, 77u);
}

// Needs two requests, since no single one writes all three lines: the first succeeds and logs the
// recovery point and the queued step, the second fails to send its receipt.
TEST_F(ReconstructionRequestTest, LinesNameTheHandlerNotItsHelpers) {
  const std::string handler = "I2::IdxLuceneApp::ProcessIdxReconstructionReq(I2::MsgHandlerParam*)";
  ReconSpec spec;
  spec.hasRecoveryPoint = true;
  spec.recoveryPoint = 3;
  std::unique_ptr<MsgHandlerParam> param = MakeParam(spec);
  ASSERT_FALSE(m_handlerApp.ProcessIdxReconstructionReq(param.get()).IsError());
  ASSERT_NE(TakeStepItem(SerialIdOfName("db1")), nullptr);
  // Set after the first request, which would otherwise fail at its receipt and never reach the
  // line about the queued step.
  ASSERT_FALSE(m_server.SetFault(kSession, KwSessionFault::kSendFails).IsError());
  param = MakeParam(ReconSpec());
  ASSERT_TRUE(m_handlerApp.ProcessIdxReconstructionReq(param.get()).IsError());

  for (const char* text : {"Starting worker thread for consistency check",
                           "Reconstruction request with RecoveryPointJobId",
                           "Couldn't not acknowledge back to the requester"}) {
    for (const std::string& prefix : PrefixesOf(m_log, text)) {
      EXPECT_NE(prefix.find(handler), std::string::npos) << text << ": " << prefix;
    }
  }
}

// The mailbox given here is ignored: point 0 counts as no recovery point for the limit and its log
// line, although the group name still gets its "-RecoveryPoint0" suffix.
TEST_F(ReconstructionRequestTest, RecoveryPointZeroLimitsNothing) {
  ReconSpec spec;
  spec.hasRecoveryPoint = true;
  spec.recoveryPoint = 0;
  spec.mailboxes = {"ab"};
  std::unique_ptr<MsgHandlerParam> param = MakeParam(spec);
  ASSERT_FALSE(m_handlerApp.ProcessIdxReconstructionReq(param.get()).IsError());
  DbConsistencyCheckParam* item = TakeStepItem(SerialIdOfName("db1"));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->consistencyReq.mailboxEntities.empty());
  EXPECT_FALSE(m_log.Contains("MailboxGUIds"));
}

// The receipt comes before the queueing, so a requester that cannot be told gets no reconstruction
// either. Each failure must leave error 22, no hold on the session and an empty queue.
TEST_F(ReconstructionRequestTest, ReceiptFailuresAreError22AndQueueNothing) {
  struct Case {
    const char* name;
    KwSessionFault fault;
    const char* text;
  };
  // The log is not cleared between cases, so each one looks for a text of its own. The 501 in the
  // first is the handle kSession.
  const Case cases[] = {
      {"acquire fails", KwSessionFault::kAcquireFails,
       "Failed to acquire session from handle [501], err ["},
      {"send fails", KwSessionFault::kSendFails,
       "Couldn't not acknowledge back to the requester for lock/unlock db.Error:["},
      {"send times out", KwSessionFault::kSendTimesOut, "TimedOut:[true]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(m_server.SetFault(kSession, c.fault).IsError());
    std::unique_ptr<MsgHandlerParam> param = MakeParam(ReconSpec());
    const CUrError err = m_handlerApp.ProcessIdxReconstructionReq(param.get());
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    // The same text is expected in the returned error and in the log, so a change of wording has
    // to reach both.
    EXPECT_NE(FXErrorUtil::GetMessage(err).find(c.text), std::string::npos)
        << FXErrorUtil::GetMessage(err);
    EXPECT_TRUE(m_log.Contains(c.text));
    EXPECT_EQ(m_server.GetStats(kSession).holds, 0);
    EXPECT_EQ(m_pool->getPendingWorkCount(SerialIdOfName("db1")), 0u);
  }
}

TEST_F(ReconstructionRequestTest, RequestWithoutSubclientIsRefusedBeforeTheReceipt) {
  ReconSpec spec;
  spec.subclients.clear();
  std::unique_ptr<MsgHandlerParam> param = MakeParam(spec);
  const CUrError err = m_handlerApp.ProcessIdxReconstructionReq(param.get());
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Reconstruction request has no subclient");
  // No acquire at all shows that the check for subclients comes before the session is touched. The
  // requester gets no receipt for a request that was refused.
  EXPECT_EQ(m_server.GetStats(kSession).acquires, 0u);
  EXPECT_TRUE(m_server.SentMessages(kSession).empty());
  EXPECT_EQ(m_pool->getPendingWorkCount(SerialIdOfName("db1")), 0u);
}

}  // namespace
}  // namespace I2
