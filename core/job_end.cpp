// The job end: run once per job, reported to the database manager, followed
// by the clean-up of the job's action logs.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/job_commit.h"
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

// The job end lets go of the information it holds, and of nothing else: a
// replay may have made fresh information under the same identifier.
void ReleaseHeldJobInfo(const std::string& jobIdentifier, const BackupJobInfo& jobInfo,
                        bool success) {
  IdxLuceneDbManager::Instance()->ReleaseJobInfoObject(jobIdentifier, &jobInfo, success, 0);
}

}  // namespace

CUrError IdxLuceneApp::ReportJobEnd(StreamInfo& stream, bool failed) {
  if (m_jobEndReport == JobEndReport::kMade) return CUrError::Success();
  CUrError report = IdxLuceneDbManager::Instance()->ReportJobEnd(
      stream.GetString(StreamInfo::kClientName), stream.GetString(StreamInfo::kDbGroup),
      stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName),
      stream.GetUInt64(StreamInfo::kJobId), stream.GetUInt32(StreamInfo::kJobType), failed);
  // A report the manager did not take is none: the worker may still make it.
  if (!report.IsError()) m_jobEndReport = JobEndReport::kMade;
  return report;
}

void IdxLuceneApp::LeaveReportToJobEnd() {
  if (m_jobEndReport == JobEndReport::kUnanswered) m_jobEndReport = JobEndReport::kLeftToJobEnd;
}

CUrError IdxLuceneApp::CommitJob(const std::string& jobIdentifier, StreamInfo* stream,
                                 unsigned int /*reconTaskId*/, bool failed) {
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
  if (jobInfo == nullptr || stream == nullptr) {
    return FXERR(22, "Job end of [%s] needs the job's backup information and stream",
                 jobIdentifier.c_str());
  }
  // A second call of a job's end makes no report of its own, but must not
  // take a failed end for a successful one: its caller's follow-ups would
  // then run for a job reported failed.
  if (jobInfo->CheckAndSetJobEndProcessingInProgress()) return jobInfo->GetError();
  // However the job end goes, the job's information is released at its
  // end: kept, with its error and its job end marked done, it would make
  // every replay of the job in this process skip every log.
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

  const uint64_t jobId = stream->GetUInt64(StreamInfo::kJobId);
  const ScopedJobLock lock(*this, jobId);
  if (!lock.held()) {
    CUrError err = FXERR(1001, "Could not take the job lock of job [%llu]",
                         static_cast<unsigned long long>(jobId));
    jobInfo->SetError(err);
    ReleaseHeldJobInfo(jobIdentifier, *jobInfo, false);
    return err;
  }
  CUrError report = ReportJobEnd(*stream, failed);
  if (report.IsError()) {
    jobInfo->SetError(report);
    ReleaseHeldJobInfo(jobIdentifier, *jobInfo, false);
    return FXPUSH(report);
  }
  if (!failed) CleanupLogs(stream);  // logs left behind do not undo the job end
  ReleaseHeldJobInfo(jobIdentifier, *jobInfo, !failed);
  // A job that ended failed says so to its caller; its end is reported,
  // and the worker does not report it again.
  return failed ? ending : CUrError::Success();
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
