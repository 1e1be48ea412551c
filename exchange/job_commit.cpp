// The end of an Exchange job on the index side: the hard commit of what the
// job wrote, the follow-up work of its operation type, the job end of the
// core, and the requests that follow a successful job.

#include <list>
#include <string>

#include "core/job_end_call.h"
#include "core/job_lock.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"
#include "exchange/retention/idx_exchange_admin_ops.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;

// The application GUID of the job, where the job information knows it.
std::string JobAppGuid(IndexingJobInfo* jobInfo) {
  auto* backupJob = dynamic_cast<BackupJobInfo*>(jobInfo);
  return backupJob != nullptr ? backupJob->GetAppGUID() : std::string();
}

void AddPSTMailbox(const MailboxInfo& mailbox, App::MigratePSTMbxInfo& report) {
  LxMessageBase& entry = report.AddToList(App::MigratePSTMbxInfo::kMailboxes);
  entry.SetString(App::PSTMbxInfo::kOwnerText, mailbox.mailboxGUID);
  entry.SetString(App::PSTMbxInfo::kDisplayName, mailbox.displayName);
  entry.SetString(App::PSTMbxInfo::kSmtpAddress, mailbox.smtpAddress);
}

}  // namespace

// ---- Job end -------------------------------------------------------------------

CUrError IdxExchangeApp::CommitJob(const std::string& jobIdentifier, StreamInfo* stream,
                                   unsigned int reconTaskId, bool failed) {
  // Another item's end answers for this call: no hard commit, no report and
  // no notice of its own.
  const JobEndCall call(*this);
  if (!call.Runs()) return call.OtherEndsAnswer();
  IndexingJobInfo* jobInfo = GetJobInfoObject();
  if (jobInfo == nullptr || stream == nullptr) {
    return FXERR(22, "Job end of [%s] needs the job's information and stream",
                 jobIdentifier.c_str());
  }
  auto* backupJob = dynamic_cast<BackupJobInfo*>(jobInfo);
  if (!failed && backupJob != nullptr && backupJob->GetRefusedItemCount() != 0) {
    EV_LOG(m_logger, -1, "Job [%s] ends failed: [%zu] of its documents were refused: %s",
           jobIdentifier.c_str(), backupJob->GetRefusedItemCount(),
           backupJob->DescribeRefusedItems().c_str());
    failed = true;
  }
  // Whatever fails here, the job ends: its end is reported as failed and
  // its information released, its logs kept, so that a replay of its logs
  // starts afresh instead of finding the job failed for good.
  CUrError ending = fillIdentityForCommit(stream->GetString(StreamInfo::kDbGroup),
                                          stream->GetString(StreamInfo::kAppGuid));
  if (!ending.IsError()) ending = commitJobData(jobIdentifier, reconTaskId, failed);
  if (ending.IsError() && failed) {
    EV_LOG(m_logger, -1, "Hard commit of failed job [%s] failed with error [%s]",
           jobIdentifier.c_str(), ending.AsString().c_str());
  } else if (ending.IsError()) {
    EV_LOG(m_logger, -1, "Job end of [%s] failed with error [%s]; the job ends failed",
           jobIdentifier.c_str(), ending.AsString().c_str());
    jobInfo->SetError(ending);
    failed = true;
  }

  // The base commit releases the job information.
  const std::string appGuid = JobAppGuid(jobInfo);
  const unsigned long jobId = jobInfo->GetJobId();
  // Its answer says how the job ended: a job that ended failed (already
  // reported so) gets nothing that only a successful job gets.
  CUrError err = IdxLuceneApp::CommitJob(jobIdentifier, stream, reconTaskId, failed);
  if (err.IsError()) return FXPUSH(err);
  if (!failed) {
    // Neither changes the job end, which is reported by now.
    performAutoCorrectDocsNotify(jobId);
    onPlayBackSuccess(isReconstruction(reconTaskId), appGuid, static_cast<long long>(jobId));
  }
  return CUrError::Success();
}

CUrError IdxExchangeApp::commitJobData(const std::string& jobIdentifier, unsigned int reconTaskId,
                                       bool failed) {
  IndexingJobInfo* jobInfo = GetJobInfoObject();
  if (failed) return SubmitCommitChunk(jobInfo);
  // A reconstruction writes nothing new, except into a PST-ingestion job.
  const bool skipHardCommit =
      m_deferredPlayback && isReconstruction(reconTaskId) && !isPSTIngestionJob();
  if (!skipHardCommit) {
    CUrError err = SubmitCommitChunk(jobInfo);
    if (err.IsError()) return err;
  }
  if (isImportJob()) return runImportJobFollowUp(jobIdentifier, reconTaskId);
  if (isPSTIngestionJob()) return runPSTIngestionFollowUp();
  return CUrError::Success();
}

