// The playback worker: dispatch on the request type, failure reports, the
// dropped items and the job log it writes to.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/idx_app_factory.h"
#include "core/playback_worker.h"
#include "platform/runtime/db_manager.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/work_items.h"
#include "recording_app.h"

namespace I2 {
namespace {

using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;
using testing::AppScript;
using testing::RecordingApp;

// The script the maker hands to the objects it makes; null: make none.
AppScript* g_script = nullptr;

IdxLuceneApp* MakeRecordingApp(unsigned long appType) {
  return g_script != nullptr ? new RecordingApp(g_script, appType) : nullptr;
}

IdxLuceneApp* MakeRecordingAppHoldingJob(unsigned long appType) {
  IdxLuceneApp* app = MakeRecordingApp(appType);
  if (app != nullptr && g_script->job) app->SetJobInfoObject(g_script->job.get());
  return app;
}

struct ItemSpec {
  int32_t type = 0;
  std::string path = "/logs/ActionLog_1.log";
  uint64_t jobId = 42;
  uint32_t jobType = 4;
  uint32_t appType = 17;
  uint32_t reconTaskId = 6;
  long long serialId = 77;
};

PlayBackMsgParam* MakeItem(const ItemSpec& spec) {
  auto request = std::make_unique<PlayBackReq>();
  request->SetInt32(PlayBackReq::kRequestType, spec.type);
  request->SetString(PlayBackReq::kPath, spec.path);
  request->SetUInt32(PlayBackReq::kContext, 3);
  request->SetUInt32(PlayBackReq::kReconTaskId, spec.reconTaskId);
  LxMessageBase& stream = request->GetMessage(PlayBackReq::kStreamInfo);
  stream.SetUInt64(StreamInfo::kJobId, spec.jobId);
  stream.SetUInt32(StreamInfo::kJobType, spec.jobType);
  stream.SetString(StreamInfo::kDbGroup, "group1");
  stream.GetMessage(StreamInfo::kDatabase).SetString(DatabaseInfo::kDbName, "db1");
  stream.SetString(StreamInfo::kClientName, "client1");
  stream.SetUInt64(StreamInfo::kAppType, spec.appType);
  return new PlayBackMsgParam(new MsgHandlerParam(request.release(), 0, nullptr), spec.serialId,
                              "");
}

class PlaybackWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IdxLuceneDbManager::Instance()->Reset();
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(8);
    g_script = &m_script;
  }
  void TearDown() override {
    g_script = nullptr;
    EvDebug::SetDebugLevel(m_savedLevel);
    IdxLuceneDbManager::Instance()->Reset();
  }

  void Run(const ItemSpec& spec) { RunPlayLogFile(MakeItem(spec), &MakeRecordingApp, FXCODELOC); }
  // The item run by an object that holds the script's job, as every item
  // of a job that found its information does.
  void RunHolding(const ItemSpec& spec) {
    RunPlayLogFile(MakeItem(spec), &MakeRecordingAppHoldingJob, FXCODELOC);
  }
  std::vector<JobEndReport> Reports() { return IdxLuceneDbManager::Instance()->GetJobEndReports(); }

  AppScript m_script;
  EvDebugCapture m_log;
  int m_savedLevel = 1;
};

