// Job commit: the job-commit file, the deferral of a running job's logs, the
// job end run once per job, and the clean-up of the job's action logs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/idx_lucene_app.h"
#include "core/job_commit.h"
#include "core/job_end_call.h"
#include "core/job_lock.h"
#include "core/playback_worker.h"
#include "platform/base/kw_locks.h"
#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_crc32.h"
#include "platform/files/path_utils.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/job_info_registry.h"
#include "platform/runtime/work_items.h"
#include "job_test_app.h"
#include "support/address_space_limit.h"
#include "temp_data_root.h"
#include "held_db_pool_test.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;
using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamFilesCount;
using Indexing::StreamInfo;
using testing::JobScript;
using testing::JobTestApp;
using Utils::ConfigStore;

constexpr uint64_t kJobId = 42;
constexpr uint32_t kJobType = 4;

struct StreamCount {
  std::string streamId;
  int64_t logs;
};

TP_SerialID SerialOf(const std::string& streamId) {
  return SerialIdOfName(Utils::MangleStreamId(streamId, "default", "p0"));
}

// A work item of another kind than playback; deletes its item when run.
void* OtherBody(void* item) {
  delete static_cast<int*>(item);
  return nullptr;
}

class JobCommitTest : public testing::HeldDbPoolTest {
 protected:
  void SetUp() override {
    HeldDbPoolTest::SetUp();
    m_stream.SetUInt64(StreamInfo::kJobId, kJobId);
    m_stream.SetUInt32(StreamInfo::kJobType, kJobType);
    m_stream.SetString(StreamInfo::kDbGroup, "group1");
    m_stream.GetMessage(StreamInfo::kDatabase).SetString(DatabaseInfo::kDbName, "db1");
    m_stream.SetString(StreamInfo::kClientName, "client1");
    m_stream.SetUInt32(StreamInfo::kDeploymentNumber, 2);
    m_stream.SetUInt32(StreamInfo::kAppType, 17);
    m_stream.SetString(StreamInfo::kAppGuid, "guid-1");
    m_stream.SetInt64(StreamInfo::kFlags, 1);
    m_stream.SetString(StreamInfo::kStreamId, "commitstream");
  }
  void TearDown() override {
    for (const char* stream : {"A", "B", "C"}) Drop(Take(SerialOf(stream)));
    HeldDbPoolTest::TearDown();
  }

  std::string Identifier() const {
    return IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db1", kJobId, kJobType);
  }
  BackupJobInfo* JobInfo() {
    bool created = false;
    return dynamic_cast<BackupJobInfo*>(IdxLuceneDbManager::Instance()->GetJobInfoObject(
        kJobTypeSolrBackup, Identifier(), "group1", "db1", created, kJobId, false, 0));
  }
  bool JobInfoReleased() {
    return IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(Identifier()) == nullptr;
  }
  std::vector<JobEndReport> Reports() {
    return IdxLuceneDbManager::Instance()->GetJobEndReports();
  }

  static Indexing::JobCommit Commit(const std::vector<StreamCount>& streams) {
    Indexing::JobCommit commit;
    for (const StreamCount& s : streams) {
      LxMessageBase& entry = commit.AddToList(Indexing::JobCommit::kStreamFilesCounts);
      entry.SetString(StreamFilesCount::kStreamId, s.streamId);
      entry.SetString(StreamFilesCount::kView, "default");
      entry.SetString(StreamFilesCount::kPart, "p0");
      entry.SetInt64(StreamFilesCount::kNumLogFiles, s.logs);
    }
    return commit;
  }
  std::string WriteCommit(const std::vector<StreamCount>& streams) {
    return WriteFile("jobcommit.xml", Commit(streams).ToXml());
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    const fs::path path = m_data.root() / name;
    std::ofstream(path) << text;
    return path.string();
  }

  // The job's log directory as the clean-up names it (the job's database
  // group, unless named), made with one file.
  fs::path MakeCleanupDir(const std::string& dbGroup = "group1") {
    const fs::path dir = m_data.root() / "ActionLogs" / testing::TempDataRoot::kLocalClient /
                         "2" / dbGroup / std::to_string(kJobId);
    fs::create_directories(dir / "db1");
    std::ofstream(dir / "db1" / "log") << "x";
    return dir;
  }

  std::string LogPath(const std::string& streamId, uint32_t n) const {
    return (m_data.root() / "ActionLogs/client1/2/group1/42/db1" / streamId / "default/p0" /
            Utils::makeLogfileName(n))
        .string();
  }

  void QueuePlayback(const std::string& streamId, const std::string& path) {
    auto request = std::make_unique<PlayBackReq>();
    request->SetString(PlayBackReq::kPath, path);
    auto* item = new PlayBackMsgParam(new MsgHandlerParam(request.release(), 0, nullptr),
                                      SerialOf(streamId), "");
    ASSERT_EQ(m_pool->doWork(SerialOf(streamId), &IdxLuceneApp::PlayLogFile, item), 0);
  }
  // A playback item of job `jobId` of a database (the stream's unless
  // named) and request type.
  void QueueJobItem(const std::string& streamId, const std::string& path, uint64_t jobId,
                    int32_t type, const std::string& dbGroup = "group1",
                    const std::string& dbName = "db1") {
    auto request = std::make_unique<PlayBackReq>();
    request->SetString(PlayBackReq::kPath, path);
    request->SetInt32(PlayBackReq::kRequestType, type);
    request->SetMessage(PlayBackReq::kStreamInfo, m_stream);
    LxMessageBase& stream = request->GetMessage(PlayBackReq::kStreamInfo);
    stream.SetUInt64(StreamInfo::kJobId, jobId);
    stream.SetString(StreamInfo::kDbGroup, dbGroup);
    stream.GetMessage(StreamInfo::kDatabase).SetString(DatabaseInfo::kDbName, dbName);
    auto* item = new PlayBackMsgParam(new MsgHandlerParam(request.release(), 0, nullptr),
                                      SerialOf(streamId), "");
    ASSERT_EQ(m_pool->doWork(SerialOf(streamId), &IdxLuceneApp::PlayLogFile, item), 0);
  }
  static void Drop(const std::list<KwQueuedWork>& items) {
    for (const KwQueuedWork& w : items) {
      if (w.body == &IdxLuceneApp::PlayLogFile) {
        delete static_cast<PlayBackMsgParam*>(w.item);
      } else {
        OtherBody(w.item);
      }
    }
  }

  testing::TempDataRoot m_data;
  JobScript m_script;
  StreamInfo m_stream;
};