CUrError IdxExchangeApp::runImportJobFollowUp(const std::string& /*jobIdentifier*/,
                                              unsigned int reconTaskId) {
  IndexingJobInfo* jobInfo = GetJobInfoObject();
  if (isReconstruction(reconTaskId)) {
    // The reconstruction's only hard commit: the reparation must not run
    // on an index that did not take the job's documents.
    CUrError err = SubmitCommitChunk(jobInfo);
    if (err.IsError()) return err;
  }
  CUrError err = populatePSTMbxInfo();
  if (err.IsError()) return err;

  SolrInfo solr(GetSolrEngine(true), getSolrType(), getCollectionName());
  err = IdxGUIDReparationWrapper::Instance()->reparation(jobInfo->GetJobId(), solr);
  // The job's information is released by its job end, which follows and
  // ends the job failed: released here as well, a replay's fresh
  // information under the same identifier could be taken in its place.
  if (err.IsError()) EV_LOG(m_logger, -1, "Import job correction failed.");
  return err;
}

CUrError IdxExchangeApp::runPSTIngestionFollowUp() {
  IndexingJobInfo* jobInfo = GetJobInfoObject();
  const std::string appGuid = JobAppGuid(jobInfo);
  AppInfo app;
  // Sent with id 0, the request would correct no subclient of this job.
  CUrError err = GetAppIdForAppGuid(appGuid, app);
  if (!err.IsError()) {
    err = IdxExchangeAdminOps::submitDuplicateFolderCorrectionReq(
        static_cast<long long>(jobInfo->GetJobId()), app.client.id, app.subclient.id);
  }
  if (err.IsError()) EV_LOG(m_logger, -1, "PST Ingestion job correction failed.");
  return err;
}

CUrError IdxExchangeApp::fillIdentityForCommit(const std::string& backupSetGuid,
                                               const std::string& appGuid) {
  // An object made for the commit alone never played the job: without its
  // backup-set type the job's cores would go uncommitted.
  if (!m_appInfo.backupSet.guid.empty() || m_appInfo.backupSetType != 0) {
    return CUrError::Success();
  }
  CUrError err = appGuid.empty() ? populateAppInfo(backupSetGuid)
                                 : populateAppInfo(backupSetGuid, appGuid);
  if (err.IsError()) {
    EV_LOG(m_logger, -1,
           "Failed to populate AppInfo for backupsetGUID[%s] for appGUID[%s] with error[%s]",
           backupSetGuid.c_str(), appGuid.c_str(), err.AsString().c_str());
  }
  return err;
}

// ---- Hard commits --------------------------------------------------------------

CUrError IdxExchangeApp::SubmitCommitChunk(int backupSetType, unsigned long jobId,
                                           const std::string& dbGroup, const std::string& dbName) {
  const db_params_t params(dbGroup, dbName);
  const SolrType solrType = isSolrCloudOrMultiNode(params);
  CUrError err = InitializeSolrEngine(params, true);
  if (err.IsError()) return FXPUSH(err);

  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  if (backupSetType == App::EXCHANGE_USER_MAILBOX && solrType == SOLR_STANDALONE) {
    m_solrEngineInfo.setCoreIdBitMap(dbManager->getCoreIdBitMap(jobId, dbGroup, dbName));
  }
  m_solrEngineInfo.setBackupSetType(static_cast<App::ExchangeMonosweepBackupsetType>(backupSetType));
  m_solrEngineInfo.setSolrType(solrType);
  m_solrEngineInfo.setCollectionName(m_collectionName);
  err = m_solrEngineInfo.submitCommitRequest();
  if (err.IsError()) return FXPUSH(err);  // the bitmap stays for the next attempt
  err = dbManager->resetCoreIdBitMap(jobId, dbGroup, dbName);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxExchangeApp::SubmitCommitChunk(IndexingJobInfo* jobInfo) {
  if (jobInfo == nullptr) return FXERR(22, "No job information to commit");
  return SubmitCommitChunk(static_cast<int>(m_appInfo.backupSetType), jobInfo->GetJobId(),
                           jobInfo->GetDbGroup(), jobInfo->GetDbName());
}

CUrError IdxExchangeApp::SubmitCommitChunk(std::string backupSetGuid, IndexingJobInfo* jobInfo) {
  if (jobInfo == nullptr) return FXERR(22, "No job information to commit");
  CUrError err = fillIdentityForCommit(backupSetGuid, JobAppGuid(jobInfo));
  if (err.IsError()) return FXPUSH(err);
  return SubmitCommitChunk(jobInfo);
}

CUrError IdxExchangeApp::SubmitCommitChunk(std::string appGuid, unsigned long jobId,
                                           const db_params_t& params) {
  CUrError err = populateAppInfo(params.dbName, appGuid);
  if (err.IsError()) {
    EV_LOG(m_logger, -1,
           "Failed to populate AppInfo for backupsetGUID[%s] for appGUID[%s] with error[%s]",
           params.dbName.c_str(), appGuid.c_str(), err.AsString().c_str());
    return err;
  }
  return SubmitCommitChunk(static_cast<int>(m_appInfo.backupSetType), jobId, params.dbGroup,
                           params.dbName);
}

CUrError IdxExchangeApp::SubmitCommitChunk(PlayBackReq* request) {
  if (request == nullptr) return FXERR(22, "No chunk commit request");
  auto* stream = dynamic_cast<StreamInfo*>(&request->GetMessage(PlayBackReq::kStreamInfo));
  if (stream == nullptr) return FXERR(22, "Chunk commit request without stream information");
  const db_params_t params(stream->GetString(StreamInfo::kDbGroup),
                           stream->GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName));
  CUrError err = SubmitCommitChunk(stream->GetString(StreamInfo::kAppGuid),
                                   stream->GetUInt64(StreamInfo::kJobId), params);
  // A recovery point is done only once its documents are durable.
  if (err.IsError()) return FXPUSH(err);
  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  if (dbManager->getRecoveryPointId(params.dbGroup, params.dbName) == 0) return err;
  return dbManager->submitRecoveryPointStatus(params.dbGroup, params.dbName, true);
}

