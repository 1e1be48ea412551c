// An application class for the tests of playback, job commit and job end:
// the base class's own reading loop, job commit, job end and clean-up run,
// while the application's operations (PlayCommand, isJobCommitted,
// SubmitCommitChunk, CommitJob(), the clean-up permission) record their
// calls and answer what the test scripts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/idx_lucene_app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_info.h"

namespace I2 {
namespace testing {

struct JobScript {
  // PlayCommand: the 1-based call that fails (0: none), the call during
  // which the job is told to quit (0: none), and the skipped items each call
  // adds.
  int failAtCommand = 0;
  int quitAtCommand = 0;
  unsigned long long skippedPerCommand = 0;
  int commandCalls = 0;
  std::vector<std::string> commandDatabases;  // "name/view/part" per call

  bool committed = false;
  bool cleanupAfterPlayback = true;
  CUrError chunkResult;
  CUrError appCommitResult;  // an error: CommitJob() fails with it
  std::function<void()> duringCommitStep;  // run inside CommitJob(), when set
  std::function<void()> duringCleanup;     // run inside CleanupLogs(), when set
  std::vector<std::string> calls;
  std::string chunkText;
};

class JobTestApp : public IdxLuceneApp {
 public:
  explicit JobTestApp(JobScript& script, bool deferred = true)
      : IdxLuceneApp(17, deferred), m_script(script) {}

  CUrError PlayCommand(databrowse::DatabaseInfo& database, Indexing::IdxCommand*,
                       unsigned long long& skipped) override {
    const int call = ++m_script.commandCalls;
    m_script.commandDatabases.push_back(database.GetString(databrowse::DatabaseInfo::kDbName) +
                                        "/" +
                                        database.GetString(databrowse::DatabaseInfo::kView) + "/" +
                                        database.GetString(databrowse::DatabaseInfo::kPart));
    skipped += m_script.skippedPerCommand;
    if (call == m_script.quitAtCommand) GetJobInfoObject()->SetQuitFlag();
    if (call == m_script.failAtCommand) return FXERR(5, "command %d failed", call);
    return CUrError::Success();
  }
  bool isJobCommitted(unsigned long, const std::string&, const std::string&) override {
    m_script.calls.push_back("isJobCommitted");
    return m_script.committed;
  }
  CUrError SubmitCommitChunk(std::string text, IndexingJobInfo*) override {
    m_script.calls.push_back("SubmitCommitChunk");
    m_script.chunkText = text;
    return m_script.chunkResult;
  }
  using IdxLuceneApp::CommitJob;
  CUrError CommitJob() override {
    m_script.calls.push_back("CommitJob()");
    if (m_script.duringCommitStep) m_script.duringCommitStep();
    if (m_script.appCommitResult.IsError()) return m_script.appCommitResult;
    return IdxLuceneApp::CommitJob();
  }
  CUrError CleanupLogs(Indexing::StreamInfo* stream) override {
    m_script.calls.push_back("CleanupLogs");
    if (m_script.duringCleanup) m_script.duringCleanup();
    return IdxLuceneApp::CleanupLogs(stream);
  }
  bool ShouldCleanupLogsAfterPlayback() override { return m_script.cleanupAfterPlayback; }

  CUrError SubmitCommitChunk(IndexingJobInfo*) override { return CUrError::Success(); }
  CUrError SubmitCommitChunk(Indexing::PlayBackReq*) override { return CUrError::Success(); }
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID*) override { return CUrError::Success(); }
  CUrError ValidateReqwithDb(Utils::data_req&) override { return CUrError::Success(); }
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID*) override { return CUrError::Success(); }
  CUrError ProcessBrowseReq(databrowse::BrowseRequest*, BrowseResponseHandler*) override {
    return CUrError::Success();
  }
  CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq*) override {
    return CUrError::Success();
  }

 private:
  JobScript& m_script;
};

}  // namespace testing
}  // namespace I2