TEST_F(JobCommitTest, DeferralTakesBackQueuedPlaybackAndQueuesEachStreamsLogsInOrder) {
  QueuePlayback("A", "old-A-3");
  ASSERT_EQ(m_pool->doWork(SerialOf("A"), &OtherBody, new int(5)), 0);
  QueuePlayback("B", "old-B-1");
  QueuePlayback("C", "old-C-1");
  const int64_t paramsBefore = MsgHandlerParam::LiveCount();

  JobTestApp app(m_script);
  const std::string path = WriteCommit({{"A", 3}, {"B", 0}, {"C", -2}});
  const CUrError err = app.ProcessJobCommit(&m_stream, path, 0);
  ASSERT_FALSE(err.IsError()) << err.AsString();

  // Three old items deleted, three new ones queued.
  EXPECT_EQ(MsgHandlerParam::LiveCount(), paramsBefore);
  EXPECT_EQ(m_log.Count("Deleting playback request for Threadpool [DbPool]"), 3u);
  EXPECT_TRUE(Take(SerialOf("B")).empty());
  EXPECT_TRUE(Take(SerialOf("C")).empty());

  const std::list<KwQueuedWork> a = Take(SerialOf("A"));
  ASSERT_EQ(a.size(), 4u);
  auto it = a.begin();
  EXPECT_EQ(it->body, &OtherBody);  // another kind: stays in its place
  uint32_t n = 1;
  for (++it; it != a.end(); ++it, ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(it->body, &IdxLuceneApp::PlayLogFile);
    const auto* item = static_cast<PlayBackMsgParam*>(it->item);
    EXPECT_EQ(item->serialId, SerialOf("A"));
    EXPECT_EQ(item->text, "");
    const LxMessageBase& request = *item->request->GetMessage();
    EXPECT_EQ(request.GetString(PlayBackReq::kPath), LogPath("A", n));
    EXPECT_TRUE(request.Has(PlayBackReq::kRequestType));
    EXPECT_EQ(request.GetInt32(PlayBackReq::kRequestType), 0);
    EXPECT_FALSE(request.Has(PlayBackReq::kReconTaskId));
    const LxMessageBase& stream = *request.FindMessage(PlayBackReq::kStreamInfo);
    EXPECT_EQ(stream.GetString(StreamInfo::kStreamId), "A");
    EXPECT_EQ(stream.GetUInt64(StreamInfo::kJobId), kJobId);
    EXPECT_EQ(stream.GetUInt32(StreamInfo::kJobType), kJobType);
    EXPECT_EQ(stream.GetString(StreamInfo::kDbGroup), "group1");
    EXPECT_EQ(stream.GetString(StreamInfo::kClientName), "client1");
    EXPECT_EQ(stream.GetUInt32(StreamInfo::kAppType), 17u);
    EXPECT_EQ(stream.GetUInt32(StreamInfo::kDeploymentNumber), 2u);
    EXPECT_EQ(stream.GetString(StreamInfo::kAppGuid), "guid-1");
    EXPECT_FALSE(stream.Has(StreamInfo::kFlags));
    const LxMessageBase& database = *stream.FindMessage(StreamInfo::kDatabase);
    EXPECT_EQ(database.GetString(DatabaseInfo::kDbName), "db1");
    EXPECT_EQ(database.GetString(DatabaseInfo::kView), "default");
    EXPECT_EQ(database.GetString(DatabaseInfo::kPart), "p0");
  }
  Drop(a);

  BackupJobInfo* job = JobInfo();
  EXPECT_TRUE(job->IsJobCommitReceived());
  EXPECT_TRUE(job->ShouldSkipJobEndProcessing());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(JobCommitTest, ReconstructionOrNoDeferralLeavesTheQueueToTheLastLog) {
  struct Case {
    const char* name;
    unsigned reconTaskId;
    bool deferred;
  } cases[] = {{"reconstruction", 5, true}, {"no deferred playback", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueuePlayback("A", "old-A-1");
    JobTestApp app(m_script, c.deferred);
    m_log.Clear();
    EXPECT_FALSE(app.ProcessJobCommit(&m_stream, WriteCommit({{"A", 3}}), c.reconTaskId).IsError());
    EXPECT_TRUE(m_log.Contains(
        "Playback is not finished yet, last log file playback will process job commit"));
    const std::list<KwQueuedWork> a = Take(SerialOf("A"));
    EXPECT_EQ(a.size(), 1u);
    Drop(a);
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(JobCommitTest, AllLogsPlayedEndsTheJobAtOnce) {
  const fs::path logs = MakeCleanupDir();
  JobTestApp app(m_script);
  const CUrError err = app.ProcessJobCommit(&m_stream, WriteCommit({{"A", 0}}), 0);
  ASSERT_FALSE(err.IsError()) << err.AsString();
  EXPECT_EQ(m_script.calls,
            (std::vector<std::string>{"isJobCommitted", "CommitJob()", "CleanupLogs"}));
  const std::vector<JobEndReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].failed);
  EXPECT_EQ(reports[0].clientName, "client1");
  EXPECT_EQ(reports[0].dbName, "db1");
  EXPECT_EQ(reports[0].jobId, kJobId);
  EXPECT_EQ(reports[0].jobType, kJobType);
  EXPECT_FALSE(fs::exists(logs));
  EXPECT_TRUE(JobInfoReleased());
}

// The commit file of a job recorded committed ends its attempt through the
// attempt's end record, whether it submits the commit (not a
// reconstruction) or reports the end (a reconstruction): another end of the
// attempt that comes later (its last log's) runs nothing and reports
// nothing, and a failure here is left to the commit file's worker.
TEST_F(JobCommitTest, CommittedJobIsCleanedAndThenSubmittedOrReported) {
  struct Case {
    const char* name;
    unsigned reconTaskId;
    bool chunkFails;
    std::vector<std::string> calls;
    int errNo;
    size_t reports;
  } cases[] = {
      {"not a reconstruction", 0, false, {"isJobCommitted", "CleanupLogs", "SubmitCommitChunk"}, 0, 0},
      {"not a reconstruction, the commit fails", 0, true,
       {"isJobCommitted", "CleanupLogs", "SubmitCommitChunk"}, 7, 0},
      {"reconstruction", 7, true, {"isJobCommitted", "CleanupLogs"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    m_script = JobScript();
    m_script.committed = true;
    if (c.chunkFails) m_script.chunkResult = FXERR(7, "chunk commit failed");
    const fs::path logs = MakeCleanupDir();
    BackupJobInfo* job = JobInfo();
    const std::shared_ptr<JobEndRecord> attempt = job->EndRecord();
    JobTestApp app(m_script);
    // The commit file is not read: it does not even exist.
    const CUrError err = app.ProcessJobCommit(&m_stream, "/no/such/commit.xml", c.reconTaskId);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), c.errNo);
    EXPECT_EQ(m_script.calls, c.calls);
    if (c.reconTaskId == 0) {
      EXPECT_EQ(m_script.chunkText, "group1");
    }
    const std::vector<JobEndReport> reports = Reports();
    ASSERT_EQ(reports.size(), c.reports);
    for (const JobEndReport& report : reports) EXPECT_FALSE(report.failed);
    EXPECT_FALSE(fs::exists(logs));
    EXPECT_TRUE(JobInfoReleased()) << "the attempt ends here";
    EXPECT_EQ(attempt->outcome(), c.errNo == 0 ? JobEndRecord::Outcome::kCommitted
                                               : JobEndRecord::Outcome::kUnreported);
    if (c.errNo != 0) {
      EXPECT_FALSE(app.JobEndAnswersForFailure(true)) << "its worker reports it";
    }

    JobScript lateScript;
    JobTestApp lastLog(lateScript);
    lastLog.SetJobInfoObject(job);
    EXPECT_EQ(FXErrorUtil::GetErrNo(lastLog.CommitJob(Identifier(), &m_stream, 0, false)),
              c.errNo);
    EXPECT_TRUE(lateScript.calls.empty()) << "no second end";
    EXPECT_EQ(Reports().size(), c.reports);
  }
}

// A commit file that finds the job failed ends it failed without reading
// the file: one failed report; the information released, so that a replay
// in this process starts afresh; and the attempt's logs still queued taken
// back, each logged as dropped, while other work under the same id stays,
// and so do the logs of another database's job of the same id.
TEST_F(JobCommitTest, PriorErrorEndsTheJobFailedWithoutReadingTheFile) {
  BackupJobInfo* job = JobInfo();
  job->SetError(FXERR(5, "earlier playback failed"));
  QueueJobItem("A", LogPath("A", 2), kJobId, kActionLogRequest);
  QueueJobItem("A", LogPath("A", 3), kJobId + 1, kActionLogRequest);
  QueueJobItem("A", "jobcommit.xml", kJobId, kJobCommitRequest);
  QueueJobItem("B", "db2-log", kJobId, kActionLogRequest, "group1", "db2");
  QueueJobItem("B", "group2-log", kJobId, kActionLogRequest, "group2", "db1");
  JobTestApp app(m_script);
  EXPECT_FALSE(app.ProcessJobCommit(&m_stream, "/no/such/commit.xml", 0).IsError());
  const std::vector<JobEndReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].failed);
  EXPECT_TRUE(app.JobEndAnswersForFailure(false));
  EXPECT_TRUE(m_script.calls.empty());
  EXPECT_TRUE(m_log.Contains(
      "Error was found before in processing the job so skipping job end processing"));
  EXPECT_TRUE(JobInfoReleased());
  EXPECT_EQ(m_log.Count("Action log [" + LogPath("A", 2) + "] ended: dropped"), 1u);
  const std::list<KwQueuedWork> left = Take(SerialOf("A"));
  EXPECT_EQ(left.size(), 2u) << "another job's log and the commit file stay";
  Drop(left);
  const std::list<KwQueuedWork> otherDatabases = Take(SerialOf("B"));
  EXPECT_EQ(otherDatabases.size(), 2u) << "another database's job of the same id keeps its logs";
  Drop(otherDatabases);
}

