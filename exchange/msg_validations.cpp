/*
 * Decides whether an Exchange item is to be indexed, and repairs a bad journal recipient list on
 * the way. processMsgValidations builds three checks on its stack, links them and calls the first;
 * each check calls the next through passOn, so an item that one rejects does not reach those after
 * it. The verdict travels in the shared valid reference, apart from the returned error. Skip
 * settings sit in process-wide atomics, so what is read or latched for one item also governs later
 * items of other jobs.
 */
#include "exchange/msg_validations.h"

#include <atomic>
#include <string>

#include "core/setting_reader.h"
#include "exchange/item_fields.h"
#include "platform/base/config_keys.h"
#include "platform/files/path_utils.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {

namespace {

using IdxMetadata::ExchangeProperties;

// The migration kind of a journal item whose recipient list was dropped.
constexpr int64_t kRclstRepaired = 512;
// Used as a set by find_first_of, so one of these characters anywhere is enough: "a;b" passes, "a
// b" does not.
const char kRclstInvalidCharacters[] = "<>: ";

const char* TrueFalse(int value) { return value != 0 ? "TRUE" : "FALSE"; }

std::string ItemText(const Indexing::IdxItem* item) {
  std::string text;
  item->serialize(text);
  return text;
}

// The recipient-list check's settings. The skip value only ever moves from
// "not read" to what was read, and then possibly to 1 (the last-job latch).
std::atomic<int> skipRCLSTValidation(-1);
// 0 or less means no limit. It is filled only when the skip setting was read as 0.
std::atomic<int> lastJobIdToBeValidated(0);

}  // namespace

// ---- The chain ----------------------------------------------------------------

MessageValidation::MessageValidation(App::ExchangeMonosweepBackupsetType type,
                                     BackupJobInfo* jobInfo)
    : m_jobInfo(jobInfo), m_backupSetType(type) {}