TEST_F(PlaybackWorkerTest, DispatchesOnTheRequestType) {
  struct Case {
    const char* name;
    int32_t type;
    bool committed;
    bool fails;
    std::vector<std::string> calls;
    const char* logText;
  };
  const Case cases[] = {
      {"log", 0, false, false, {"isJobCommitted", "PlayActionLog"}, nullptr},
      {"log of committed job", 0, true, false, {"isJobCommitted"},
       "Log file already played back [/logs/ActionLog_1.log] so skipping it."},
      {"failing log", 0, false, true, {"isJobCommitted", "PlayActionLog"},
       "Error while playing log file, err ["},
      {"commit file", 1, false, false, {"ProcessJobCommit"},
       "Received job commit file [/logs/ActionLog_1.log]"},
      {"failing commit file", 1, false, true, {"ProcessJobCommit"},
       "Error while processing job commit file, err ["},
      {"chunk commit", 4, false, false, {"SubmitCommitChunk"}, "Received chunk commit message."},
      {"failing chunk commit", 4, false, true, {"SubmitCommitChunk"},
       "Error while processing chunk commit message, err ["},
      {"directory change", 2, false, false, {},
       "DirChange processing not supported. Ignoring request"},
      {"type 3", 3, false, false, {}, "Unknown playback request type [3]"},
      {"type 5", 5, false, false, {}, "Unknown playback request type [5]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    m_log.Clear();
    m_script = AppScript();
    m_script.committed = c.committed;
    const CUrError failure = FXERR(1001, "scripted failure");
    if (c.fails) m_script.playResult = m_script.commitFileResult = m_script.chunkResult = failure;
    ItemSpec spec;
    spec.type = c.type;
    Run(spec);

    EXPECT_EQ(m_script.calls, c.calls);
    if (c.logText != nullptr) {
      EXPECT_EQ(m_log.Count(c.logText), 1u) << c.logText;
    }
    EXPECT_EQ(Reports().size(), c.fails ? 1u : 0u);
  }
}

// An exception that escapes the application is the item's failure: the
// worker says so and reports the job's end failed, once, as for a failure
// it was answered; the item's pool thread sees nothing of it.
TEST_F(PlaybackWorkerTest, AnExceptionFromTheApplicationIsTheItemsFailure) {
  const struct {
    const char* name;
    int32_t type;
  } cases[] = {{"log", 0}, {"commit file", 1}, {"chunk commit", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    m_log.Clear();
    m_script = AppScript();
    m_script.throws = true;
    ItemSpec spec;
    spec.type = c.type;
    EXPECT_NO_THROW(Run(spec));
    EXPECT_EQ(m_log.Count("Playback of [/logs/ActionLog_1.log] ended with an exception "
                          "[scripted exception]"),
              1u);
    const std::vector<JobEndReport> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].failed);
  }
}

// A log of a job committed before is skipped here, without a walk: the
// worker writes the one line that says how the log ended, which a reader
// of the job's log counts outcomes from.
TEST_F(PlaybackWorkerTest, ALogOfACommittedJobEndsWithTheLineThatSaysItWasSkipped) {
  m_script.committed = true;
  Run(ItemSpec());
  EXPECT_EQ(m_log.Count("Action log [/logs/ActionLog_1.log] ended: skipped"), 1u);
  EXPECT_EQ(m_log.Count("] ended: "), 1u);
}

TEST_F(PlaybackWorkerTest, ActionLogIsPlayedWithTheItemsValues) {
  ItemSpec spec;
  spec.serialId = 1234;
  spec.jobId = 0x100000001ull;
  spec.reconTaskId = 9;
  Run(spec);
  EXPECT_EQ(m_script.path, "/logs/ActionLog_1.log");
  EXPECT_EQ(m_script.serialId, 1234);
  EXPECT_EQ(m_script.jobId, 0x100000001ul);
  EXPECT_EQ(m_script.reconTaskId, 9u);
}

TEST_F(PlaybackWorkerTest, FailureReportsTheJobEndOnceAsFailed) {
  m_script.commitFileResult = FXERR(22, "bad commit file");
  ItemSpec spec;
  spec.type = 1;
  spec.jobId = 4711;
  spec.jobType = 9;
  Run(spec);
  const std::vector<JobEndReport> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].clientName, "client1");
  EXPECT_EQ(reports[0].dbGroup, "group1");
  EXPECT_EQ(reports[0].dbName, "db1");
  EXPECT_EQ(reports[0].jobId, 4711u);
  EXPECT_EQ(reports[0].jobType, 9u);
  EXPECT_TRUE(reports[0].failed);
}

