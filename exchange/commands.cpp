// The commands of an Exchange action log, one at a time: every command
// gets the backup set's identity and the job's valid archive offsets
// (loaded once per job under the job lock); items are corrected (Exchange
// Online, when switched on), prepared for routing, validated and then
// indexed or counted as skipped; live-update commands go to the
// live-update batch.
//
// INDEXSERVER_LUCENE_CORRECT_INCORRECT_LNKS (absent: 0) switches the
// Exchange Online correction on; it is read once per process (again while
// negative).

#include <atomic>
#include <utility>

#include "core/setting_reader.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/item_fields.h"
#include "exchange/msg_validations.h"
#include "exchange/repair/idx_ex_live_update_playback_handler.h"
#include "exchange/repair/idx_exchange_online_correction.h"
#include "platform/base/config_keys.h"
#include "platform/base/kw_locks.h"
#include "platform/base/ur_string.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/services/archive_manager.h"

namespace I2 {

namespace {

using IdxMetadata::AddressInfo;
using IdxMetadata::ExchangeProperties;

// The correction's verdict on a document that is not to be indexed.
constexpr int kDocumentSkipped = 8001;

const char* TrueFalse(int value) { return value != 0 ? "TRUE" : "FALSE"; }

// The sub-object of a command; an empty one when the command carries none
// (an empty item has no file-system item and is left alone).
template <typename Message>
Message* PartOf(Indexing::IdxCommand& command, uint32_t id) {
  return dynamic_cast<Message*>(&command.GetMessage(id));
}

std::string CommandText(const Indexing::IdxCommand& command) {
  std::string text;
  command.serialize(text);
  return text;
}

}  // namespace

BackupJobInfo* IdxExchangeApp::backupJobInfo() const {
  return dynamic_cast<BackupJobInfo*>(GetJobInfoObject());
}

CUrError IdxExchangeApp::PlayCommand(databrowse::DatabaseInfo& database,
                                     Indexing::IdxCommand* command,
                                     unsigned long long& itemCount) {
  BackupJobInfo* job = backupJobInfo();
  if (job == nullptr || command == nullptr) {
    return FXERR(22, "A command is played only with its command and the job's backup information");
  }
  // Filled once per log: the identity of a backup set does not change.
  CUrError err = CUrError::Success();
  if (!m_jobState.KnownIdentity(job)) {
    const std::string appGuid = job->GetAppGUID();
    const std::string backupSetGuid = job->GetDbName();
    err = populateAppInfo(backupSetGuid, appGuid);
    if (err.IsError()) {
      EV_LOG(m_logger, -1,
             "Failed to populate AppInfo for backupsetGUID[%s] for appGUID[%s] with error[%s]",
             backupSetGuid.c_str(), appGuid.c_str(), err.AsString().c_str());
      return err;
    }
    m_jobState.KeepIdentity(job);
  }

  const int32_t type = command->GetInt32(Indexing::IdxCommand::kType);
  if (type == Indexing::IDX_CMD_ADD_ITEM || type == Indexing::IDX_CMD_DELETE_ITEM) {
    auto* item = PartOf<Indexing::IdxItem>(*command, Indexing::IdxCommand::kItem);
    if (isUserMbx()) {
      err = validateAndPerformAutoCorrectDocs(item);
      if (FXErrorUtil::GetErrNo(err) == kDocumentSkipped) {
        EV_LOG(m_logger, -1, "Document skipped with error: %s, doc: %s", err.AsString().c_str(),
               CommandText(*command).c_str());
        return CUrError::Success();
      }
      if (err.IsError()) return err;
    }
    err = initializeSolrEngine(item);
    if (err.IsError()) return FXPUSH(err);
  }
  err = fetchAndPopulateAFOF(job->GetJobId());
  if (err.IsError()) return FXPUSH(err);
  return dispatchCommand(database, *command, itemCount);
}

CUrError IdxExchangeApp::dispatchCommand(databrowse::DatabaseInfo& database,
                                         Indexing::IdxCommand& command,
                                         unsigned long long& itemCount) {
  const int32_t type = command.GetInt32(Indexing::IdxCommand::kType);
  switch (type) {
    case Indexing::IDX_CMD_ADD_ITEM:
      return AddItem(PartOf<Indexing::IdxItem>(command, Indexing::IdxCommand::kItem), itemCount);
    case Indexing::IDX_CMD_DELETE_ITEM:
      return DeleteItem(database.GetString(databrowse::DatabaseInfo::kView),
                        database.GetString(databrowse::DatabaseInfo::kPart),
                        PartOf<Indexing::IdxItem>(command, Indexing::IdxCommand::kItem));
    case Indexing::IDX_CMD_VALID_OFFSET:
    case Indexing::IDX_CMD_VALID_OFFSET_ALWAYS:
      ++itemCount;
      return HandleAFileInfo(
          PartOf<Indexing::IdxAfileInfo>(command, Indexing::IdxCommand::kAfileInfo),
          static_cast<Indexing::IdxCmdType>(type));
    case Indexing::IDX_CMD_LIVE_UPDATE:
      return playLiveUpdateCommand(
          PartOf<App::KWCentralIndexItem>(command, Indexing::IdxCommand::kIndexItem));
    default: {
      const CUrString text =
          CUrString::Format("Unknown type of item to play [{1}]", std::to_string(type));
      EV_LOG(m_logger, -1, "%s", text.c_str());
      return CUrError::Success();
    }
  }
}

CUrError IdxExchangeApp::playLiveUpdateCommand(App::KWCentralIndexItem* item) {
  if (item == nullptr) {
    return FXERR(22, "No live-update item for mailbox [%s]", m_streamId.c_str());
  }
  // The batch reads only these two of the identity.
  AppInfo app;
  app.subclient.id = m_appInfo.subclient.id;
  app.client.id = m_appInfo.client.id;
  const RecoveryPoint& recoveryPoint = recoveryPointOfJob();
  std::list<KwEntities::GenericEntity> entities = recoveryPoint.entities;
  if (m_liveUpdateBatch.isToFlushDocuments(item)) {
    // The web server writes the batch into the index the documents go to:
    // those the log took before it, a batch still on the wire included,
    // are there first.
    CUrError err = m_solrEngineInfo.flushDocuments("Live-update batch.");
    if (err.IsError()) return FXPUSH(err);
  }
  // The command is done with its item: the batch takes it over, uncopied
  // (values the item keeps in its command's memory are copied out). An
  // item the batch refuses stays here.
  bool refused = false;
  CUrError err = m_liveUpdateBatch.playLiveUpdateCmd(std::move(*item), m_streamId,
                                                     recoveryPoint.id, app,
                                                     isSolrCloudOrMultiNode(), entities, &refused);
  if (err.IsError() && refused) return refuseItem(LiveUpdateItemName(*item), err);
  return err;
}

const RecoveryPoint& IdxExchangeApp::recoveryPointOfJob() {
  IndexingJobInfo* job = GetJobInfoObject();
  const RecoveryPoint* known = m_jobState.KnownRecoveryPoint(job);
  if (known != nullptr) return *known;
  RecoveryPoint point;
  if (job != nullptr) {
    IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
    point.id = db->getRecoveryPointId(job->GetDbGroup(), job->GetDbName());
    point.entities = db->getEntityList(job->GetDbGroup(), job->GetDbName());
  }
  return m_jobState.KeepRecoveryPoint(job, std::move(point));
}

CUrError IdxExchangeApp::AddItem(Indexing::IdxItem* item, unsigned long long& itemCount) {
  if (item == nullptr || ExchangeItem::FsItem(item) == nullptr) return CUrError::Success();
  bool valid = true;
  const RecoveryPoint& recoveryPoint = recoveryPointOfJob();
  CUrError err = MessageValidation::processMsgValidations(getMailboxType(), backupJobInfo(), item,
                                                          valid, recoveryPoint.id,
                                                          recoveryPoint.entities);
  if (err.IsError()) {
    EV_LOG(m_logger, -1, "processMsgValidations failed.");
    return FXPUSH(err);
  }
  if (valid) return pushToSolr(item);
  ++itemCount;
  err = recordSkippedMailboxOwner(item);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// A mailbox item that is not indexed still names its owner, which later
// items of the mailbox need.
CUrError IdxExchangeApp::recordSkippedMailboxOwner(Indexing::IdxItem* item) {
  if (!isMailbox(item)) return CUrError::Success();
  const LxMessageBase* owner = ExchangeItem::Child(ExchangeItem::ExchangeProperties(item),
                                                   ExchangeProperties::kOwnerAddress);
  if (owner == nullptr) return CUrError::Success();
  std::string mailboxGUID;
  std::string folder;
  CUrError err = getMailboxGUID(item, mailboxGUID, folder);
  if (err.IsError()) return refuseItem(ExchangeItem::Name(item), err);
  Triplet triplet(ExchangeItem::Text(owner, AddressInfo::kDisplayNames),
                  ExchangeItem::Text(owner, AddressInfo::kSmtpAddresses), mailboxGUID);
  err = addToTripletMap(mailboxGUID, triplet);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxExchangeApp::initializeSolrEngine(Indexing::IdxItem*) {
  const SolrType type = getJobSolrType();
  m_solrEngineInfo.setBackupSetType(getMailboxType());
  m_solrEngineInfo.setCollectionName(getCollectionName());
  m_solrEngineInfo.setSolrType(type);
  m_fieldMapping = IdxExchangeFieldMapping::Instance(type);
  return CUrError::Success();
}

// ---- Exchange Online correction -----------------------------------------------

bool IdxExchangeApp::isAutoCorrectDocsEnabled() {
  static std::atomic<int> autoCorrectDocuments(-1);
  const bool unread = autoCorrectDocuments.load() < 0;
  const int value = ReadSettingWhileNegative(autoCorrectDocuments,
                                             CONFIGID_INDEXSERVER_LUCENE_CORRECT_INCORRECT_LNKS, 0);
  if (unread) EV_LOG(m_logger, 0, "autoCorrectDocuments:[%s]", TrueFalse(value));
  return value != 0;
}

CUrError IdxExchangeApp::validateAndPerformAutoCorrectDocs(Indexing::IdxItem* item) {
  if (!isAutoCorrectDocsEnabled()) return CUrError::Success();
  IdxExchangeOnlineCorrection correction;
  std::string streamId = m_streamId;
  return correction.autoCorrectDocumentForExchangeOnline(item, currentJobId(), streamId);
}

CUrError IdxExchangeApp::performAutoCorrectDocsNotify(unsigned long jobId) {
  if (!isAutoCorrectDocsEnabled()) return CUrError::Success();
  IdxExchangeOnlineCorrection correction;
  correction.autoCorrectDocumentNotifyDone(jobId);  // the job is committed whatever it says
  return CUrError::Success();
}

// ---- Valid archive offsets ----------------------------------------------------

CUrError IdxExchangeApp::fetchAndPopulateAFOF(unsigned long jobId) {
  BackupJobInfo* job = backupJobInfo();
  if (job == nullptr) return FXERR(22, "No backup job information for job [%lu]", jobId);
  // Loaded offsets are never changed again, and the flag is set only once
  // they are all recorded: once it is seen set, the job's streams check
  // them without meeting on the job lock.
  if (job->isAFOFMapInitialized()) return CUrError::Success();
  // One stream of the job loads the offsets; the others wait here and then
  // find them loaded. The object keeps the job's lock, so taking it costs
  // no name and no entry of its own.
  ScopedMDLock lock(m_jobState.JobLock(jobId));
  if (!lock.held()) {
    EV_LOG(m_logger, -1, "Could not take the job lock [%s]", m_jobState.JobLock(jobId).name().c_str());
    return FXERR(1001, "Could not take the job lock of job [%lu]", jobId);
  }
  if (job->isAFOFMapInitialized()) return CUrError::Success();

  GetChunkListByJobInput_t input;
  input.jobList.push_back({jobId, job->GetPlexaId()});
  input.words[0] = 0;
  input.words[1] = 0;
  input.words[4] = 1;
  GetChunkListByJobOutput_t output;
  const int code = ArMgrClientAPI().getChunkListByJob(&input, &output);
  if (code != 0) {
    EV_LOG(m_logger, -1, "getChunkListByJob failed with error[%d]", code);
    return FXERR(1001, "getChunkListByJob failed with error[%d]", code);
  }
  for (const GetChunkListByJobEl_t& chunk : output.chunks) {
    EV_LOG(m_logger, 5,
           "ArchFileId[%d], chunkNumber[%lld], copyId[%d], physicalOffset[%lld], "
           "physicalSize[%lld])",
           static_cast<int>(chunk.afileId), static_cast<long long>(chunk.chunkNumber),
           static_cast<int>(chunk.copyId), static_cast<long long>(chunk.physicalOffset),
           static_cast<long long>(chunk.physicalSize));
    // A chunk's data is valid up to its end.
    job->AddValidOffsetForAfile(chunk.afileId, chunk.physicalOffset + chunk.physicalSize);
  }
  job->setAFOFMapInitialize(true);
  job->logValidAFOF();
  return CUrError::Success();
}

bool IdxExchangeApp::skipAFOFValidation() {
  // No preset: an absent key stays -1, counts as on and is read again.
  static std::atomic<int> skip(-1);
  const bool unread = skip.load() < 0;
  const int value = ReadSettingWhileNegative(skip, CONFIGID_INDEXSERVER_LUCENE_SKIP_AFOF_VALIDATION);
  if (unread) EV_LOG(m_logger, 2, "skipAFOFValidation:[%s]", TrueFalse(value));
  return value != 0;
}

bool IdxExchangeApp::isAFOFsetValid(Indexing::IdxItem* item, unsigned long& validOffset) {
  if (skipAFOFValidation()) return true;
  BackupJobInfo* job = backupJobInfo();
  if (job == nullptr) return false;
  const LxMessageBase* fsItem = ExchangeItem::FsItem(item);
  uint64_t offset = 0;
  const bool valid = job->isAFOFsetValid(
      static_cast<uint32_t>(ExchangeItem::Integer(fsItem, Indexing::FSItem::kAfileId)),
      static_cast<uint64_t>(ExchangeItem::Integer(fsItem, Indexing::FSItem::kAfileOffset)), offset);
  validOffset = offset;
  return valid;
}

}  // namespace I2