// ---- Committed-job bookkeeping --------------------------------------------------

bool IdxExchangeApp::isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                                    const std::string& /*dbName*/) {
  return isJobCommittedInCache(jobId, dbGroup);
}

CUrError IdxExchangeApp::CleanupLogs(StreamInfo* stream) {
  return CacheJobThenCleanupLogs(*this, stream, FXCODELOC);
}

// ---- Requests after the job ---------------------------------------------------

CUrError IdxExchangeApp::onPlayBackSuccess(bool reconstruction, std::string appGuid,
                                           long long jobId) {
  if (reconstruction) return CUrError::Success();
  AppInfo app;
  CUrError err = GetAppIdForAppGuid(appGuid, app);
  if (err.IsError()) {
    EV_LOG(m_logger, -1,
           "PopulateExchangeIdxStats request of job [%lld] skipped: appGUID[%s] not resolved, "
           "error[%s]",
           jobId, appGuid.c_str(), err.AsString().c_str());
    return err;
  }
  err = IdxExchangeAdminOps::submitPopulateIdxStatsReq(jobId, static_cast<int>(app.client.id),
                                                       static_cast<int>(app.subclient.id));
  if (err.IsError()) EV_LOG(m_logger, -1, "PopulateExchangeIdxStats request failed.");
  return err;
}

CUrError IdxExchangeApp::populatePSTMbxInfo() {
  IndexingJobInfo* jobInfo = GetJobInfoObject();
  if (jobInfo == nullptr) return FXERR(22, "No job to report the PST mailboxes of");
  std::list<MailboxInfo> mailboxes;
  CUrError err = IdxGUIDReparationWrapper::Instance()->getPSTMbxInfo(jobInfo->GetJobId(), mailboxes);
  if (err.IsError()) return FXPUSH(err);
  if (mailboxes.empty()) return CUrError::Success();

  unsigned long appId = 0;
  // A report for application 0 would file the mailboxes under no subclient.
  err = GetAppIdForAppGuid(JobAppGuid(jobInfo), appId);
  if (err.IsError()) return FXPUSH(err);
  App::MigratePSTMbxInfo report;
  report.SetInt64(App::MigratePSTMbxInfo::kFlag, 1);
  report.SetInt64(App::MigratePSTMbxInfo::kAppId, static_cast<int32_t>(appId));
  report.SetInt64(App::MigratePSTMbxInfo::kJobId, static_cast<int64_t>(jobInfo->GetJobId()));
  for (const MailboxInfo& mailbox : mailboxes) AddPSTMailbox(mailbox, report);
  App::GenericResp reply;
  err = Utils::ZentraCallHelper::Instance(false)->SubmitRequest(report, reply);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxExchangeApp::getCoreId(Indexing::IdxItem* item, int& coreId) {
  std::string mailboxGUID;
  std::string folder;
  CUrError err = getMailboxGUID(item, mailboxGUID, folder);
  if (err.IsError()) return err;
  SolrEngineInfo::getCoreId(mailboxGUID, coreId);
  EV_LOG(m_logger, 7, "CoreID[%d] for MailboxGUID[%s]", coreId, mailboxGUID.c_str());
  return CUrError::Success();
}

}  // namespace I2