CUrError MessageValidation::processMsgValidations(App::ExchangeMonosweepBackupsetType type,
                                                  BackupJobInfo* jobInfo,
                                                  Indexing::IdxItem* item, bool& valid,
                                                  int recoveryPointId,
                                                  std::list<KwEntities::GenericEntity> entities) {
  // Set before the argument test, so the flag is also true when error 22 is returned; callers must
  // look at the error before the flag.
  valid = true;
  if (jobInfo == nullptr || item == nullptr) {
    return FXERR(22, "No job information or item to validate");
  }
  MailboxGUIDCheck mailboxCheck(type, jobInfo, recoveryPointId, std::move(entities));
  InvalidAFOFCheck offsetCheck(type, jobInfo);
  InvalidRCLSTCheck recipientListCheck(type, jobInfo);
  // The links are plain pointers to these locals, which works because the whole chain has run
  // before the method returns.
  offsetCheck.setSuccessor(&recipientListCheck);
  mailboxCheck.setSuccessor(&offsetCheck);
  CUrError err = mailboxCheck.validate(item, valid);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

// Accepts without touching the flag and without calling the successor. A check that inherits this
// instead of overriding it would end the chain early.
CUrError MessageValidation::validate(Indexing::IdxItem*, bool&) { return CUrError::Success(); }

// At the end of the chain the flag keeps the value the last check gave it.
CUrError MessageValidation::passOn(Indexing::IdxItem* item, bool& valid) {
  return m_successor != nullptr ? m_successor->validate(item, valid) : CUrError::Success();
}

bool MessageValidation::isMessage(Indexing::IdxItem* item) {
  return ExchangeItem::ObjectKind(item) == ExchangeItem::kObjectMessage;
}

// ---- Mailbox check ------------------------------------------------------------

MailboxGUIDCheck::MailboxGUIDCheck(App::ExchangeMonosweepBackupsetType type,
                                   BackupJobInfo* jobInfo, int recoveryPointId,
                                   std::list<KwEntities::GenericEntity> entities)
    : MessageValidation(type, jobInfo),
      m_entities(std::move(entities)),
      m_recoveryPointId(recoveryPointId) {}

bool MailboxGUIDCheck::skipValidation(Indexing::IdxItem*) {
  return m_recoveryPointId == 0 || m_entities.empty();
}

// Accepts an item when the GUID taken from its path equals the GUID of one of the entities; the
// comparison is exact, so case matters.
CUrError MailboxGUIDCheck::validate(Indexing::IdxItem* item, bool& valid) {
  if (skipValidation(item)) {
    valid = true;
    return passOn(item, valid);
  }
  // From here the item counts as rejected until an entity matches.
  valid = false;
  const std::string mailboxGUID = Utils::getMailboxGUIDFromLnks(
      ExchangeItem::Text(ExchangeItem::FsItem(item), Indexing::FSItem::kPath));
  for (const KwEntities::GenericEntity& entity : m_entities) {
    if (entity.GetString(KwEntities::GenericEntity::kGuid) == mailboxGUID) {
      valid = true;
      break;
    }
  }
  // Marks the job once, at its first matching item; the test keeps later items from setting and
  // logging it again.
  if (valid && !m_jobInfo->isHasMailbox()) {
    m_jobInfo->setHasMailbox(true);
    EV_LOG(m_logger, 0, "JobId[%lld] has mailboxGUID[%s]",
           static_cast<long long>(m_jobInfo->GetJobId()), mailboxGUID.c_str());
  }
  logSkipReason(item, valid);
  // A rejected item returns success with the flag false, and the offset and recipient-list checks
  // are not run.
  return valid ? passOn(item, valid) : CUrError::Success();
}

CUrError MailboxGUIDCheck::logSkipReason(Indexing::IdxItem*, bool valid) {
  if (valid) return CUrError::Success();
  std::string guids;
  for (const KwEntities::GenericEntity& entity : m_entities) {
    guids += entity.GetString(KwEntities::GenericEntity::kGuid) + ",";
  }
  EV_LOG(m_logger, 8, "MailboxGUID reconsturction only. Valid mailbox GUIDs=[%s]", guids.c_str());
  return CUrError::Success();
}

// ---- Archive-offset check -----------------------------------------------------

InvalidAFOFCheck::InvalidAFOFCheck(App::ExchangeMonosweepBackupsetType type,
                                   BackupJobInfo* jobInfo)
    : MessageValidation(type, jobInfo) {}

bool InvalidAFOFCheck::skipValidation(Indexing::IdxItem*) {
  static std::atomic<int> skipAFOFValidation(-1);
  // Sampled before the read, which can replace the negative start value; afterwards it could no
  // longer be told whether this call was the one to log the setting.
  const bool unread = skipAFOFValidation.load() < 0;
  const int value =
      ReadSettingWhileNegative(skipAFOFValidation, CONFIGID_INDEXSERVER_LUCENE_SKIP_AFOF_VALIDATION, 0);
  if (unread) EV_LOG(m_logger, 2, "skipAFOFValidation:[%s]", TrueFalse(value));
  return value != 0;
}

// Switching this check off does not end the chain: the item is marked valid and still goes to the
// recipient-list check.
CUrError InvalidAFOFCheck::validate(Indexing::IdxItem* item, bool& valid) {
  if (skipValidation(item)) {
    valid = true;
  } else {
    const LxMessageBase* fsItem = ExchangeItem::FsItem(item);
    const auto afileId =
        static_cast<uint32_t>(ExchangeItem::Integer(fsItem, Indexing::FSItem::kAfileId));
    const auto offset =
        static_cast<uint64_t>(ExchangeItem::Integer(fsItem, Indexing::FSItem::kAfileOffset));
    // The last argument receives the offset that logSkipReason prints, so this call must come
    // before the logging.
    valid = m_jobInfo->isAFOFsetValid(afileId, offset, m_validOffset);
  }
  // Covers both a rejected item and an accepted one with no successor; logSkipReason returns
  // success for either and logs only the first.
  if (!valid || m_successor == nullptr) return logSkipReason(item, valid);
  return passOn(item, valid);
}

CUrError InvalidAFOFCheck::logSkipReason(Indexing::IdxItem* item, bool valid) {
  if (valid) return CUrError::Success();
  EV_LOG(m_logger, 0, "Item is not a valid item, validoffset[%lld].IdxItem=[%s]",
         static_cast<long long>(m_validOffset), ItemText(item).c_str());
  return CUrError::Success();
}

// ---- Recipient-list check -----------------------------------------------------

InvalidRCLSTCheck::InvalidRCLSTCheck(App::ExchangeMonosweepBackupsetType type,
                                     BackupJobInfo* jobInfo)
    : MessageValidation(type, jobInfo) {}

// Tests the backup set type first, so user mailboxes return before any setting is read or latched.
bool InvalidRCLSTCheck::skipValidation(Indexing::IdxItem*) {
  if (m_backupSetType == App::EXCHANGE_USER_MAILBOX) return true;
  const auto jobId = static_cast<int32_t>(m_jobInfo->GetJobId());
  // The last job id is read only in this block, so it is not looked up again once the skip value
  // has left its negative start.
  if (skipRCLSTValidation.load() < 0) {
    const int skip = ReadSettingWhileNegative(skipRCLSTValidation,
                                              CONFIGID_INDEXSERVER_LUCENE_SKIP_RCLST_VALIDATION, 0);
    EV_LOG(m_logger, 2, "skipRCLSTValidation:[%s]", TrueFalse(skip));
    if (skip == 0) {
      int last = 0;
      Utils::ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_RCLST_VALIDATION_LAST_JID, "",
                                        last);
      lastJobIdToBeValidated.store(last);
      EV_LOG(m_logger, 2, "RCLST valiation lastJobId:[%d]", last);
    }
  }
  const int lastJob = lastJobIdToBeValidated.load();
  // With a last job of 500, job 500 is still checked. Job 501 turns the check off, and from then
  // on job 400 goes unchecked too, because the skip value is shared by the process.
  if (lastJob > 0 && jobId > lastJob) {
    skipRCLSTValidation.store(1);
    EV_LOG(m_logger, 2,
           "RCLST valiation skipped: current job[%d] is greater than the last job to be "
           "validated:[%d]",
           jobId, lastJob);
  }
  return skipRCLSTValidation.load() != 0;
}

