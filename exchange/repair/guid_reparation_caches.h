// The two caches in which the GUID repair keeps the documents of one
// import job until the job commits.
//
// The object GUID cache holds, per mailbox, the GUIDs of every lnks the
// job wrote (the last document filed for a lnks wins) and the mailbox
// record of the document that described the mailbox. The reparation cache
// holds, per mailbox, the entries to repair in filing order, one per lnks
// (the first document filed for a lnks wins; of kind 8 only a mailbox's
// first document, and only while the mailbox has no entry yet).
//
// Each cache guards its maps with its own reader-writer lock; every
// operation may be called from any thread.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>

#include "exchange/repair/repair_records.h"
#include "platform/base/ev_debug.h"
#include "platform/base/kw_locks.h"
#include "platform/base/ur_error.h"

namespace I2 {

class IdxObjectGUIDCache {
 public:
  // Files the document's object and parent GUID under its mailbox and lnks,
  // and its mailbox record when that is set. 1001 only when the cache
  // cannot be locked.
  CUrError addToCache(const DocumentInfo& document);
  // The record of a lnks; 150 when the mailbox or the lnks is not there.
  CUrError getParentGUID(const std::string& mailboxGUID, const std::string& lnks,
                         ObjectParentGUID& record);
  bool isLnksExists(const std::string& mailboxGUID, const std::string& lnks);
  // Appends, in mailbox GUID order, a record of every PST mailbox (type 8)
  // named by its cache key, with a clear set flag. 1001 only when the cache
  // cannot be locked.
  CUrError getPSTMbxInfo(std::list<MailboxInfo>& mailboxes);
  // Logs every mailbox and record (level 0).
  void print();

 private:
  Utils::RWLock m_lock;
  std::map<std::string, MbxLnksGUIDs> m_mailboxes;
};

class IdxGUIDReparationCache {
 public:
  // Files a repair entry made from the document (see above). 1001 only
  // when the cache cannot be locked.
  CUrError addToCache(const DocumentInfo& document);
  // A copy of a mailbox's entries, in filing order (none for an unknown
  // mailbox).
  std::list<ObjectParentReparationGUID> getEntries(const std::string& mailboxGUID);
  // Logs every mailbox and entry (level 0).
  void print();

  // Display texts; "NONE" for a value without one.
  static std::string getStatusName(ReparationGUIDStatus status);
  static std::string getMigratedName(IdxMetadata::ExchMigrated kind);

 private:
  // The run walks and decides the entries under the cache's own lock.
  friend class IdxGUIDReparation;

  struct MailboxEntries {
    std::list<ObjectParentReparationGUID> entries;  // filing order
    std::set<std::string> lnks;                     // the lnks of the entries
  };

  Utils::RWLock m_lock;
  std::map<std::string, MailboxEntries> m_mailboxes;
};

}  // namespace I2
