/*
 * Answers the application's operations with fixed values or hands them to the shared job helpers,
 * together with the application and the code location of the method. A job's logs go through
 * PlayActionLog, its end through CommitJob, and CleanupLogs then records it in the committed-jobs
 * cache that isJobCommitted reads. The methods that succeed without work do not touch their
 * arguments, so nothing here frees or changes what the caller passed.
 */
#include "agents/idx_azure_ad_app.h"

#include "agents/agent_job_steps.h"
#include "core/job_lock.h"

namespace I2 {

namespace {

constexpr int kAzureADCollectType = 6;

}  // namespace

IdxAzureADApp::IdxAzureADApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_3) {
  // The member is inherited, so it cannot stand in the initializer list; it is set once the base
  // constructor has finished.
  m_deferredPlayback = true;
}

IdxAzureADApp::~IdxAzureADApp() = default;

CUrError IdxAzureADApp::ProcessIdxPruningRequestMsg(MsgHandlerParam*) {
  return CUrError::Success();
}

// The check follows the cache, so its answer for a job changes when the job is recorded there, not
// when CommitJob returns.
bool IdxAzureADApp::isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                                   const std::string&) {
  return isJobCommittedInCache(jobId, dbGroup);
}

CUrError IdxAzureADApp::PlayActionLog(const std::string& path, long long serialId,
                                      unsigned int& counter, unsigned long jobId,
                                      unsigned int reconTaskId, Indexing::StreamInfo* stream) {
  return PlayLogNamingCollection(*this, path, serialId, counter, jobId, reconTaskId, stream,
                                 m_logger, FXCODELOC);
}

CUrError IdxAzureADApp::CommitJob() { return CommitJobIntoDbProps(*this, FXCODELOC); }

CUrError IdxAzureADApp::CleanupLogs(Indexing::StreamInfo* stream) {
  return CacheJobThenCleanupLogs(*this, stream, FXCODELOC);
}

CUrError IdxAzureADApp::ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq*) {
  return CUrError::Success();
}

CUrError IdxAzureADApp::Browse(databrowse::BrowseRequest&, BrowseResponseHandler*,
                               std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return CUrError::Success();
}

CUrError IdxAzureADApp::Restore(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                RestoreResultProcessor&) {
  return CUrError::Success();
}

BROWSE_REQ_OPTYPE IdxAzureADApp::GetBrowseReqOpType(databrowse::BrowseRequest&) {
  return BROWSE_OP_BROWSE;
}

char IdxAzureADApp::GetDelimiter() { return '/'; }

bool IdxAzureADApp::GetIsCaseSensitive() { return false; }

int IdxAzureADApp::GetCollectType() { return kAzureADCollectType; }

}  // namespace I2
