/*
 * Supplies the Teams answers to the hooks of the file-system application. The indexing side does
 * real work: PlayActionLog names the collection and plays the log, the four-argument CommitJob
 * ends the job and then asks for statistics, and CleanupLogs fills the cache that isJobCommitted
 * reads. Pruning, live updates, browse and restore are answered with success at once, touching
 * neither their arguments nor any state.
 */
#include "agents/idx_teams_app.h"

#include "agents/agent_job_steps.h"
#include "agents/office365_idx_stats.h"
#include "core/job_end_call.h"
#include "core/job_lock.h"
#include "platform/messages/indexing.h"

namespace I2 {

namespace {

constexpr int kTeamsCollectType = 9;

const Office365IdxStats kTeamsStats{200128, Indexing::PopulateIdxStatsReq::kTeamsStats,
                                    {0}};

}  // namespace

IdxTeamsApp::IdxTeamsApp(unsigned long appType) : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_3) {
  m_deferredPlayback = true;
}

IdxTeamsApp::~IdxTeamsApp() = default;

CUrError IdxTeamsApp::ProcessIdxPruningRequestMsg(MsgHandlerParam*) { return CUrError::Success(); }

bool IdxTeamsApp::isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                                 const std::string&) {
  return isJobCommittedInCache(jobId, dbGroup);
}

CUrError IdxTeamsApp::PlayActionLog(const std::string& path, long long serialId,
                                    unsigned int& counter, unsigned long jobId,
                                    unsigned int reconTaskId, Indexing::StreamInfo* stream) {
  return PlayLogNamingCollection(*this, path, serialId, counter, jobId, reconTaskId, stream,
                                 m_logger, FXCODELOC);
}

CUrError IdxTeamsApp::CommitJob(const std::string& jobIdentifier, Indexing::StreamInfo* stream,
                                unsigned int reconTaskId, bool failed) {
  // Logged ahead of the check below, so a call that only takes over another work item's outcome
  // also leaves this line.
  EV_LOG(m_logger, -1, "CommitJob called");
  const JobEndCall call(*this);
  // Without this early return the file-system job end and the statistics request would run again
  // for a job whose end another work item has run.
  if (!call.Runs()) return call.OtherEndsAnswer();
  CUrError err = IdxLuceneFSApp::CommitJob(jobIdentifier, stream, reconTaskId, failed);
  if (err.IsError()) return FXPUSH(err);
  // Reached only after the job end succeeded. A reconstruction returns the same success but sends
  // no request.
  if (!isReconstruction(reconTaskId)) {
    SubmitPopulateIdxStatsReq();  // a notice: its failure is logged and changes nothing
  }
  return err;
}

CUrError IdxTeamsApp::CommitJob() { return CommitJobIntoDbProps(*this, FXCODELOC); }

CUrError IdxTeamsApp::CleanupLogs(Indexing::StreamInfo* stream) {
  return CacheJobThenCleanupLogs(*this, stream, FXCODELOC);
}

CUrError IdxTeamsApp::ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq*) {
  return CUrError::Success();
}

// The reply handler gets no call and the converter is left as the caller passed it, so a caller
// must not expect either to be set up on success.
CUrError IdxTeamsApp::Browse(databrowse::BrowseRequest&, BrowseResponseHandler*,
                             std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return CUrError::Success();
}

CUrError IdxTeamsApp::Restore(databrowse::BrowseRequest&, BrowseResponseHandler*,
                              RestoreResultProcessor&) {
  return CUrError::Success();
}

// The request is not looked at, so even one that asks for a restore is reported as a browse.
BROWSE_REQ_OPTYPE IdxTeamsApp::GetBrowseReqOpType(databrowse::BrowseRequest&) {
  return BROWSE_OP_BROWSE;
}

char IdxTeamsApp::GetDelimiter() { return '/'; }

bool IdxTeamsApp::GetIsCaseSensitive() { return false; }

int IdxTeamsApp::GetCollectType() { return kTeamsCollectType; }

CUrError IdxTeamsApp::SubmitPopulateIdxStatsReq() {
  return SubmitOffice365IdxStats(*this, kTeamsStats, m_logger, FXCODELOC);
}

}  // namespace I2
