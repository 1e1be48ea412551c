/*
 * Supplies the OneDrive answers to the hooks of the file-system application, mostly by handing the
 * object itself to shared agent helpers. Opening a database fills m_collectionName; playing a log
 * then runs the file-system playback and may ask for index statistics. CleanupLogs enters a
 * committed job in the committed-jobs cache, which isJobCommitted reads later. On the browse side
 * the object picks a search preparer by operation number and leaves out version filters and folder
 * measuring.
 */
#include "agents/idx_onedrive_app.h"

#include "agents/agent_job_steps.h"
#include "agents/agent_preparer_steps.h"
#include "agents/kw_search_request_preparers_onedrive.h"
#include "agents/office365_idx_stats.h"
#include "core/job_lock.h"
#include "platform/messages/indexing.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {

namespace {

constexpr int kOneDriveCollectType = 7;

// Constant input of every statistics request sent here: the application type, the message field
// the OneDrive entries go into, and the list of kinds, which holds kind 0 alone.
const Office365IdxStats kOneDriveStats{200118, Indexing::PopulateIdxStatsReq::kOneDriveStats,
                                       {0}};

}  // namespace

IdxOneDriveApp::IdxOneDriveApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {
  m_deferredPlayback = true;
  m_browseBypass = true;
}

IdxOneDriveApp::~IdxOneDriveApp() = default;

bool IdxOneDriveApp::isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                                    const std::string&) {
  return isJobCommittedInCache(jobId, dbGroup);
}

CUrError IdxOneDriveApp::PlayActionLog(const std::string& path, long long serialId,
                                       unsigned int& counter, unsigned long jobId,
                                       unsigned int reconTaskId, Indexing::StreamInfo* stream) {
  CUrError err = PlayLogNamingCollection(*this, path, serialId, counter, jobId, reconTaskId,
                                         stream, m_logger, FXCODELOC);
  // A failed playback leaves here with its own error, so no statistics are requested for it.
  if (err.IsError()) return err;
  if (!isReconstruction(reconTaskId)) {
    SubmitPopulateIdxStatsReq();  // a notice: its failure is logged and changes nothing
  }
  return err;
}

CUrError IdxOneDriveApp::CommitJob() { return CommitJobIntoDbProps(*this, FXCODELOC); }

CUrError IdxOneDriveApp::CleanupLogs(Indexing::StreamInfo* stream) {
  return CacheJobThenCleanupLogs(*this, stream, FXCODELOC);
}

CUrError IdxOneDriveApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

bool IdxOneDriveApp::ShouldCleanupLogsAfterPlayback() { return true; }

std::unique_ptr<KwSearchRequestPreparer> IdxOneDriveApp::GetKwSearchRequestPreparer(
    BROWSE_REQ_OPTYPE opType) {
  // The switch runs on the plain number, so an operation without a case of its own still gets a
  // preparer: restore (3) falls through to the browse preparer, just as 0 and 2 do.
  switch (static_cast<uint32_t>(opType)) {
    case 1: return MakeAgentPreparer<KwSearchRequestPreparerForOneDriveFind>(*this);
    case 4: return MakeAgentPreparer<KwSearchRequestPreparerForOneDriveViewAllVersions>(*this);
    default: return MakeAgentPreparer<KwSearchRequestPreparerForOneDriveBrowse>(*this);
  }
}

std::unique_ptr<KwSearchRequestPreparer>
IdxOneDriveApp::GetKwSearchRequestPreparerForBrowseFolderSize() {
  return nullptr;
}

std::unique_ptr<KwSearchRequestPreparer>
IdxOneDriveApp::GetKwSearchRequestPreparerForBrowseSizeDistribution() {
  return nullptr;
}

char IdxOneDriveApp::GetDelimiter() { return '\\'; }

// Case counts: "\Docs" and "\docs" are two different paths in this index.
bool IdxOneDriveApp::GetIsCaseSensitive() { return true; }

int IdxOneDriveApp::GetCollectType() { return kOneDriveCollectType; }

CUrError IdxOneDriveApp::CreateDbCollectionIfNotExists(const db_params_t& params) {
  return LookUpDbCollection(*this, params, m_collectionName, FXCODELOC);
}

CUrError IdxOneDriveApp::SubmitPopulateIdxStatsReq() {
  return SubmitOffice365IdxStats(*this, kOneDriveStats, m_logger, FXCODELOC);
}

}  // namespace I2