// One attempt, one report: a failed item whose job's end answers for it
// (an end it ran whose report was accepted, an end another item runs, a
// failure held for the commit file) is not reported again; one whose own
// end's report was refused is, once.
TEST_F(PlaybackWorkerTest, AFailureIsReportedOnlyWhereNoJobEndAnswersForIt) {
  const struct {
    const char* name;
    AppScript::JobEnd jobEnd;
    int32_t type;
    size_t reports;
  } cases[] = {
      {"nothing answers for it", AppScript::JobEnd::kNone, 0, 1},
      {"its own end reported it", AppScript::JobEnd::kEnded, 0, 1},
      {"its own end's report was refused", AppScript::JobEnd::kEndRefused, 0, 1},
      {"another item's end answers", AppScript::JobEnd::kEndedByAnother, 0, 0},
      {"held for the commit file", AppScript::JobEnd::kHeldForCommitFile, 0, 0},
      {"the commit file's own failure", AppScript::JobEnd::kHeldForCommitFile, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    m_script = AppScript();
    m_script.playResult = FXERR(22, "log failed");
    m_script.commitFileResult = FXERR(22, "commit file failed");
    m_script.playJobEnd = c.jobEnd;
    if (c.type == 1) {
      // The log held its failure; then the commit file fails on its own.
      Run(ItemSpec());
      IdxLuceneDbManager::Instance()->Reset();
      ItemSpec commitFile;
      commitFile.type = 1;
      m_script.playJobEnd = AppScript::JobEnd::kNone;
      RunHolding(commitFile);
    } else {
      Run(ItemSpec());
    }
    const std::vector<JobEndReport> reports = Reports();
    ASSERT_EQ(reports.size(), c.reports);
    for (const JobEndReport& report : reports) EXPECT_TRUE(report.failed);
  }
}

TEST_F(PlaybackWorkerTest, DroppedItemsReportNothing) {
  // No class for the application type.
  ItemSpec spec;
  spec.appType = 999;
  g_script = nullptr;
  Run(spec);
  EXPECT_EQ(m_log.Count(" Failed to create LuceneApp object for AppType [999], EngineType [2]"),
            1u);

  // The application leaves the job type out.
  g_script = &m_script;
  m_script.skipPlayback = true;
  spec.appType = 17;
  spec.jobType = 256;
  Run(spec);
  EXPECT_TRUE(m_script.calls.empty());
  EXPECT_EQ(m_log.Count("Skipping job type [256] Log [/logs/ActionLog_1.log] for playback in from "
                        "queue for client name [client1], context [3], Recon Task Id [6]"),
            1u);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(PlaybackWorkerTest, FactoryClassesDropTheirExcludedJobTypes) {
  ItemSpec spec;
  spec.appType = 1;  // Windows file system
  spec.jobType = 0x100;
  IdxLuceneApp::PlayLogFile(MakeItem(spec));
  EXPECT_EQ(m_log.Count("Skipping job type [256]"), 1u);
  EXPECT_TRUE(Reports().empty());

  spec.appType = 12345;
  IdxLuceneApp::PlayLogFile(MakeItem(spec));
  EXPECT_EQ(m_log.Count("Failed to create LuceneApp object for AppType [12345]"), 1u);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(PlaybackWorkerTest, AFailedPlaybackOfTheFactorysClassFailsTheJob) {
  // The Unix class cannot open a log that is not there: the job fails, and
  // its commit file, when it comes, ends it failed. That end is the one
  // report of the job.
  ItemSpec spec;
  spec.appType = 17;
  spec.path = "/nonexistent/ActionLog_0000000001.log";
  IdxLuceneApp::PlayLogFile(MakeItem(spec));
  EXPECT_EQ(m_log.Count("Error while playing log file, err [Failed to open "
                        "[/nonexistent/ActionLog_0000000001.log]"),
            1u);
  EXPECT_TRUE(Reports().empty());

  spec.type = 1;
  spec.path = "/nonexistent/jobcommit.xml";
  IdxLuceneApp::PlayLogFile(MakeItem(spec));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_TRUE(Reports()[0].failed);
}

TEST_F(PlaybackWorkerTest, DeletesTheItemWithItsRequest) {
  const int64_t before = MsgHandlerParam::LiveCount();
  ItemSpec spec;
  Run(spec);
  spec.appType = 999;
  g_script = nullptr;
  Run(spec);
  RunPlayLogFile(new PlayBackMsgParam(nullptr, 1, ""), &MakeRecordingApp, FXCODELOC);
  RunPlayLogFile(nullptr, &MakeRecordingApp, FXCODELOC);
  EXPECT_EQ(MsgHandlerParam::LiveCount(), before);
}

TEST_F(PlaybackWorkerTest, AnItemOfAnotherMessageClassIsDroppedAndDeleted) {
  const int64_t before = MsgHandlerParam::LiveCount();
  for (LxMessageBase* message : {static_cast<LxMessageBase*>(new App::GenericResp()),
                                 static_cast<LxMessageBase*>(new StreamInfo())}) {
    IdxLuceneApp::PlayLogFile(
        new PlayBackMsgParam(new MsgHandlerParam(message, 0, nullptr), 9, ""));
  }
  EXPECT_EQ(MsgHandlerParam::LiveCount(), before);
  EXPECT_EQ(m_log.Count("holds no playback request; dropped"), 2u);
  EXPECT_TRUE(m_script.calls.empty());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(PlaybackWorkerTest, LinesNameTheWorkerOperation) {
  // Each line the run writes, helpers' lines included, carries the worker
  // operation's signature as prefix.
  ItemSpec spec;
  spec.appType = 17;  // fails: not offered yet, so the error path logs too
  IdxLuceneApp::PlayLogFile(MakeItem(spec));
  spec.type = 77;  // unknown request type
  IdxLuceneApp::PlayLogFile(MakeItem(spec));
  IdxLuceneApp::PlayLogFile(new PlayBackMsgParam(
      new MsgHandlerParam(new App::GenericResp(), 0, nullptr), 9, ""));
  size_t lines = 0;
  for (const EvLogLine& line : m_log.Lines()) {
    if (line.text.find("Received Log") == std::string::npos &&
        line.text.find("Error while playing log file") == std::string::npos &&
        line.text.find("Unknown playback request type") == std::string::npos &&
        line.text.find("dropped") == std::string::npos) {
      continue;
    }
    ++lines;
    EXPECT_EQ(line.prefix, "static void* I2::IdxLuceneApp::PlayLogFile(void*)") << line.text;
  }
  EXPECT_EQ(lines, 5u);
}

TEST_F(PlaybackWorkerTest, WritesToTheJobsIndexServerLog) {
  struct Case {
    const char* name;
    uint64_t jobId;
    uint64_t recoveryPointJobId;
    long long logJobId;
  };
  const Case cases[] = {
      {"job", 42, 0, 42},
      {"recovery point", 42, 555, 555},
      {"no job", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdxLuceneDbManager::Instance()->Reset();
    DbConfig config;
    config.recoveryPointId = c.recoveryPointJobId != 0 ? 1 : 0;
    config.recoveryPointJobId = c.recoveryPointJobId;
    IdxLuceneDbManager::Instance()->SetDbConfig("group1", "db1", config);
    m_log.Clear();
    ItemSpec spec;
    spec.jobId = c.jobId;
    Run(spec);

    bool found = false;
    for (const EvLogLine& line : m_log.Lines()) {
      if (line.text.find("Received Log [/logs/ActionLog_1.log] for playback in from queue for "
                         "client name [client1], context [3], Recon Task Id [6]") ==
          std::string::npos) {
        continue;
      }
      found = true;
      EXPECT_EQ(line.log, "IndexServer");
      EXPECT_EQ(line.jobId, c.logJobId);
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace I2