// Unlike the other two checks, this one does not reject: a bad list is emptied and the item goes
// on as valid.
CUrError InvalidRCLSTCheck::validate(Indexing::IdxItem* item, bool& valid) {
  if (skipValidation(item)) {
    valid = true;
    return passOn(item, valid);
  }
  // Read without making the Exchange properties: an item without them has
  // no list and passes unchanged.
  const std::string rclst = ExchangeItem::Text(ExchangeItem::ExchangeProperties(item),
                                               ExchangeProperties::kJournalRecipients);
  if (!rclst.empty()) EV_LOG(m_logger, 8, "rclst:[%s]", rclst.c_str());
  valid = rclst.find_first_of(kRclstInvalidCharacters) == std::string::npos;
  // Has to run before the repair, so that the logged item still shows the offending list.
  logSkipReason(item, valid);
  if (!valid) {
    // Reached only with a non-empty list, so the properties already exist and this call does not
    // add them to the item.
    LxMessageBase& props = item->GetMessage(Indexing::IdxItem::kMetadata)
                               .GetMessage(IdxMetadata::IdxMetaData::kExchangeProperties);
    props.SetString(ExchangeProperties::kJournalRecipients, "");
    // Replaces any migration kind the item already had. populateMigratedProps later writes a
    // recorded kind out as the import status.
    props.SetInt64(ExchangeProperties::kMigrationKind, kRclstRepaired);
    valid = true;
  }
  return passOn(item, valid);
}

CUrError InvalidRCLSTCheck::logSkipReason(Indexing::IdxItem* item, bool valid) {
  if (valid) return CUrError::Success();
  EV_LOG(m_logger, 0, "Rclst has invalid charcters. IdxItem=[%s]", ItemText(item).c_str());
  return CUrError::Success();
}

}  // namespace I2
