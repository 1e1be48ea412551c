// The application object's side of its job's end record: the claim of one
// call, the wait of every other, the report and what the worker may still
// report.

#include "core/job_end_call.h"

#include <memory>
#include <string>
#include <utility>

#include "core/job_commit.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {

using databrowse::DatabaseInfo;
using Indexing::StreamInfo;

JobEndCall::JobEndCall(IdxLuceneApp& app)
    : m_app(app), m_record(app.m_jobEnd), m_outermost(app.m_jobEndCalls++ == 0), m_runs(true) {
  // Overrides reached from the owner's call run inside its claim; a call
  // whose job has no record is refused by the job end's own checks.
  if (!m_outermost || m_record == nullptr) return;
  m_runs = m_record->Claim();
  // A later call of the owner's own object (its failure after its end)
  // finds the end claimed and keeps its ownership.
  if (m_runs) m_app.m_ownsJobEnd = true;
}

JobEndCall::~JobEndCall() {
  --m_app.m_jobEndCalls;
  if (!m_outermost || !m_runs || m_record == nullptr) return;
  if (m_record->outcome() != JobEndRecord::Outcome::kOpen) return;
  // An exception may be unwinding through the call, memory may have run
  // out: nothing may escape, and the end is recorded all the same, with its
  // error where one can still be made (a waiter then answers a plain one).
  CUrError error;
  try {
    error = FXERR(1001, "The job's end stopped before its report");
  } catch (...) {
  }
  m_record->Finish(JobEndRecord::Outcome::kUnreported, error);
  // The attempt is over all the same (its end cannot be claimed again):
  // its information goes, or it would make every replay of the job skip.
  try {
    auto* job = dynamic_cast<BackupJobInfo*>(m_app.GetJobInfoObject());
    if (job != nullptr && job->EndRecord() == m_record) {
      EndJobAttempt(job->GetJobIdentifier(), *job, nullptr, m_app.m_logger);
    }
  } catch (...) {
    // Out of memory closing the attempt: the information stays until the
    // service restarts, and the worker still reports the failure.
  }
}

CUrError JobEndCall::OtherEndsAnswer() const {
  if (m_record == nullptr) return CUrError::Success();
  CUrError error;
  if (m_record->Await(error) == JobEndRecord::Outcome::kCommitted) return CUrError::Success();
  return error.IsError() ? error : FXERR(1001, "The job ended failed");
}

void IdxLuceneApp::SetJobInfoObject(IndexingJobInfo* jobInfo) {
  m_jobInfo = jobInfo;
  auto* backup = dynamic_cast<BackupJobInfo*>(jobInfo);
  if (backup == nullptr) return;
  std::shared_ptr<JobEndRecord> record = backup->EndRecord();
  if (record == m_jobEnd) return;
  m_jobEnd = std::move(record);
  m_ownsJobEnd = false;
}

CUrError IdxLuceneApp::ReportJobEnd(StreamInfo& stream, bool failed) {
  CUrError report = IdxLuceneDbManager::Instance()->ReportJobEnd(
      stream.GetString(StreamInfo::kClientName), stream.GetString(StreamInfo::kDbGroup),
      stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName),
      stream.GetUInt64(StreamInfo::kJobId), stream.GetUInt32(StreamInfo::kJobType), failed);
  if (!report.IsError() && m_jobEnd != nullptr) m_jobEnd->RecordAcceptedReport();
  return report;
}

bool IdxLuceneApp::JoinJobAttempt(StreamInfo& stream, std::shared_ptr<JobEndRecord> attempt,
                                  std::chrono::steady_clock::time_point madeAt) {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  m_joinedJob = db->BackupJobIdentifier(
      stream.GetString(StreamInfo::kDbGroup),
      stream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName),
      stream.GetUInt64(StreamInfo::kJobId), stream.GetUInt32(StreamInfo::kJobType));
  m_joinedAt = madeAt;
  m_joinedByTime = attempt == nullptr;
  m_jobEnd = std::move(attempt);
  bool ended = false;
  auto* job = dynamic_cast<BackupJobInfo*>(
      db->GetJobInfoRegistry().FindForItem(m_joinedJob, AttemptOfItem(), ended));
  if (ended) return false;
  // Found with the rule under one lock: the information of its own attempt.
  if (m_jobEnd == nullptr && job != nullptr) m_jobEnd = job->EndRecord();
  return true;
}

