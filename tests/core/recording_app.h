// An application class for the core's tests: a concrete IdxLuceneApp whose
// playback operations record their calls and answer what the test scripts.
// The script lives outside the object, so a worker may make and destroy the
// object and the test still reads what happened.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/idx_lucene_app.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {
namespace testing {

struct AppScript {
  // Answers.
  bool committed = false;
  bool skipPlayback = false;
  CUrError playResult;
  CUrError commitFileResult;
  CUrError chunkResult;
  CUrError flushResult;
  // The log, commit-file and chunk-commit calls throw instead of answering.
  bool throws = false;
  // What a failing log's playback did about its job's end before it
  // answered: nothing; ended the job failed (its report accepted, or
  // refused once); found the end run by another work item; or held the
  // failure for the job's commit file.
  enum class JobEnd {
    kNone,
    kEnded,
    kEndRefused,
    kEndedByAnother,
    kHeldForCommitFile
  } playJobEnd = JobEnd::kNone;
  // The job those playbacks work on, made at the first; never registered,
  // so releasing it changes nothing.
  std::unique_ptr<BackupJobInfo> job;

  // Calls, in order, by operation name, with what they were given.
  std::vector<std::string> calls;
  std::string path;
  long long serialId = -1;
  unsigned long jobId = 0;
  unsigned int reconTaskId = 0;
  std::vector<bool> solrEngineFlags;
  int flushes = 0;
};

class RecordingApp : public IdxLuceneApp {
 public:
  // script null: the object keeps its own.
  explicit RecordingApp(AppScript* script = nullptr, unsigned long appType = 17)
      : IdxLuceneApp(appType, true), m_script(script != nullptr ? script : &m_own) {}

  AppScript& script() { return *m_script; }

  bool isJobCommitted(unsigned long, const std::string&, const std::string&) override {
    m_script->calls.push_back("isJobCommitted");
    return m_script->committed;
  }
  bool ShouldSkipPlayback(unsigned int) override { return m_script->skipPlayback; }
  using IdxLuceneApp::PlayActionLog;
  CUrError PlayActionLog(const std::string& path, long long serialId, unsigned int&,
                         unsigned long jobId, unsigned int reconTaskId,
                         Indexing::StreamInfo* stream) override {
    m_script->calls.push_back("PlayActionLog");
    m_script->path = path;
    m_script->serialId = serialId;
    m_script->jobId = jobId;
    m_script->reconTaskId = reconTaskId;
    if (m_script->playJobEnd != AppScript::JobEnd::kNone && stream != nullptr) {
      PlayJobEnd(*stream);
    }
    ThrowIfScripted();
    return m_script->playResult;
  }
  CUrError ProcessJobCommit(Indexing::StreamInfo*, const std::string& path,
                            unsigned int reconTaskId) override {
    m_script->calls.push_back("ProcessJobCommit");
    m_script->path = path;
    m_script->reconTaskId = reconTaskId;
    ThrowIfScripted();
    return m_script->commitFileResult;
  }
  CUrError SubmitCommitChunk(Indexing::PlayBackReq*) override {
    m_script->calls.push_back("SubmitCommitChunk");
    ThrowIfScripted();
    return m_script->chunkResult;
  }
  CUrError SubmitCommitChunk(IndexingJobInfo*) override { return CUrError::Success(); }
  CUrError SubmitCommitChunk(std::string, IndexingJobInfo*) override { return CUrError::Success(); }
  CUrError InitializeSolrEngine(const db_params_t&, bool flag) override {
    m_script->solrEngineFlags.push_back(flag);
    return CUrError::Success();
  }
  CUrError FlushDocuments(std::string) override {
    ++m_script->flushes;
    return m_script->flushResult;
  }

  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam*) override { return CUrError::Success(); }
  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID*) override { return CUrError::Success(); }
  CUrError ValidateReqwithDb(Utils::data_req&) override { return CUrError::Success(); }
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID*) override { return CUrError::Success(); }
  CUrError PlayCommand(databrowse::DatabaseInfo&, Indexing::IdxCommand*,
                       unsigned long long&) override {
    return CUrError::Success();
  }
  CUrError ProcessBrowseReq(databrowse::BrowseRequest*, BrowseResponseHandler*) override {
    return CUrError::Success();
  }
  CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq*) override {
    return CUrError::Success();
  }
  bool ShouldCleanupLogsAfterPlayback() override { return false; }

 private:
  void ThrowIfScripted() const {
    if (m_script->throws) throw std::runtime_error("scripted exception");
  }
  void PlayJobEnd(Indexing::StreamInfo& stream) {
    using JobEnd = AppScript::JobEnd;
    if (!m_script->job) {
      m_script->job = std::make_unique<BackupJobInfo>("recorded-job", "group", "db", 1);
    }
    SetJobInfoObject(m_script->job.get());
    switch (m_script->playJobEnd) {
      case JobEnd::kEndedByAnother:
        m_script->job->EndRecord()->Claim();
        m_script->job->EndRecord()->Finish(JobEndRecord::Outcome::kReportedFailed,
                                           FXERR(1001, "ended by another"));
        CommitJob("recorded-job", &stream, 0, true);
        break;
      case JobEnd::kEndRefused:
        IdxLuceneDbManager::Instance()->SetFailure("ReportJobEnd", 1001);
        CommitJob("recorded-job", &stream, 0, true);
        IdxLuceneDbManager::Instance()->ClearFailures();
        break;
      case JobEnd::kEnded: CommitJob("recorded-job", &stream, 0, true); break;
      case JobEnd::kHeldForCommitFile: HoldFailureForCommitFile(); break;
      case JobEnd::kNone: break;
    }
  }

  AppScript m_own;
  AppScript* m_script;
};

}  // namespace testing
}  // namespace I2