TEST_F(JobCommitTest, UnreadableCommitFilesAreRefusedWithoutTouchingTheJob) {
  JobTestApp app(m_script);
  const std::string missing = (m_data.root() / "missing.xml").string();
  EXPECT_EQ(FXErrorUtil::GetErrNo(app.ProcessJobCommit(&m_stream, missing, 0)), 2);

  const std::string path = WriteFile("bad.xml", "<Indexing.JobCommit><unclosed>");
  const CUrError err = app.ProcessJobCommit(&m_stream, path, 0);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Invalid job commit file [" + path + "]");
  EXPECT_FALSE(JobInfo()->IsJobCommitReceived());
  EXPECT_TRUE(Reports().empty());
}

// A commit file whose job information cannot be had is refused with its
// error, its file unread and nothing reported: its worker reports it.
TEST_F(JobCommitTest, ACommitFileWithoutJobInformationIsRefused) {
  IdxLuceneDbManager::Instance()->SetFailure("GetJobInfoObject", 12, 1);
  JobTestApp app(m_script);
  const CUrError err = app.ProcessJobCommit(&m_stream, WriteCommit({{"A", 0}}), 0);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Cannot create jobInfo object");
  EXPECT_TRUE(m_script.calls.empty());
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(JobInfoReleased());
}

// The re-queued logs of a stream are made from what the stream's logs
// share only when they are looked at; one taken back unplayed by a later
// commit file is still named by its own path as it is deleted, and the logs
// queued again are whole requests of their own.
TEST_F(JobCommitTest, LogsQueuedAgainAreTakenBackByTheNextCommitFileUnderTheirOwnNames) {
  const std::string path = WriteCommit({{"A", 2}});
  {
    JobTestApp app(m_script);
    ASSERT_FALSE(app.ProcessJobCommit(&m_stream, path, 0).IsError());
  }
  const int64_t paramsBefore = MsgHandlerParam::LiveCount();
  m_log.Clear();
  {
    JobTestApp app(m_script);
    ASSERT_FALSE(app.ProcessJobCommit(&m_stream, path, 0).IsError());
  }
  EXPECT_EQ(MsgHandlerParam::LiveCount(), paramsBefore);
  for (uint32_t n : {1u, 2u}) {
    EXPECT_EQ(m_log.Count("file[" + LogPath("A", n) + "]"), 1u) << n;
  }

  std::list<KwQueuedWork> a = Take(SerialOf("A"));
  ASSERT_EQ(a.size(), 2u);
  std::vector<LxMessageBase*> requests;
  for (const KwQueuedWork& w : a) {
    requests.push_back(static_cast<PlayBackMsgParam*>(w.item)->request->GetMessage());
  }
  EXPECT_NE(requests[0], requests[1]);
  requests[0]->GetMessage(PlayBackReq::kStreamInfo).SetString(StreamInfo::kStreamId, "changed");
  EXPECT_EQ(requests[1]->FindMessage(PlayBackReq::kStreamInfo)->GetString(StreamInfo::kStreamId),
            "A");
  EXPECT_EQ(requests[1]->GetString(PlayBackReq::kPath), LogPath("A", 2));
  Drop(a);
}

