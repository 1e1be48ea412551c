/*
 * Plays, ends and cleans up jobs through the shared helpers, and asks for index statistics after a
 * job end. The two CommitJob overloads do different work: the one with arguments wraps the
 * family's whole job end and sends the statistics request after it, the one without is only the
 * step that writes the job information. CleanupLogs records the job in the cache that
 * isJobCommitted reads. Browse, restore, pruning and live updates succeed without work.
 */
#include "agents/idx_dynamic365_app.h"

#include "agents/agent_job_steps.h"
#include "agents/office365_idx_stats.h"
#include "core/job_end_call.h"
#include "core/job_lock.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {

namespace {

constexpr int kDynamics365CollectType = 8;

const Office365IdxStats kDynamics365Stats{200127, Indexing::PopulateIdxStatsReq::kDynamics365Stats,
                                          {0, 2}};

}  // namespace

IdxDynamic365App::IdxDynamic365App(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_3) {
  // Set in the body because an inherited member cannot be named in the initializer list.
  m_deferredPlayback = true;
}

IdxDynamic365App::~IdxDynamic365App() = default;

// The message parameter is neither read nor deleted, so it stays with the caller.
CUrError IdxDynamic365App::ProcessIdxPruningRequestMsg(MsgHandlerParam*) {
  return CUrError::Success();
}

bool IdxDynamic365App::isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                                      const std::string&) {
  return isJobCommittedInCache(jobId, dbGroup);
}

CUrError IdxDynamic365App::PlayActionLog(const std::string& path, long long serialId,
                                         unsigned int& counter, unsigned long jobId,
                                         unsigned int reconTaskId, Indexing::StreamInfo* stream) {
  return PlayLogNamingCollection(*this, path, serialId, counter, jobId, reconTaskId, stream,
                                 m_logger, FXCODELOC);
}

CUrError IdxDynamic365App::CommitJob(const std::string& jobIdentifier,
                                     Indexing::StreamInfo* stream, unsigned int reconTaskId,
                                     bool failed) {
  EV_LOG(m_logger, -1, "CommitJob called");
  // A named object, so it lasts until the method returns and spans the statistics request as well
  // as the job end.
  const JobEndCall call(*this);
  // When this call is not the one that runs the end, the answer is taken from the call object, and
  // neither the job end nor the statistics request happens here.
  if (!call.Runs()) return call.OtherEndsAnswer();
  // Read before the end, which releases the job information.
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
  // Kept as a plain value because the pointer must not be used after the end. It is false when the
  // application holds no job information, when that information is not of the backup class, and
  // when the job asks to skip its job-end processing.
  const bool sendStats = jobInfo != nullptr && !jobInfo->ShouldSkipJobEndProcessing();
  CUrError err = IdxLuceneFSApp::CommitJob(jobIdentifier, stream, reconTaskId, failed);
  // A job end that returns an error leaves before the statistics request, so none is sent for it.
  if (err.IsError()) return FXPUSH(err);
  if (sendStats) SubmitPopulateIdxStatsReq();  // a notice: its failure is logged and changes nothing
  return err;
}

CUrError IdxDynamic365App::CommitJob() { return CommitJobIntoDbProps(*this, FXCODELOC); }

CUrError IdxDynamic365App::CleanupLogs(Indexing::StreamInfo* stream) {
  return CacheJobThenCleanupLogs(*this, stream, FXCODELOC);
}

CUrError IdxDynamic365App::ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq*) {
  return CUrError::Success();
}

bool IdxDynamic365App::ShouldCleanupLogsAfterPlayback() { return true; }

CUrError IdxDynamic365App::Browse(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                  std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return CUrError::Success();
}

CUrError IdxDynamic365App::Restore(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                   RestoreResultProcessor&) {
  return CUrError::Success();
}

BROWSE_REQ_OPTYPE IdxDynamic365App::GetBrowseReqOpType(databrowse::BrowseRequest&) {
  return BROWSE_OP_BROWSE;
}

char IdxDynamic365App::GetDelimiter() { return '/'; }

bool IdxDynamic365App::GetIsCaseSensitive() { return false; }

int IdxDynamic365App::GetCollectType() { return kDynamics365CollectType; }

// Returns the helper's result for a caller that wants it; CommitJob does not look at it.
CUrError IdxDynamic365App::SubmitPopulateIdxStatsReq() {
  return SubmitOffice365IdxStats(*this, kDynamics365Stats, m_logger, FXCODELOC);
}

}  // namespace I2
