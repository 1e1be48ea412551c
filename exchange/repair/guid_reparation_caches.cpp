/*
 * Files documents under their mailbox GUID in two independent caches and answers lookups and log
 * dumps from them. Filing takes a cache's lock for writing, while the lookups and dumps here share
 * it for reading. A lock that is not obtained becomes error 1001, or an empty or false answer
 * where the return type has no room for an error. Results leave as copies, so a caller keeps no
 * reference into the maps once the lock is released.
 */
#include "exchange/repair/guid_reparation_caches.h"

#include "platform/base/ev_debug.h"

namespace I2 {

namespace {

// Takes the caller's code location, so the error points at the cache operation that failed and not
// at this helper.
CUrError LockFailure(const FXCodeLocation& where, const char* cache) {
  return FXErrorUtil::ErrorErrNo(where, 1001, "Could not lock the %s", cache);
}

}  // namespace

// ---- IdxObjectGUIDCache ----

CUrError IdxObjectGUIDCache::addToCache(const DocumentInfo& document) {
  const Utils::ScopedRWLock hold(m_lock, true);
  if (!hold.held()) return LockFailure(FXCODELOC, "object GUID cache");
  // The first document of a mailbox creates its entry here, whether or not that document describes
  // the mailbox.
  MbxLnksGUIDs& mailbox = m_mailboxes[document.mailboxGUID];
  // Without this test, a later document that carries no mailbox record would overwrite the one an
  // earlier document brought.
  if (document.mailboxInfo.isSet) mailbox.mailboxInfo = document.mailboxInfo;
  mailbox.byLnks[document.lnks] = ObjectParentGUID(document.objectGUID, document.parentGUID);
  return CUrError::Success();
}

// On failure the caller's record is left untouched. The maps are searched with find because
// operator[] would insert a missing key, which a shared lock does not allow.
CUrError IdxObjectGUIDCache::getParentGUID(const std::string& mailboxGUID, const std::string& lnks,
                                           ObjectParentGUID& record) {
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return LockFailure(FXCODELOC, "object GUID cache");
  const auto mailbox = m_mailboxes.find(mailboxGUID);
  if (mailbox == m_mailboxes.end()) {
    return FXERR(150, "Failed to find the mailbox GUID[%s] in the GUIDCache", mailboxGUID.c_str());
  }
  const auto found = mailbox->second.byLnks.find(lnks);
  if (found == mailbox->second.byLnks.end()) {
    return FXERR(150, "Failed to find the lnks[%s] for mbxGUID[%s] in the GUIDCache", lnks.c_str(),
                 mailboxGUID.c_str());
  }
  record = found->second;
  return CUrError::Success();
}

// False also comes back when the lock cannot be obtained, so it does not prove that the lnks is
// absent.
bool IdxObjectGUIDCache::isLnksExists(const std::string& mailboxGUID, const std::string& lnks) {
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return false;
  const auto mailbox = m_mailboxes.find(mailboxGUID);
  return mailbox != m_mailboxes.end() && mailbox->second.byLnks.count(lnks) != 0;
}

CUrError IdxObjectGUIDCache::getPSTMbxInfo(std::list<MailboxInfo>& mailboxes) {
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return LockFailure(FXCODELOC, "object GUID cache");
  Utils::DbgLogger log;
  for (const auto& mailbox : m_mailboxes) {
    const MailboxInfo& info = mailbox.second.mailboxInfo;
    if (info.mailboxType != 8) continue;
    // Built field by field instead of copied, so nothing else the stored record holds, its set
    // flag included, reaches the caller.
    MailboxInfo listed;
    listed.mailboxGUID = mailbox.first;
    listed.displayName = info.displayName;
    listed.smtpAddress = info.smtpAddress;
    listed.mailboxType = 8;
    mailboxes.push_back(listed);
    EV_LOG(log, 0, "PST Mailbox Info: MbxGUID[%s], displayName[%s], smtpAddress[%s]",
           listed.mailboxGUID.c_str(), listed.displayName.c_str(), listed.smtpAddress.c_str());
  }
  return CUrError::Success();
}

void IdxObjectGUIDCache::print() {
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return;
  Utils::DbgLogger log;
  for (const auto& mailbox : m_mailboxes) {
    EV_LOG(log, 0, "IdxObjectGUIDCache MailboxGuid[%s]", mailbox.first.c_str());
    for (const auto& record : mailbox.second.byLnks) {
      EV_LOG(log, 0, "IdxObjectGUIDCache Lnks[%s], ObjectGUID[%s], parentGUID[%s]",
             record.first.c_str(), record.second.objectGUID.c_str(),
             record.second.parentGUID.c_str());
    }
  }
}

// ---- IdxGUIDReparationCache ----

CUrError IdxGUIDReparationCache::addToCache(const DocumentInfo& document) {
  // Built before the lock is taken, so other threads do not wait while the document's texts are
  // copied.
  ObjectParentReparationGUID entry(document.lnks, document.objectGUID, document.parentGUID,
                                   document.parentGUID, document.migrated);
  entry.mbxObject = document.mbxObject;
  const Utils::ScopedRWLock hold(m_lock, true);
  if (!hold.held()) return LockFailure(FXCODELOC, "reparation cache");
  // An owner correction only opens a mailbox's list: one per mailbox.
  if (document.migrated == IdxMetadata::KwOwnerDispCorrection &&
      m_mailboxes.count(document.mailboxGUID) != 0) {
    return CUrError::Success();
  }
  // Must follow the owner correction test above: operator[] creates the mailbox, and a test made
  // after it would find every mailbox present and drop every owner correction.
  MailboxEntries& mailbox = m_mailboxes[document.mailboxGUID];
  // The set decides whether the entry is new, which saves a walk through the list. If lnks L is
  // filed twice, the second insert reports false and the first entry stays with its own GUIDs. The
  // set and the list must change together.
  if (mailbox.lnks.insert(document.lnks).second) mailbox.entries.push_back(entry);
  return CUrError::Success();
}

// Changes to the returned list do not reach the cache. An empty list can mean an unknown mailbox
// or a lock that was not obtained.
std::list<ObjectParentReparationGUID> IdxGUIDReparationCache::getEntries(
    const std::string& mailboxGUID) {
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return {};
  const auto found = m_mailboxes.find(mailboxGUID);
  return found != m_mailboxes.end() ? found->second.entries
                                     : std::list<ObjectParentReparationGUID>();
}

}  // namespace I2