TEST_F(JobCommitTest, JobWithoutIdentifierIsRefused) {
  m_stream.GetMessage(StreamInfo::kDatabase).SetString(DatabaseInfo::kDbName, "");
  JobTestApp app(m_script);
  const CUrError err = app.ProcessJobCommit(&m_stream, "/x/commit.xml", 0);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetMessage(err),
            "Can not determine job identifier for job commit file [/x/commit.xml]");
}

TEST_F(JobCommitTest, StreamNamesThatAreNotPlainNamesLeaveTheQueueAlone) {
  for (const char* streamId : {"..", "a/b", ""}) {
    SCOPED_TRACE(streamId);
    QueuePlayback("A", "old-A-1");
    JobTestApp app(m_script);
    const CUrError err =
        app.ProcessJobCommit(&m_stream, WriteCommit({{"A", 3}, {streamId, 2}}), 0);
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), 22);
    const std::list<KwQueuedWork> a = Take(SerialOf("A"));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(static_cast<PlayBackMsgParam*>(a.front().item)
                  ->request->GetMessage()
                  ->GetString(PlayBackReq::kPath),
              "old-A-1");
    Drop(a);
  }
}

// ---- The job end ------------------------------------------------------------

class JobEndTest : public JobCommitTest {
 protected:
  void SetUp() override {
    JobCommitTest::SetUp();
    m_logs = MakeCleanupDir();
  }
  CUrError End(JobTestApp& app, bool failed) {
    app.SetJobInfoObject(JobInfo());
    return app.CommitJob(Identifier(), &m_stream, 0, failed);
  }
  fs::path m_logs;
};

TEST_F(JobEndTest, RunsOncePerJob) {
  JobTestApp first(m_script);
  ASSERT_FALSE(End(first, false).IsError());
  JobScript otherScript;
  JobTestApp second(otherScript);
  second.SetJobInfoObject(first.GetJobInfoObject());
  EXPECT_FALSE(second.CommitJob(Identifier(), &m_stream, 0, false).IsError());
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(otherScript.calls.empty());
}

// Two ends of one job at once (two streams' last logs, a last log and the
// commit file): the call that claims the end runs it; the other waits for
// its outcome, answers it and runs nothing of its own. Whatever the outcome,
// one report at most, and only the owner's caller may follow a success.
TEST_F(JobEndTest, ASecondEndWhileTheFirstRunsWaitsForItsOutcomeAndRunsNothing) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the first end's report refused" : "the first end committed");
    IdxLuceneDbManager::Instance()->Reset();
    m_script = JobScript();
    if (refused) IdxLuceneDbManager::Instance()->SetFailure("ReportJobEnd", 9);
    std::promise<void> inStep;
    std::promise<void> letGo;
    std::shared_future<void> goOn = letGo.get_future().share();
    m_script.duringCommitStep = [&inStep, goOn] {
      inStep.set_value();
      goOn.wait();
    };
    JobTestApp first(m_script);
    first.SetJobInfoObject(JobInfo());
    JobScript otherScript;
    JobTestApp second(otherScript);
    second.SetJobInfoObject(first.GetJobInfoObject());

    std::future<CUrError> firstEnd = std::async(std::launch::async, [&] {
      return first.CommitJob(Identifier(), &m_stream, 0, false);
    });
    inStep.get_future().wait();
    std::future<CUrError> secondEnd = std::async(std::launch::async, [&] {
      return second.CommitJob(Identifier(), &m_stream, 0, false);
    });
    EXPECT_EQ(secondEnd.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the second end answered before the first had an outcome";
    letGo.set_value();
    const CUrError firstResult = firstEnd.get();
    const CUrError secondResult = secondEnd.get();

    EXPECT_EQ(FXErrorUtil::GetErrNo(firstResult), refused ? 9 : 0);
    EXPECT_EQ(FXErrorUtil::GetErrNo(secondResult), refused ? 9 : 0);
    EXPECT_TRUE(otherScript.calls.empty()) << "no step of its own";
    EXPECT_EQ(Reports().size(), refused ? 0u : 1u);
    // A refused report is the first end's worker's to make, never the
    // second's.
    EXPECT_EQ(first.JobEndAnswersForFailure(false), !refused);
    EXPECT_TRUE(second.JobEndAnswersForFailure(false));
  }
}

TEST_F(JobEndTest, SuccessfulEndRecordsTheJobCleansUpAndReleases) {
  JobInfo()->SetPropertiesFromStreamInfo(m_stream);
  JobTestApp app(m_script);
  ASSERT_FALSE(End(app, false).IsError());
  Indexing::DbProps props;
  ASSERT_FALSE(
      IdxLuceneDbManager::Instance()->ReadDbProps(db_params_t("group1", "db1"), props).IsError());
  ASSERT_EQ(props.ListSize(Indexing::DbProps::kJobs), 1u);
  EXPECT_EQ(props.ListAt(Indexing::DbProps::kJobs, 0).GetString(Indexing::DbJobInfo::kAppGuid),
            "guid-1");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_FALSE(Reports()[0].failed);
  EXPECT_FALSE(fs::exists(m_logs));
  EXPECT_TRUE(JobInfoReleased());
  EXPECT_TRUE(m_log.Contains("Job end processing done."));
}

