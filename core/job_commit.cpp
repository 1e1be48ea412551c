#include "core/job_commit.h"

#include <cstdint>
#include <string>

#include "core/job_end_call.h"
#include "core/job_lock.h"
#include "platform/base/ev_debug.h"
#include "platform/files/ur_file.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::StreamInfo;

// Bit 0 of the stream flags: the application's job-end work is skipped.
constexpr int64_t kSkipJobEndFlag = 1;
// Permission bits the commit file is opened with (it is never created).
constexpr int kCommitFileMode = 0x1c7;

// What the commit request's stream says about the job.
struct CommitTarget {
  explicit CommitTarget(StreamInfo& stream)
      : dbGroup(stream.GetString(StreamInfo::kDbGroup)),
        dbName(stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName)),
        jobId(stream.GetUInt64(StreamInfo::kJobId)),
        jobType(stream.GetUInt32(StreamInfo::kJobType)) {}

  const std::string dbGroup;
  const std::string dbName;
  const uint64_t jobId;
  const uint32_t jobType;
};

// The commit file of a job recorded as committed: the index is asked to
// commit (not a reconstruction), or the job's end is reported (a
// reconstruction). Either way the attempt ends here, through its end
// record, closed before what follows: the information this commit file
// found or made for it goes, and any other end of the attempt answers with
// this one's outcome. A failure is its worker's to report.
CUrError EndCommittedJob(IdxLuceneApp& app, const std::string& identifier, StreamInfo& stream,
                         BackupJobInfo& jobInfo, unsigned int reconTaskId, EvDebug& logger) {
  EV_LOG(logger, 0,
         reconTaskId == 0
             ? "Job is already played back. Just submitting the commit request to SOLR."
             : "Job is already played back.");
  const JobEndCall call(app);
  if (!call.Runs()) return call.OtherEndsAnswer();
  EndJobAttempt(identifier, jobInfo, nullptr, logger);
  const CUrError result =
      reconTaskId == 0 ? app.SubmitCommitChunk(stream.GetString(StreamInfo::kDbGroup), &jobInfo)
                       : app.ReportJobEnd(stream, false);
  jobInfo.EndRecord()->Finish(
      result.IsError() ? JobEndRecord::Outcome::kUnreported : JobEndRecord::Outcome::kCommitted,
      result);
  return result;
}

}  // namespace

CUrError IdxLuceneApp::ProcessJobCommit(StreamInfo* stream, const std::string& path,
                                        unsigned int reconTaskId) {
  Utils::DbgLogger logger;
  if (stream == nullptr) return FXERR(22, "Job commit file [%s] has no stream", path.c_str());
  const CommitTarget job(*stream);
  EV_LOG(logger, 1, "Processing jobcommit file at [%s] for DB [%s], reconTaskId[%u]",
         path.c_str(), job.dbName.c_str(), reconTaskId);

  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  const std::string identifier =
      dbManager->BackupJobIdentifier(job.dbGroup, job.dbName, job.jobId, job.jobType);
  if (identifier.empty()) {
    return FXERR(1001, "Can not determine job identifier for job commit file [%s]", path.c_str());
  }

  bool created = false;
  bool ended = false;
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(JobInfoOfAttempt(
      kJobTypeSolrBackup, identifier, job.dbGroup, job.dbName, job.jobId, 0, created, ended));
  if (ended) {
    // Its attempt ended while it ran: that end answers for it, and it
    // makes nothing a replay could take for its own.
    EV_LOG(logger, 1, "Job commit file [%s] belongs to an attempt that has ended; skipped",
           path.c_str());
    return CUrError::Success();
  }
  if (jobInfo == nullptr) {
    EV_LOG(logger, -1, "Cannot create jobInfo object");
    return FXERR(1001, "Cannot create jobInfo object");
  }

  if (jobInfo->GetError().IsError()) {
    EV_LOG(logger, 1,
           "Error was found before in processing the job so skipping job end processing");
    return EndJobFailedBefore(identifier, *stream, *jobInfo);
  }
  SetJobInfoObject(jobInfo);

  bool committed = false;
  {
    const ScopedJobLock lock(*this, jobInfo->GetJobId());
    if (!lock.held()) {
      // The job cannot be told committed or not: it ends failed, its logs
      // kept, rather than wait with its information for an end that never
      // comes.
      jobInfo->SetError(FXERR(1001, "Could not take the job lock of job [%llu]",
                              static_cast<unsigned long long>(jobInfo->GetJobId())));
    } else {
      committed = isJobCommitted(jobInfo->GetJobId(), job.dbGroup, job.dbName);
      if (committed) CleanupLogs(stream);  // a failed clean-up leaves the job committed
    }
  }
  if (jobInfo->GetError().IsError()) return EndJobFailedBefore(identifier, *stream, *jobInfo);
  if (committed) return EndCommittedJob(*this, identifier, *stream, *jobInfo, reconTaskId, logger);

  CUrFile file;
  CUrError err = file.Open(path, 0, kCommitFileMode);
  if (err.IsError()) return FXPUSH(err);
  Indexing::JobCommit commit;
  if (commit.readXmlFromFile(file) != 0) {
    return FXERR(1001, "Invalid job commit file [%s]", path.c_str());
  }
  jobInfo->UpdateJobCommitInfo(commit);
  file.Close();  // read to the end already; a failed close loses nothing
  jobInfo->SetSkipJobEndProcessing((stream->GetInt64(StreamInfo::kFlags) & kSkipJobEndFlag) != 0);
  // A log that failed while the file was read held its failure for it.
  if (jobInfo->EndRecord()->FailureHeldForCommitFile()) {
    return EndJobFailedBefore(identifier, *stream, *jobInfo);
  }

  if (jobInfo->IsAllLogsPlayed()) {
    err = CommitJob(identifier, stream, reconTaskId, false);
    if (err.IsError()) return FXPUSH(err);
    return err;
  }
  if (!m_deferredPlayback || reconTaskId != 0) {
    EV_LOG(logger, 0,
           "Playback is not finished yet, last log file playback will process job commit");
    return CUrError::Success();
  }
  err = RequeueJobLogs(*this, *stream, commit, logger);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
