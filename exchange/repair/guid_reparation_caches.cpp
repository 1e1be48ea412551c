#include "exchange/repair/guid_reparation_caches.h"

#include "platform/base/ev_debug.h"

namespace I2 {

namespace {

CUrError LockFailure(const FXCodeLocation& where, const char* cache) {
  return FXErrorUtil::ErrorErrNo(where, 1001, "Could not lock the %s", cache);
}

}  // namespace

// ---- IdxObjectGUIDCache ----

CUrError IdxObjectGUIDCache::addToCache(const DocumentInfo& document) {
  const Utils::ScopedRWLock hold(m_lock, true);
  if (!hold.held()) return LockFailure(FXCODELOC, "object GUID cache");
  MbxLnksGUIDs& mailbox = m_mailboxes[document.mailboxGUID];
  if (document.mailboxInfo.isSet) mailbox.mailboxInfo = document.mailboxInfo;
  mailbox.byLnks[document.lnks] = ObjectParentGUID(document.objectGUID, document.parentGUID);
  return CUrError::Success();
}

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

// ---- IdxGUIDReparationCache ----

CUrError IdxGUIDReparationCache::addToCache(const DocumentInfo& document) {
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
  MailboxEntries& mailbox = m_mailboxes[document.mailboxGUID];
  if (mailbox.lnks.insert(document.lnks).second) mailbox.entries.push_back(entry);
  return CUrError::Success();
}

std::list<ObjectParentReparationGUID> IdxGUIDReparationCache::getEntries(
    const std::string& mailboxGUID) {
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return {};
  const auto found = m_mailboxes.find(mailboxGUID);
  return found != m_mailboxes.end() ? found->second.entries
                                     : std::list<ObjectParentReparationGUID>();
}

}  // namespace I2