// An item made before its attempt's end is claimed, queued for no attempt,
// that reaches the worker's door while that end runs (its own step, its
// clean-up: claimed, the attempt not yet closed, the job not yet in the
// committed-jobs cache) belongs to that attempt: the door turns it away, as
// the rule every later look-up asks says, and it makes no information. Let
// in, it would join the claimed end and act for an attempt that is over (a
// chunk commit's hard commit asks nothing more); closed only after its
// clean-up, the attempt would leave the log to take the job for a new one.
TEST_F(JobEndTest, AnItemAtTheDoorWhileItsAttemptsEndRunsIsTurnedAwayAndMakesNothing) {
  for (const bool inCleanup : {false, true}) {
    SCOPED_TRACE(inCleanup ? "during the end's clean-up" : "during the end's own step");
    IdxLuceneDbManager::Instance()->Reset();
    m_script = JobScript();
    JobInfo()->SetPropertiesFromStreamInfo(m_stream);
    const auto madeAt = std::chrono::steady_clock::now();
    bool admitted = true;
    bool ruleSaysEnded = false;
    bool ended = false;
    bool created = false;
    auto atTheDoor = [&] {
      JobScript logScript;
      JobTestApp log(logScript);
      admitted = log.JoinJobAttempt(m_stream, nullptr, madeAt);
      ruleSaysEnded = log.JobEndAnswersForFailure(false);
      log.JobInfoOfAttempt(kJobTypeBackup, Identifier(), "group1", "db1", kJobId, 0, created,
                           ended);
    };
    (inCleanup ? m_script.duringCleanup : m_script.duringCommitStep) = atTheDoor;
    JobTestApp app(m_script);
    ASSERT_FALSE(End(app, false).IsError());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_FALSE(Reports()[0].failed);
    EXPECT_FALSE(admitted) << "the door let in an item of an attempt whose end is claimed";
    EXPECT_TRUE(ruleSaysEnded) << "its attempt's end answers for it";
    EXPECT_TRUE(ended) << "the log belongs to the committed attempt";
    EXPECT_FALSE(created) << "no information made for it";
    EXPECT_TRUE(JobInfoReleased()) << "nothing of the job held after its end";
  }
}

TEST_F(JobEndTest, FailedJobIsReportedFailedAndKeepsItsLogs) {
  JobTestApp app(m_script);
  EXPECT_EQ(FXErrorUtil::GetErrNo(End(app, true)), 1001);  // the answer says it failed
  EXPECT_TRUE(app.JobEndAnswersForFailure(false));
  EXPECT_TRUE(m_script.calls.empty());  // neither CommitJob() nor the clean-up
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Reports()[0].failed);
  EXPECT_TRUE(fs::exists(m_logs));
  EXPECT_TRUE(JobInfoReleased());
}