ItemAttempt IdxLuceneApp::AttemptOfItem() const {
  // An item made before an attempt ended belongs to it whatever it joined:
  // it may have joined no information, or fresh information made since.
  ItemAttempt item;
  item.joined = m_jobEnd.get();
  item.byTime = m_joinedByTime;
  item.madeAt = m_joinedAt;
  return item;
}

IndexingJobInfo* IdxLuceneApp::JobInfoOfAttempt(IndexingJobType kind,
                                                const std::string& jobIdentifier,
                                                const std::string& dbGroup,
                                                const std::string& dbName, uint64_t jobId,
                                                int32_t deploymentNo, bool& created,
                                                bool& ended) {
  return IdxLuceneDbManager::Instance()->GetJobInfoObjectForItem(
      kind, jobIdentifier, dbGroup, dbName, created, jobId, deploymentNo, AttemptOfItem(), ended);
}

void EndJobAttempt(const std::string& jobIdentifier, const BackupJobInfo& jobInfo,
                   StreamInfo* failedStream, EvDebug& logger) {
  if (!jobInfo.EndRecord()->ClaimClose()) return;
  // Taken back while the information is still found, so that an item of the
  // attempt that starts meanwhile joins it and sees its end.
  if (failedStream != nullptr) TakeBackQueuedLogsOfJob(*failedStream, logger);
  IdxLuceneDbManager::Instance()->GetJobInfoRegistry().EndAttempt(jobIdentifier, &jobInfo);
}

void IdxLuceneApp::NoteJobCommitRecorded() {
  if (m_jobEnd != nullptr) m_jobEnd->NoteCommitRecorded();
}

void IdxLuceneApp::AnswerItemFailure(StreamInfo& stream, const CUrError& failure,
                                     bool commitFile) {
  if (JobEndAnswersForFailure(commitFile)) return;
  BackupJobInfo* job = m_ownsJobEnd ? nullptr : KeptJobOfAttempt();
  if (job != nullptr) {
    // The job's first failure is the one its end reports.
    if (!job->GetError().IsError()) job->SetError(failure);
    SetJobInfoObject(job);
    EndJobFailedBefore(job->GetJobIdentifier(), stream, *job);
    if (JobEndAnswersForFailure(commitFile)) return;  // reported, or another end answers
  }
  ReportUnansweredFailure(stream);
}

BackupJobInfo* IdxLuceneApp::KeptJobOfAttempt() const {
  if (m_jobEnd == nullptr) return nullptr;
  const auto* held = dynamic_cast<const BackupJobInfo*>(m_jobInfo);
  const std::string identifier = held != nullptr ? held->GetJobIdentifier() : m_joinedJob;
  if (identifier.empty()) return nullptr;
  auto* kept = dynamic_cast<BackupJobInfo*>(
      IdxLuceneDbManager::Instance()->GetJobInfoRegistry().Find(identifier));
  return kept != nullptr && kept->EndRecord() == m_jobEnd ? kept : nullptr;
}

CUrError IdxLuceneApp::ReportUnansweredFailure(StreamInfo& stream) {
  const bool committed = m_ownsJobEnd && m_jobEnd != nullptr && m_jobEnd->CommitRecorded();
  return ReportJobEnd(stream, !committed);
}

bool IdxLuceneApp::HoldFailureForCommitFile() {
  return m_jobEnd != nullptr && m_jobEnd->HoldFailureForCommitFile();
}

bool IdxLuceneApp::EndOrHoldJobFailure(BackupJobInfo& job, const CUrError& error,
                                       const std::string& jobIdentifier, StreamInfo& stream,
                                       unsigned int reconTaskId) {
  job.SetError(error);
  SetJobInfoObject(&job);
  if (HoldFailureForCommitFile()) return false;
  // Its logs are kept: a replay starts afresh.
  CommitJob(jobIdentifier, &stream, reconTaskId, true);
  return true;
}

bool IdxLuceneApp::JobEndAnswersForFailure(bool commitFile) const {
  if (m_jobEnd == nullptr) {
    // No job of this item holds the failure, unless the item belongs to an
    // attempt that ended: that end answers for it.
    return IdxLuceneDbManager::Instance()->GetJobInfoRegistry().AttemptEnded(m_joinedJob,
                                                                             AttemptOfItem());
  }
  // The end this object ran answers only with an accepted report; one that
  // made none leaves the report to this object's worker.
  if (m_ownsJobEnd) return m_jobEnd->ReportAccepted();
  if (m_jobEnd->Claimed()) return true;
  return !commitFile && m_jobEnd->FailureHeldForCommitFile();
}

}  // namespace I2
