/*
 * Supplies the SharePoint answers to the hooks of the file-system application. At job end the
 * four-argument CommitJob runs the file-system job end and then may request index statistics;
 * CleanupLogs enters the job in the committed-jobs cache that isJobCommitted reads. For a browse
 * request, GetBrowseReqOpType settles the operation first, and that number then selects the search
 * preparer. The object also forms the Solr address of a collection from two name parts, refusing
 * parts that are not plain names.
 */
#include "agents/idx_sharepoint_app.h"

#include "agents/agent_job_steps.h"
#include "agents/agent_preparer_steps.h"
#include "agents/kw_search_request_preparers_sharepoint.h"
#include "agents/office365_idx_stats.h"
#include "core/browse_request_fields.h"
#include "core/job_end_call.h"
#include "core/job_lock.h"
#include "fs/central_index_requests.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/http/url_encode.h"
#include "platform/runtime/job_info_backup.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {

namespace {

constexpr int kSharePointCollectType = 5;
constexpr int64_t kSharePointCoreType = 4;

// The empty text is let through before the name check, because a collection may lack one of its
// two name parts; any other text must pass as a single URL name component.
bool IsCollectionNamePart(const std::string& text) {
  return text.empty() || Utils::IsUrlNameComponent(text);
}

const Office365IdxStats kSharePointStats{78, Indexing::PopulateIdxStatsReq::kSharePointStats,
                                         {0}, "Failed to get application ID. Error [%s]"};

}  // namespace

IdxSharePointApp::IdxSharePointApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {
  m_deferredPlayback = true;
  m_browseBypass = true;
}

IdxSharePointApp::~IdxSharePointApp() = default;

bool IdxSharePointApp::isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                                      const std::string&) {
  return isJobCommittedInCache(jobId, dbGroup);
}

// The failed flag is only passed on to the file-system job end; whether statistics follow depends
// on that call's result and on sendStats.
CUrError IdxSharePointApp::CommitJob(const std::string& jobIdentifier,
                                     Indexing::StreamInfo* stream, unsigned int reconTaskId,
                                     bool failed) {
  // Must come before any other step: it finds out whether this call is the one that runs the job's
  // end. It stays in scope until the return, so it also spans the statistics request.
  const JobEndCall call(*this);
  if (!call.Runs()) return call.OtherEndsAnswer();
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
  // Decided before the file-system job end runs, so it rests on the job information as it stood on
  // entry. The cast gives null when there is no job information or it is of another type, and then
  // no statistics are requested.
  const bool sendStats = jobInfo != nullptr && !jobInfo->ShouldSkipJobEndProcessing();
  CUrError err = IdxLuceneFSApp::CommitJob(jobIdentifier, stream, reconTaskId, failed);
  if (err.IsError()) return FXPUSH(err);
  if (sendStats) SubmitPopulateIdxStatsReq();  // a notice: its failure is logged and changes nothing
  return err;
}

CUrError IdxSharePointApp::CommitJob() { return CommitJobIntoDbProps(*this, FXCODELOC); }

CUrError IdxSharePointApp::CleanupLogs(Indexing::StreamInfo* stream) {
  return CacheJobThenCleanupLogs(*this, stream, FXCODELOC);
}

CUrError IdxSharePointApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

bool IdxSharePointApp::ShouldCleanupLogsAfterPlayback() { return true; }

std::unique_ptr<KwSearchRequestPreparer>
IdxSharePointApp::GetKwSearchRequestPreparerForBrowseFolderSize() {
  return nullptr;
}

std::unique_ptr<KwSearchRequestPreparer>
IdxSharePointApp::GetKwSearchRequestPreparerForBrowseSizeDistribution() {
  return nullptr;
}

std::unique_ptr<KwSearchRequestPreparer> IdxSharePointApp::GetKwSearchRequestPreparer(
    BROWSE_REQ_OPTYPE opType) {
  // Works on the plain number. Restore (3) has its own preparer, 13 shares the one of view all
  // versions, and a number without a case, such as 1 or 7, gets the find preparer.
  switch (static_cast<uint32_t>(opType)) {
    case 0:
    case 2: return MakeAgentPreparer<KwSearchRequestPreparerForSharePointBrowse>(*this);
    case 3: return MakeAgentPreparer<KwSearchRequestPreparerForSharePointRestore>(*this);
    case 4:
    case 13: return MakeAgentPreparer<KwSearchRequestPreparerForSharePointViewAllVersions>(*this);
    default: return MakeAgentPreparer<KwSearchRequestPreparerForSharePointFind>(*this);
  }
}

void IdxSharePointApp::SetCoreTypeForAFileInfoCommand(App::KWCentralIndexItemReq& req) {
  CentralIndex::Options(req).SetInt64(App::KWCentralIndexOptions::kCoreType, kSharePointCoreType);
}

// Names that could change what the URL addresses form none.
std::string IdxSharePointApp::FormSolrSeverURL(const std::string& host, const unsigned long& port,
                                               const std::string& first,
                                               const std::string& second) {
  // Checked before anything is joined, since both parts go into the URL path as they are, without
  // encoding. A caller has to test for the empty result before using it as an address.
  if (!IsCollectionNamePart(first) || !IsCollectionNamePart(second)) {
    EV_LOG(m_logger, -1, "Invalid collection name [%s_%s]: no Solr URL formed", first.c_str(),
           second.c_str());
    return std::string();
  }
  // Both underscores are written even around an empty part: "12" and "ab" end the URL in
  // sharepointindex_12_ab, two empty parts in sharepointindex__.
  return "http://" + host + ":" + std::to_string(port) + "/solr/sharepointindex_" + first + "_" +
         second;
}

BROWSE_REQ_OPTYPE IdxSharePointApp::GetBrowseReqOpType(databrowse::BrowseRequest& request) {
  // The flag is tested before the file-system rule, so that rule cannot turn a flagged request
  // into another operation; the restore preparer is then chosen for it.
  if (BrowseRequestFields(request).restore) return BROWSE_OP_RESTORE;
  return IdxLuceneFSApp::GetBrowseReqOpType(request);
}

bool IdxSharePointApp::ShouldIncludeRunningJobs(databrowse::BrowseRequest& request) {
  const LxMessageBase* options = request.FindMessage(databrowse::BrowseRequest::kAdvOptions);
  // The null test must stay first: a request without advanced options answers false and its
  // options are never read. Any nonzero value, a negative one included, answers true.
  return options != nullptr &&
         options->GetInt64(databrowse::BrowseAdvOptions::kIncludeRunningJobs) != 0;
}

char IdxSharePointApp::GetDelimiter() { return '\\'; }

bool IdxSharePointApp::GetIsCaseSensitive() { return false; }

int IdxSharePointApp::GetCollectType() { return kSharePointCollectType; }

// m_collectionName is handed over to be filled, so it holds the collection of the database opened
// last through this object.
CUrError IdxSharePointApp::CreateDbCollectionIfNotExists(const db_params_t& params) {
  return LookUpDbCollection(*this, params, m_collectionName, FXCODELOC);
}

CUrError IdxSharePointApp::SubmitPopulateIdxStatsReq() {
  return SubmitOffice365IdxStats(*this, kSharePointStats, m_logger, FXCODELOC);
}

}  // namespace I2
