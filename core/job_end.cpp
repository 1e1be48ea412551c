// The job end: run once per attempt of a job (its end record decides who
// runs it). Under the job lock the attempt is closed (a failed end takes
// back what is still queued of it; its information goes), then its end is
// reported to the database manager, and only then, after an accepted
// success, are the job's action logs cleaned up.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/job_commit.h"
#include "core/job_end_call.h"
#include "core/job_lock.h"
#include "core/setting_reader.h"
#include "platform/base/config_keys.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"

namespace fs = std::filesystem;

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::StreamInfo;

// True when dir names an entry strictly below the job-log root, once both
// are resolved through symbolic links (dir's last component kept as it is,
// so a link there is the link itself). root receives the resolved root.
bool LiesInsideJobLogRoot(const std::string& dir, std::string& root) {
  std::string rootText;
  if (IndexDirManager::Instance()->GetJobLogRoot(rootText).IsError()) return false;
  std::error_code ec;
  const fs::path rootPath = fs::weakly_canonical(fs::path(rootText), ec);
  if (ec) return false;
  root = rootPath.string();
  fs::path target = fs::path(dir).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();
  const fs::path name = target.filename();
  if (!target.is_absolute() || name.empty() || name == "." || name == "..") return false;
  const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return false;
  const fs::path relative = (parent / name).lexically_relative(rootPath);
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// The error a job that ends failed answers with: the one its information
// holds, or one that names the job.
CUrError FailedJobError(BackupJobInfo& jobInfo, const std::string& jobIdentifier) {
  CUrError held = jobInfo.GetError();
  if (held.IsError()) return held;
  return FXERR(1001, "Job [%s] ended failed", jobIdentifier.c_str());
}

// The end of the attempt under the job lock. A failed attempt is closed
// first (what is still queued of it taken back, then its end noted and its
// information let go of), then its end is reported: the report is the
// attempt's last act, and whatever the job manager sets off with it (a
// replay) is a new attempt, and finds nothing of this one. A committed
// attempt is reported, then what only an accepted success gets follows,
// then it is closed.
// Its outcome, recorded in the job's end record; `ending` receives the
// error of an end that made no accepted report.
JobEndRecord::Outcome EndUnderJobLock(IdxLuceneApp& app, const std::string& jobIdentifier,
                                      StreamInfo& stream, BackupJobInfo& jobInfo, bool failed,
                                      CUrError& ending, EvDebug& logger) {
  JobEndRecord& record = *jobInfo.EndRecord();
  const uint64_t jobId = stream.GetUInt64(StreamInfo::kJobId);
  const ScopedJobLock lock(app, jobId);
  if (!lock.held()) {
    ending = FXERR(1001, "Could not take the job lock of job [%llu]",
                   static_cast<unsigned long long>(jobId));
    jobInfo.SetError(ending);
    EndJobAttempt(jobIdentifier, jobInfo, &stream, logger);
    record.Finish(JobEndRecord::Outcome::kUnreported, ending);
    return JobEndRecord::Outcome::kUnreported;
  }
  if (failed) EndJobAttempt(jobIdentifier, jobInfo, &stream, logger);
  CUrError report = app.ReportJobEnd(stream, failed);
  if (report.IsError()) {
    // The worker reports it: the attempt it closed stays closed.
    if (!failed) EndJobAttempt(jobIdentifier, jobInfo, nullptr, logger);
    ending = FXPUSH(report);
    jobInfo.SetError(ending);
    record.Finish(JobEndRecord::Outcome::kUnreported, ending);
    return JobEndRecord::Outcome::kUnreported;
  }
  // The clean-up (and, for applications that keep one, the committed-jobs
  // cache entry it makes) follows only an accepted report of success, and
  // runs under the lock the commit file's committed check takes. Only then
  // does the committed attempt close: a log that comes between its close
  // and the cache entry would find the job neither running nor committed,
  // and make information of it that nobody lets go of. (A success sets no
  // replay off.)
  if (!failed) {
    app.CleanupLogs(&stream);  // logs left behind do not undo the job end
    EndJobAttempt(jobIdentifier, jobInfo, nullptr, logger);
  }
  const JobEndRecord::Outcome outcome =
      failed ? JobEndRecord::Outcome::kReportedFailed : JobEndRecord::Outcome::kCommitted;
  record.Finish(outcome, ending);
  return outcome;
}

}  // namespace