namespace I2 {

void IdxGUIDReparationCache::print() {
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return;
  Utils::DbgLogger log;
  // An empty map gets a line of its own, so the log tells an empty cache from a dump that did not
  // run because the lock was not held.
  if (m_mailboxes.empty()) {
    EV_LOG(log, 0, "IdxGUIDReparationCache Reparation map is empty");
    return;
  }
  for (const auto& mailbox : m_mailboxes) {
    EV_LOG(log, 0, "IdxGUIDReparationCache MailboxGuid[%s]", mailbox.first.c_str());
    for (const ObjectParentReparationGUID& e : mailbox.second.entries) {
      EV_LOG(log, 0,
             "IdxGUIDReparationCache Lnks[%s], objectGUID[%s], oldParentGUID[%s], "
             "newParentGUID[%s], kwOwnerDispName[%s] status[%s] migrated[%s] fromIndex[%s]",
             e.lnks.c_str(), e.objectGUID.c_str(), e.oldParentGUID.c_str(),
             e.newParentGUID.c_str(), e.ownerDisplayName.c_str(),
             getStatusName(e.status).c_str(), getMigratedName(e.migrated).c_str(),
             e.fromIndex ? "TRUE" : "FALSE");
    }
  }
}

// The switch has no default, so a value outside the listed ones drops through to "NONE".
std::string IdxGUIDReparationCache::getStatusName(ReparationGUIDStatus status) {
  switch (status) {
    case ToReparte: return "ToReparte";
    case Reparated: return "Reparated";
    case NoReparation: return "NoReparation";
  }
  return "NONE";
}

// A kind added to the enumeration needs a case here, otherwise the dump shows it as "NONE".
std::string IdxGUIDReparationCache::getMigratedName(IdxMetadata::ExchMigrated kind) {
  switch (kind) {
    case IdxMetadata::NotMigrated: return "NotMigrated";
    case IdxMetadata::MigratedWithPathBasedObjectGUID: return "Migrated with path based objectGUID";
    case IdxMetadata::ParentGUIDCorrection: return "ParentGUIDCorrection";
    case IdxMetadata::ObjectGUIDCorrection: return "ObjectGUIDCorrection";
    case IdxMetadata::KwOwnerDispCorrection: return "KwOwnerDispCorrection";
    case IdxMetadata::PstFakeFolderInjection: return "PstFakeFolderInjection";
    case IdxMetadata::ParentGUID_ObjectGUIDCorrection: return "ParentGUID_ObjectGUIDCorrection";
    case IdxMetadata::MigratedWithEntryIdBasedObjectGUID:
      return "Migrated with entryId based objectGUID";
  }
  return "NONE";
}

}  // namespace I2
