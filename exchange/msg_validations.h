// The checks an Exchange item passes before it is indexed, built for one
// item and run as a chain: each check decides whether it applies, tests
// the item, logs why it rejects it and hands an accepted item on.
//
//   mailbox check         a mailbox-level recovery (recovery point and
//                         entities) takes only the items of its mailboxes
//   archive-offset check  an item must lie within the chunks the job
//                         committed (the job information's valid offsets)
//   recipient-list check  a journal item whose journal recipient list holds
//                         '<', '>', ':' or a blank gets the list emptied
//                         and migration kind 512, and is indexed
//
// Settings, read once per process (again while negative), an absent key
// reading as 0:
//   INDEXSERVER_LUCENE_SKIP_AFOF_VALIDATION     non-zero: no offset check
//   INDEXSERVER_LUCENE_SKIP_RCLST_VALIDATION    non-zero: no recipient-list
//                                               check
//   INDEXSERVER_LUCENE_RCLST_VALIDATION_LAST_JID  read only while the skip
//       key reads 0; once a job above a positive last job id is seen, the
//       recipient-list check is off for the rest of the process
//
// Rejections are reported through the valid flag, never as errors.
#pragma once

#include <cstdint>
#include <list>

#include "exchange/backupset_type.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/messages/kw_entities.h"

namespace Indexing {
class IdxItem;
}  // namespace Indexing

namespace I2 {

class BackupJobInfo;

class MessageValidation {
 public:
  MessageValidation(App::ExchangeMonosweepBackupsetType type, BackupJobInfo* jobInfo);
  virtual ~MessageValidation() = default;
  MessageValidation(const MessageValidation&) = delete;
  MessageValidation& operator=(const MessageValidation&) = delete;

  // Runs the chain on one item: `valid` is true when the item is to be
  // indexed, false when it is to be skipped. Error 22 without job
  // information.
  static CUrError processMsgValidations(App::ExchangeMonosweepBackupsetType type,
                                        BackupJobInfo* jobInfo, Indexing::IdxItem* item,
                                        bool& valid, int recoveryPointId,
                                        std::list<KwEntities::GenericEntity> entities);

  // Tests the item and, when it stays valid, hands it to the successor.
  virtual CUrError validate(Indexing::IdxItem* item, bool& valid);
  // Logs why the item is rejected (nothing when it is valid).
  virtual CUrError logSkipReason(Indexing::IdxItem* item, bool valid) = 0;

  // Not owned; null ends the chain.
  void setSuccessor(MessageValidation* successor) { m_successor = successor; }
  // Whether the item is a message (neither folder nor mailbox).
  bool isMessage(Indexing::IdxItem* item);

 protected:
  // The successor's verdict, or success at the end of the chain.
  CUrError passOn(Indexing::IdxItem* item, bool& valid);

  Utils::DbgLogger m_logger;
  BackupJobInfo* m_jobInfo = nullptr;  // not owned
  MessageValidation* m_successor = nullptr;
  App::ExchangeMonosweepBackupsetType m_backupSetType;
};

class MailboxGUIDCheck : public MessageValidation {
 public:
  MailboxGUIDCheck(App::ExchangeMonosweepBackupsetType type, BackupJobInfo* jobInfo,
                   int recoveryPointId, std::list<KwEntities::GenericEntity> entities);
  CUrError validate(Indexing::IdxItem* item, bool& valid) override;
  CUrError logSkipReason(Indexing::IdxItem* item, bool valid) override;
  // No mailbox-level recovery: no recovery point or no entities.
  bool skipValidation(Indexing::IdxItem* item);

 private:
  std::list<KwEntities::GenericEntity> m_entities;
  int32_t m_recoveryPointId;
};

class InvalidAFOFCheck : public MessageValidation {
 public:
  InvalidAFOFCheck(App::ExchangeMonosweepBackupsetType type, BackupJobInfo* jobInfo);
  CUrError validate(Indexing::IdxItem* item, bool& valid) override;
  CUrError logSkipReason(Indexing::IdxItem* item, bool valid) override;
  bool skipValidation(Indexing::IdxItem* item);

 private:
  uint64_t m_validOffset = 0;  // what the job reports for the item's archive file
};

class InvalidRCLSTCheck : public MessageValidation {
 public:
  InvalidRCLSTCheck(App::ExchangeMonosweepBackupsetType type, BackupJobInfo* jobInfo);
  CUrError validate(Indexing::IdxItem* item, bool& valid) override;
  CUrError logSkipReason(Indexing::IdxItem* item, bool valid) override;
  // User mailboxes always; others by the settings above.
  bool skipValidation(Indexing::IdxItem* item);
};

}  // namespace I2
