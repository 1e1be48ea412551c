// The job end of the file-system family: the index gateway is told that the
// job's items are complete, the base job end runs (once per attempt: the
// call that claims the job's end runs all of it), and its
// call of CommitJob() marks the job's archive-file records of the metainfo
// collection as committed, which is what the committed-job query looks for.

#include <cstdint>

#include "core/job_end_call.h"
#include "fs/central_index_requests.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {

namespace {

// Jobs of a backup type with this bit send nothing to the index gateway at
// their end.
constexpr uint32_t kNoGatewayCommitBit = 0x2000;

bool SkipsGatewayCommit(const BackupJobInfo& jobInfo) {
  return (jobInfo.GetBkpType() & kNoGatewayCommitBit) != 0;
}

}  // namespace

CUrError IdxLuceneFSApp::CommitJob(const std::string& jobIdentifier, Indexing::StreamInfo* stream,
                                   unsigned int reconTaskId, bool failed) {
  EV_LOG(m_logger, -1, "CommitJob called");
  const JobEndCall call(*this);
  if (!call.Runs()) return call.OtherEndsAnswer();
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
  if (jobInfo == nullptr) {
    return FXERR(22, "Job end of [%s] needs the job's backup information", jobIdentifier.c_str());
  }
  if (!SkipsGatewayCommit(*jobInfo)) {
    // Sent for a failed job as well: the gateway learns the job is over.
    unsigned long appId = 0;
    CUrError err = GetAppIdForAppGuid(jobInfo->GetAppGUID(), appId);
    if (!err.IsError()) {
      App::KWCentralIndexItemReq request;
      CentralIndex::BuildJobCommitted(appId, request);
      EV_LOG(m_logger, 0, "Marking job [%llu] as committed",
             static_cast<unsigned long long>(jobInfo->GetJobId()));
      err = m_webClient.SubmitWebServerRequest(request, CentralIndex::kInsertNewItems);
    }
    if (err.IsError()) {
      // The job ends failed, its logs kept: left without its end, the job
      // would keep its information and its error, and every replay of the
      // job in this process would skip every log.
      EV_LOG(m_logger, -1, "Job end of [%s] failed with error [%s]; the job ends failed",
             jobIdentifier.c_str(), err.AsString().c_str());
      jobInfo->SetError(err);
      failed = true;
    }
  }
  // Its answer says how the job ended; callers follow a successful one only.
  return IdxLuceneApp::CommitJob(jobIdentifier, stream, reconTaskId, failed);
}

CUrError IdxLuceneFSApp::CommitJob() {
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
  if (jobInfo == nullptr) return FXERR(22, "Job end without the job's backup information");
  if (SkipsGatewayCommit(*jobInfo)) return CUrError::Success();

  CUrError err = IdxLuceneApp::CommitJob();
  if (err.IsError()) return FXPUSH(err);

  unsigned long appId = 0;
  err = GetAppIdForAppGuid(jobInfo->GetAppGUID(), appId);
  if (err.IsError()) return FXPUSH(err);
  App::KWCentralIndexItemReq request;
  CentralIndex::BuildJobCommittedMarker(appId, jobInfo->GetDbGroup(), jobInfo->GetJobId(),
                                        jobInfo->GetStartTime(), jobInfo->GetEndTime(), request);
  SetCoreTypeForAFileInfoCommand(request);
  EV_LOG(m_logger, 0, "Marking job [%llu] as committed",
         static_cast<unsigned long long>(jobInfo->GetJobId()));
  err = m_webClient.SubmitWebServerRequest(request, CentralIndex::kUpdateMetadata);
  if (err.IsError()) return FXPUSH(err);
  // From here the committed-job query finds the job, whatever its report.
  NoteJobCommitRecorded();
  return CUrError::Success();
}

}  // namespace I2