CUrError IdxLuceneApp::CommitJob(const std::string& jobIdentifier, StreamInfo* stream,
                                 unsigned int /*reconTaskId*/, bool failed) {
  const JobEndCall call(*this);
  if (!call.Runs()) return call.OtherEndsAnswer();
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
  if (jobInfo == nullptr || stream == nullptr) {
    return FXERR(22, "Job end of [%s] needs the job's backup information and stream",
                 jobIdentifier.c_str());
  }
  CUrError ending = CUrError::Success();
  if (!failed) {
    ending = CommitJob();
    if (ending.IsError()) {
      // The job ends failed, its logs kept for a replay.
      EV_LOG(m_logger, -1, "Job end processing of [%s] failed with error [%s]",
             jobIdentifier.c_str(), ending.AsString().c_str());
      jobInfo->SetError(ending);
      failed = true;
    }
  } else {
    ending = FailedJobError(*jobInfo, jobIdentifier);
  }
  EV_LOG(m_logger, 0, "Total time taken in playback [%f]", jobInfo->GetTime());
  jobInfo->ResetTimer();
  const JobEndRecord::Outcome outcome =
      EndUnderJobLock(*this, jobIdentifier, *stream, *jobInfo, failed, ending, m_logger);
  return outcome == JobEndRecord::Outcome::kCommitted ? CUrError::Success() : ending;
}

CUrError IdxLuceneApp::EndJobFailedBefore(const std::string& jobIdentifier, StreamInfo& stream,
                                          BackupJobInfo& jobInfo) {
  SetJobInfoObject(&jobInfo);
  const JobEndCall call(*this);
  if (!call.Runs()) return CUrError::Success();  // the end another item runs answers for it
  CUrError ending = FailedJobError(jobInfo, jobIdentifier);
  const JobEndRecord::Outcome outcome =
      EndUnderJobLock(*this, jobIdentifier, stream, jobInfo, true, ending, m_logger);
  // A report the manager refused is this item's failure: its worker makes it.
  return outcome == JobEndRecord::Outcome::kUnreported ? ending : CUrError::Success();
}

CUrError IdxLuceneApp::CommitJob() {
  m_logger.m_level = m_logger.getDebugLevel();
  EV_LOG(m_logger, 0, "Finished playing all log files, doing job end processing..");
  CUrError err = IdxLuceneDbManager::Instance()->UpdateDbPropsJobInfo(GetJobInfoObject());
  if (err.IsError()) return FXPUSH(err);
  EV_LOG(m_logger, 0, "Job end processing done.");
  return CUrError::Success();
}

CUrError IdxLuceneApp::CleanupLogs(StreamInfo* stream) {
  // Read while it holds no value of 0 or more; kept from then on.
  static std::atomic<int> cleanupActionLogs(-1);

  if (!ShouldCleanupLogsAfterPlayback()) return CUrError::Success();
  if (stream == nullptr) return FXERR(22, "No stream to clean up the action logs of");

  const char* localClient = KWPI_Focus::getFocusClientName(false);
  std::string dir;
  // A refused part leaves dir empty, which is refused below.
  IndexDirManager::Instance()->GetJobLogDir(
      localClient != nullptr ? localClient : "", stream->GetUInt32(StreamInfo::kDeploymentNumber),
      stream->GetString(StreamInfo::kDbGroup), stream->GetUInt64(StreamInfo::kJobId), dir,
      stream->GetUInt32(StreamInfo::kJobType));
  EV_LOG(m_logger, 3, "Playback completed for job. Deleting the action logs from path:[%s]",
         dir.c_str());
  if (dir.empty()) {
    EV_LOG(m_logger, -1, "Job dir path is empty.");
    return FXERR(1001, "Job dir path is empty.");
  }

  int cleanup = cleanupActionLogs.load();
  if (cleanup < 0) {
    cleanup = ReadSettingWhileNegative(cleanupActionLogs, CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS);
    EV_LOG(m_logger, 0, "cleanupActionLogs:[%s]", cleanup != 0 ? "TRUE" : "FALSE");
  }
  if (cleanup == 0) return CUrError::Success();

  std::string root;
  if (!LiesInsideJobLogRoot(dir, root)) {
    EV_LOG(m_logger, -1, "Refusing to delete the action logs path [%s]: not inside [%s]",
           dir.c_str(), root.c_str());
    return CUrError::Success();
  }
  CUrError err = Utils::safeRmDir(dir, true, false);
  if (err.IsError()) {
    EV_LOG(m_logger, -1, "Failed to delete the action logs path: [%s], err [%s]", dir.c_str(),
           err.AsString().c_str());
    return CUrError::Success();
  }
  EV_LOG(m_logger, 3, "Successfully deleted the job's action logs path [%s].", dir.c_str());
  return CUrError::Success();
}

}  // namespace I2