// However the job end fails, its error is kept in the job's information,
// the logs stay for a replay, and the information is released, so that a
// replay in the same process starts afresh. A failed application commit
// ends the job failed; a failed report is the job end's own failure.
TEST_F(JobEndTest, FailuresAreRecordedKeepTheLogsAndReleaseTheJobInformation) {
  struct Case {
    const char* name;
    bool appCommitFails;
    bool reportFails;
    bool lockRefused;
    int errNo;
    int returned;
    size_t reports;
  } cases[] = {{"application commit", true, false, false, 5, 5, 1},
               {"job-end report", false, true, false, 9, 9, 0},
               {"job lock", false, false, true, 1001, 1001, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    m_script = JobScript();
    if (c.appCommitFails) m_script.appCommitResult = FXERR(5, "commit failed");
    if (c.reportFails) IdxLuceneDbManager::Instance()->SetFailure("ReportJobEnd", 9);
    struct LockRefusal {
      explicit LockRefusal(bool on) : name(JobLockName(kJobId)), on(on) {
        if (on) MDLock::RefuseForTesting(name, true);
      }
      ~LockRefusal() {
        if (on) MDLock::RefuseForTesting(name, false);
      }
      const std::string name;
      const bool on;
    } refusal(c.lockRefused);
    JobTestApp app(m_script);
    const BackupJobInfo* job = JobInfo();
    EXPECT_EQ(FXErrorUtil::GetErrNo(End(app, false)), c.returned);
    // A report the manager did not take leaves the worker to report.
    EXPECT_EQ(!app.JobEndAnswersForFailure(false), c.reports == 0);
    EXPECT_TRUE(JobInfoReleased());
    EXPECT_EQ(FXErrorUtil::GetErrNo(job->GetError()), c.errNo);
    ASSERT_EQ(Reports().size(), c.reports);
    if (c.reports != 0) {
      EXPECT_TRUE(Reports()[0].failed);
    }
    EXPECT_TRUE(fs::exists(m_logs));
  }
}

// A replay may make fresh information under the job's identifier while the
// old job's end is still running (its commit file retried, say). However
// the old job ends, its end lets go of the information it holds and of
// nothing else: the replay's survives it.
TEST_F(JobEndTest, AJobEndReleasesOnlyTheInformationItHolds) {
  const struct {
    const char* name;
    bool failed;
    bool appCommitFails;
    bool reportFails;
    bool lockRefused;
  } cases[] = {
      {"committed", false, false, false, false},
      {"failed job", true, false, false, false},
      {"application commit fails", false, true, false, false},
      {"job-end report fails", false, false, true, false},
      {"job lock refused", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    m_script = JobScript();
    if (c.appCommitFails) m_script.appCommitResult = FXERR(5, "commit failed");
    if (c.reportFails) IdxLuceneDbManager::Instance()->SetFailure("ReportJobEnd", 9);
    if (c.lockRefused) MDLock::RefuseForTesting(JobLockName(kJobId), true);
    JobTestApp app(m_script);
    app.SetJobInfoObject(JobInfo());
    IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Release(Identifier());
    BackupJobInfo* replay = JobInfo();
    ASSERT_NE(replay, app.GetJobInfoObject());

    app.CommitJob(Identifier(), &m_stream, 0, c.failed);
    MDLock::RefuseForTesting(JobLockName(kJobId), false);
    EXPECT_EQ(IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(Identifier()), replay);
    EXPECT_FALSE(replay->GetError().IsError());
  }
}

// The registry's clock, read by every look-up of job information.
std::atomic<unsigned> g_registryClockReads{0};
time_t CountedNow() {
  ++g_registryClockReads;
  return time(nullptr);
}

// Two commit files of a reconstruction of a job recorded committed, at
// once: the second looks the job up while the first cleans up under the job
// lock, so both belong to one attempt. One of them reports its end; the
// other answers with that end's outcome and reports nothing.
TEST_F(JobEndTest, TwoCommitFilesOfACommittedReconstructionAtOnceReportOnce) {
  constexpr unsigned kReconTaskId = 7;
  JobInfoRegistry& registry = IdxLuceneDbManager::Instance()->GetJobInfoRegistry();
  JobInfo();
  std::promise<void> inCleanup;
  std::promise<void> letGo;
  std::shared_future<void> goOn = letGo.get_future().share();
  JobScript firstScript;
  firstScript.committed = true;
  firstScript.duringCleanup = [&inCleanup, goOn] {
    inCleanup.set_value();
    goOn.wait();
  };
  JobScript secondScript;
  secondScript.committed = true;
  JobTestApp first(firstScript);
  JobTestApp second(secondScript);
  StreamInfo firstStream = m_stream;
  StreamInfo secondStream = m_stream;

  std::future<CUrError> firstEnd = std::async(std::launch::async, [&] {
    return first.ProcessJobCommit(&firstStream, "/not/read.xml", kReconTaskId);
  });
  inCleanup.get_future().wait();
  registry.SetClock(&CountedNow);
  g_registryClockReads = 0;
  std::future<CUrError> secondEnd = std::async(std::launch::async, [&] {
    return second.ProcessJobCommit(&secondStream, "/not/read.xml", kReconTaskId);
  });
  // The second has looked the job up (under the registry's lock, which the
  // first's end of the attempt waits for) and waits for the job lock.
  while (g_registryClockReads.load() == 0) std::this_thread::yield();
  letGo.set_value();
  EXPECT_FALSE(firstEnd.get().IsError());
  EXPECT_FALSE(secondEnd.get().IsError());
  registry.SetClock(nullptr);

  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_FALSE(Reports()[0].failed);
  EXPECT_TRUE(JobInfoReleased());
}

// An exception that leaves the job end before its report ends the attempt
// all the same: its record says it ended unreported (its worker reports
// it), and its information goes, so that a replay starts afresh rather
// than find the end claimed by nobody who runs it.
TEST_F(JobEndTest, AnEndLeftByAnExceptionEndsTheAttemptUnreported) {
  m_script.duringCommitStep = [] { throw std::runtime_error("step threw"); };
  JobTestApp app(m_script);
  BackupJobInfo* job = JobInfo();
  const std::shared_ptr<JobEndRecord> record = job->EndRecord();
  EXPECT_THROW(End(app, false), std::runtime_error);

  EXPECT_EQ(record->outcome(), JobEndRecord::Outcome::kUnreported);
  EXPECT_FALSE(app.JobEndAnswersForFailure(false)) << "the worker reports it";
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(JobInfoReleased());
  BackupJobInfo* replay = JobInfo();
  EXPECT_NE(replay->EndRecord(), record);
  EXPECT_FALSE(replay->EndRecord()->Claimed());
}

// Memory runs out inside the job end's own step: the end that the
// exception leaves is still recorded, unreported, for the worker to report,
// and the process lives on. (Memory is taken up to the last block in a
// child process whose address space is capped, then given back.)
TEST_F(JobEndTest, AnEndLeftWhereMemoryRanOutIsStillRecorded) {
  if (!testing::AddressSpaceLimitWorks()) GTEST_SKIP() << "the sanitizer owns the address space";
  BackupJobInfo* job = JobInfo();
  const std::shared_ptr<JobEndRecord> record = job->EndRecord();
  void* taken = nullptr;  // every block taken, chained through its first bytes
  m_script.duringCommitStep = [&taken] {
    for (size_t size = size_t{1} << 20; size >= sizeof(void*);) {
      void* block = std::malloc(size);
      if (block == nullptr) {
        size /= 2;
        continue;
      }
      *static_cast<void**>(block) = taken;
      taken = block;
    }
    throw std::bad_alloc();
  };
  JobTestApp app(m_script);
  app.SetJobInfoObject(job);
  const int status = testing::RunWithAddressSpaceLeft(64 << 20, [&] {
    bool threw = false;
    try {
      app.CommitJob(Identifier(), &m_stream, 0, false);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    while (taken != nullptr) {
      void* next = *static_cast<void**>(taken);
      std::free(taken);
      taken = next;
    }
    const bool recorded = record->outcome() == JobEndRecord::Outcome::kUnreported;
    return threw && recorded && !app.JobEndAnswersForFailure(false) ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "128 + 6: the process ended in the job end's destructor";
}

// A work item of an ended attempt plays nothing of the job once it looks
// the job up, and makes no information for it, whatever it joined as it
// started: no information, fresh information another straggler of the ended
// attempt made and let go again, or the attempt itself (its logs queued
// again by its commit file). Information made, even briefly, could be
// joined by a replay's item and then go under it. An item made after the
// end (a replay's) plays. Another job's end since changes nothing of it.
TEST_F(JobEndTest, AnItemOfAnEndedAttemptFindsAndMakesNoInformation) {
  const struct {
    const char* name;
    bool madeBeforeTheEnd;
    bool joinsAStragglersInformation;
    bool queuedWithTheAttempt;
    bool anotherJobEndsSince;
    bool ended;
  } cases[] = {
      {"joined no information", true, false, false, false, true},
      {"joined a straggler's information", true, true, false, false, true},
      {"queued with the attempt, after its end", false, false, true, false, true},
      {"another job's attempt ended since", true, false, false, true, true},
      {"made after the end", false, false, false, false, false},
      {"made after the end, joined a straggler's information", false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();  // a new registry
    JobInfoRegistry& registry = IdxLuceneDbManager::Instance()->GetJobInfoRegistry();
    m_script = JobScript();
    const auto before = std::chrono::steady_clock::now();
    JobTestApp ender(m_script);
    const std::shared_ptr<JobEndRecord> attempt = JobInfo()->EndRecord();
    ASSERT_TRUE(End(ender, true).IsError());
    ASSERT_TRUE(JobInfoReleased());
    if (c.anotherJobEndsSince) {
      const std::string other =
          IndexingJobInfo::JobIdentifier(kJobTypeBackup, "db1", kJobId + 1, kJobType);
      bool created = false;
      auto* otherJob = dynamic_cast<BackupJobInfo*>(
          IdxLuceneDbManager::Instance()->GetJobInfoObject(kJobTypeBackup, other, "group1", "db1",
                                                           created, kJobId + 1, false, 0));
      ASSERT_NE(otherJob, nullptr);
      Utils::DbgLogger logger;
      EndJobAttempt(other, *otherJob, nullptr, logger);
    }
    const auto madeAt = c.madeBeforeTheEnd ? before : std::chrono::steady_clock::now();

    JobTestApp item(m_script);
    BackupJobInfo* straggler = c.joinsAStragglersInformation ? JobInfo() : nullptr;
    // The worker's door says it first: the item goes on only when its
    // attempt did not end.
    EXPECT_EQ(item.JoinJobAttempt(m_stream, c.queuedWithTheAttempt ? attempt : nullptr, madeAt),
              !c.ended);
    if (straggler != nullptr) {
      ASSERT_TRUE(registry.Release(Identifier(), straggler));
    }
    bool created = false;
    bool ended = false;
    IndexingJobInfo* info = item.JobInfoOfAttempt(kJobTypeBackup, Identifier(), "group1", "db1",
                                                  kJobId, 0, created, ended);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(info == nullptr, c.ended);
    EXPECT_EQ(created, !c.ended);
    EXPECT_EQ(JobInfoReleased(), c.ended) << "no information is made for an ended attempt";
  }
}

// An item whose attempt ends while it runs (another item's failure ends it,
// reported failed) leaves the answer to that end: a chunk commit that fails
// then reports nothing more, whether it joined the attempt's information or
// none (there was none yet as it started), and a commit file looks the job
// up for its own attempt, finds it ended and commits nothing: neither a
// second, failed report nor the ended attempt reported again, committed, on
// fresh information. An item made after the end is no item of it: its
// failure is its own to report.
TEST_F(JobEndTest, AnItemWhoseAttemptEndedWhileItRanLeavesTheAnswerToThatEnd) {
  enum Item { kChunkCommitFails, kCommitFile };
  const struct {
    const char* name;
    Item item;
    bool joinsTheInformation;
    bool madeAfterTheEnd;
    size_t reports;
  } cases[] = {
      {"a chunk commit that joined no information", kChunkCommitFails, false, false, 1},
      {"a chunk commit that joined the attempt", kChunkCommitFails, true, false, 1},
      {"a commit file that joined no information", kCommitFile, false, false, 1},
      {"a commit file that joined the attempt", kCommitFile, true, false, 1},
      {"a chunk commit made after the end", kChunkCommitFails, false, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    m_script = JobScript();
    JobScript itemScript;
    JobTestApp item(itemScript);
    if (c.joinsTheInformation) JobInfo();
    if (!c.madeAfterTheEnd) {
      ASSERT_TRUE(item.JoinJobAttempt(m_stream, nullptr, std::chrono::steady_clock::now()));
    }
    JobTestApp ender(m_script);
    ASSERT_TRUE(End(ender, true).IsError());
    ASSERT_EQ(Reports().size(), 1u);
    if (c.madeAfterTheEnd) {
      ASSERT_TRUE(item.JoinJobAttempt(m_stream, nullptr, std::chrono::steady_clock::now()));
    }

    switch (c.item) {
      case kChunkCommitFails:
        item.AnswerItemFailure(m_stream, FXERR(5, "the chunk commit failed"), false);
        break;
      case kCommitFile:
        EXPECT_FALSE(item.ProcessJobCommit(&m_stream, WriteCommit({{"A", 0}}), 0).IsError());
        EXPECT_TRUE(itemScript.calls.empty()) << "it committed for the ended attempt";
        break;
    }
    const std::vector<JobEndReport> reports = Reports();
    EXPECT_EQ(reports.size(), c.reports);
    for (const JobEndReport& report : reports) EXPECT_TRUE(report.failed);
    EXPECT_TRUE(JobInfoReleased()) << "information made for the ended attempt";
  }
}

// A commit file that still queues its job's logs again when the job's
// attempt ends (another log failed meanwhile) takes nothing from the queue
// once the attempt's close has begun: what is queued by then may be the
// replay its failed report set off, which is a new attempt's.
TEST_F(JobEndTest, ACommitFileOfAnEndedAttemptLeavesTheReplaysLogsQueued) {
  JobTestApp commitFile(m_script);
  commitFile.SetJobInfoObject(JobInfo());
  JobTestApp ender(m_script);
  ASSERT_TRUE(End(ender, true).IsError());
  QueueJobItem("A", LogPath("A", 1), kJobId, kActionLogRequest);  // the replay's

  Indexing::JobCommit commit = Commit({{"A", 2}});
  Utils::DbgLogger logger;
  ASSERT_FALSE(RequeueJobLogs(commitFile, m_stream, commit, logger).IsError());
  const std::list<KwQueuedWork> a = Take(SerialOf("A"));
  ASSERT_EQ(a.size(), 3u) << "the replay's log, then the ended attempt's two";
  EXPECT_EQ(static_cast<PlayBackMsgParam*>(a.front().item)->attempt, nullptr);
  EXPECT_EQ(static_cast<PlayBackMsgParam*>(a.back().item)->attempt,
            dynamic_cast<BackupJobInfo*>(commitFile.GetJobInfoObject())->EndRecord());
  Drop(a);
}

// A work item whose own failure no end answers for ends the attempt it
// belongs to, through that attempt's one end: a commit file that cannot be
// opened, is no job commit, or whose logs cannot be queued again (while a
// log's failure is held for it, or not), and a chunk commit that fails. The
// end is claimed, the attempt's queued logs are taken back, its information
// goes, and then it is reported failed, once: a replay starts afresh
// instead of finding the failure held and the end unclaimed. A report the
// manager refuses is made again by the item's worker.
TEST_F(JobEndTest, AnItemsOwnFailureEndsItsAttemptOnce) {
  enum Item { kMissingCommitFile, kNotAJobCommit, kRequeueRefused, kChunkCommit };
  const struct {
    const char* name;
    Item item;
    bool failureHeld;
    bool reportRefusedOnce;
  } cases[] = {
      {"commit file missing, a log's failure held", kMissingCommitFile, true, false},
      {"not a job commit, a log's failure held", kNotAJobCommit, true, false},
      {"logs not queued again", kRequeueRefused, false, false},
      {"commit file missing, nothing held", kMissingCommitFile, false, false},
      {"chunk commit fails", kChunkCommit, false, false},
      {"commit file missing, its end's report refused once", kMissingCommitFile, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    m_log.Clear();
    BackupJobInfo* job = JobInfo();
    const std::shared_ptr<JobEndRecord> attempt = job->EndRecord();
    if (c.failureHeld) {
      ASSERT_TRUE(attempt->HoldFailureForCommitFile());
    }
    if (c.reportRefusedOnce) IdxLuceneDbManager::Instance()->SetFailure("ReportJobEnd", 9, 1);
    QueueJobItem("A", LogPath("A", 2), kJobId, kActionLogRequest);

    JobTestApp app(m_script);
    app.JoinJobAttempt(m_stream, nullptr, std::chrono::steady_clock::now());
    CUrError failure;
    switch (c.item) {
      case kMissingCommitFile:
        failure = app.ProcessJobCommit(&m_stream, (m_data.root() / "missing.xml").string(), 0);
        break;
      case kNotAJobCommit:
        failure = app.ProcessJobCommit(&m_stream, WriteFile("bad.xml", "<unclosed>"), 0);
        break;
      case kRequeueRefused:
        failure = app.ProcessJobCommit(&m_stream, WriteCommit({{"a/b", 2}}), 0);
        break;
      case kChunkCommit:
        failure = FXERR(5, "the chunk commit failed");
        break;
    }
    ASSERT_TRUE(failure.IsError());
    const bool commitFile = c.item != kChunkCommit;
    app.AnswerItemFailure(m_stream, failure, commitFile);

    const std::vector<JobEndReport> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].failed);
    EXPECT_TRUE(attempt->Claimed());
    EXPECT_NE(attempt->outcome(), JobEndRecord::Outcome::kOpen);
    EXPECT_TRUE(app.JobEndAnswersForFailure(commitFile)) << "nothing more to report";
    EXPECT_TRUE(JobInfoReleased());
    EXPECT_EQ(m_log.Count("Action log [" + LogPath("A", 2) + "] ended: dropped"), 1u);
    EXPECT_TRUE(Take(SerialOf("A")).empty());
    EXPECT_FALSE(JobInfo()->GetError().IsError()) << "a replay starts afresh";
  }
}

// ---- Clean-up of the action logs --------------------------------------------

using CleanupLogsTest = JobEndTest;

TEST_F(CleanupLogsTest, NothingIsRemovedWhereTheApplicationKeepsLogs) {
  m_script.cleanupAfterPlayback = false;
  JobTestApp app(m_script);
  EXPECT_FALSE(app.CleanupLogs(&m_stream).IsError());
  EXPECT_TRUE(fs::exists(m_logs));
}

// The clean-up of an application that keeps committed jobs puts the job
// into the committed-jobs cache before its logs go. A cache that cannot be
// locked is neither read nor changed: the clean-up fails before the logs,
// which stay with a job that is not found committed.
TEST_F(CleanupLogsTest, AJobIsCachedBeforeItsLogsGoAndAnUnlockableCacheKeepsThem) {
  struct CacheRefusal {
    explicit CacheRefusal(bool on) { RefuseCommittedJobsCacheForTesting(on); }
    ~CacheRefusal() { RefuseCommittedJobsCacheForTesting(false); }
  };
  // The cache lives as long as the process: groups of this run's own.
  static std::atomic<unsigned> runs{0};
  const std::string cachedGroup = "cached-" + std::to_string(++runs);
  for (const bool lockable : {true, false}) {
    SCOPED_TRACE(lockable ? "the cache can be locked" : "the cache cannot be locked");
    const std::string group = lockable ? cachedGroup : "uncached-" + std::to_string(runs);
    m_stream.SetString(StreamInfo::kDbGroup, group);
    const fs::path logs = MakeCleanupDir(group);
    JobTestApp app(m_script);
    CUrError err;
    {
      const CacheRefusal refusal(!lockable);
      err = CacheJobThenCleanupLogs(app, &m_stream, FXCODELOC);
      if (!lockable) {
        EXPECT_FALSE(app.isJobCommittedInCache(kJobId, cachedGroup)) << "read without its lock";
      }
    }
    EXPECT_EQ(FXErrorUtil::GetErrNo(err), lockable ? 0 : 1001);
    EXPECT_EQ(fs::exists(logs), !lockable);
    EXPECT_EQ(app.isJobCommittedInCache(kJobId, group), lockable);
  }
}

TEST_F(CleanupLogsTest, WithoutALocalClientTheJobDirectoryIsEmpty) {
  ConfigStore::Instance().Clear(KWPI_Focus::kClientNameKey);
  JobTestApp app(m_script);
  const CUrError err = app.CleanupLogs(&m_stream);
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1001);
  EXPECT_EQ(FXErrorUtil::GetMessage(err), "Job dir path is empty.");
}

TEST_F(CleanupLogsTest, DirectoryLeadingOutOfTheJobLogRootIsRefused) {
  // The client's log folder is a link into the index area of the same data
  // root: removing through it would delete index data.
  const fs::path clientDir = m_data.root() / "ActionLogs" / testing::TempDataRoot::kLocalClient;
  const fs::path index = m_data.root() / "Index" / "elsewhere";
  fs::create_directories(index / "2" / "group1" / "42");
  std::ofstream(index / "2" / "group1" / "42" / "segment") << "x";
  fs::remove_all(clientDir);
  fs::create_directory_symlink(index, clientDir);

  JobTestApp app(m_script);
  EXPECT_FALSE(app.CleanupLogs(&m_stream).IsError());
  EXPECT_TRUE(fs::exists(index / "2" / "group1" / "42" / "segment"));
  EXPECT_TRUE(m_log.Contains("Refusing to delete the action logs path"));
}

// The setting is kept for the life of the process once it is 0 or more, so
// each case runs in a process of its own.
void RunCleanupSettingCase(const fs::path& root, JobTestApp& app, StreamInfo stream,
                           const char* value, bool removed, unsigned reads) {
  if (value != nullptr) {
    ConfigStore::Instance().Set(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, value);
  } else {
    ConfigStore::Instance().Clear(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS);
  }
  EvDebugCapture log;
  bool ok = true;
  for (uint64_t jobId : {51, 52, 53}) {
    const fs::path dir = root / "ActionLogs" / testing::TempDataRoot::kLocalClient / "2" /
                         "group1" / std::to_string(jobId);
    fs::create_directories(dir);
    stream.SetUInt64(StreamInfo::kJobId, jobId);
    ok = ok && !app.CleanupLogs(&stream).IsError() && fs::exists(dir) != removed;
  }
  const unsigned actualReads = ConfigStore::Instance().ReadCount(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS);
  const size_t logged = log.Count("cleanupActionLogs:[");
  const bool logLine = log.Contains(removed ? "cleanupActionLogs:[TRUE]" : "cleanupActionLogs:[FALSE]");
  if (!ok || actualReads != reads || logged != reads || !logLine) {
    std::fprintf(stderr, "ok %d reads %u logged %zu\n", ok, actualReads, logged);
    std::exit(1);
  }
  std::exit(0);
}

TEST_F(CleanupLogsTest, SettingKeepsLogsOnlyForZeroAndIsReadUntilZeroOrMore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;  // null: no value
    bool removed;
    unsigned reads;  // over three clean-ups
  } cases[] = {{nullptr, true, 3}, {"0", false, 1}, {"5", true, 1}, {"-2", true, 3}};
  for (const Case& c : cases) {
    JobTestApp app(m_script);
    EXPECT_EXIT(RunCleanupSettingCase(m_data.root(), app, m_stream, c.value, c.removed, c.reads),
                ::testing::ExitedWithCode(0), "")
        << (c.value != nullptr ? c.value : "(no value)");
  }
}

}  // namespace
}  // namespace I2
