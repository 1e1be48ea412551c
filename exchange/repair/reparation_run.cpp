// The reparation run of one import job: the decisions, then the documents
// core by core.

#include <array>
#include <list>

#include "exchange/idx_exchange_app.h"
#include "exchange/repair/idx_exchange_guid_cache.h"
#include "exchange/repair/idx_guid_reparation.h"

namespace I2 {

namespace {

// The bucket array in playDocsToIndex has this size and is indexed with the number getCoreId
// gives, so those numbers must stay within 0 to 7.
constexpr int kCoreCount = 8;

bool Is(const ObjectParentReparationGUID& entry, IdxMetadata::ExchMigrated kind) {
  return entry.migrated == kind;
}

// Takes the caller's code location, so the error points at the phase that could not get the lock
// and not at this helper.
CUrError LockFailure(const FXCodeLocation& where) {
  return FXErrorUtil::ErrorErrNo(where, 1001, "Could not lock the reparation cache");
}

}  // namespace

// Runs two phases over m_reparationCache. The first decides and the second sends, and each takes
// the cache's lock for itself and lets go of it on return. An error while deciding ends the run
// before any document is made, so the index is not left with part of an undecided job.
CUrError IdxGUIDReparation::reparation(SolrInfo& solr) {
  EV_LOG(m_log, 0, "Import job correction started.");
  m_objectGUIDCache.print();
  m_reparationCache.print();
  CUrError err = updateReparationCache(solr);
  if (err.IsError()) return FXPUSH(err);
  EV_LOG(m_log, 0, "IdxExchangeGUIDCache after correction");
  m_reparationCache.print();
  err = playDocsToIndex(solr);
  if (err.IsError()) return FXPUSH(err);
  EV_LOG(m_log, 0, "Import job correction completed.");
  return CUrError::Success();
}

// Asks the index's documents first and falls back to what the job itself collected. Only the first
// source sets fromIndex, and decideFromCaches relies on that mark to tell a folder the index
// already holds from one known by the job alone. A lnks found in neither is an error.
CUrError IdxGUIDReparation::getGUIDInCache(const std::string& mailboxGUID, const std::string& lnks,
                                           ObjectParentGUID& record) {
  if (IdxExchangeGUIDCache::Instance()->getExchangeDoc(mailboxGUID, lnks, record)) {
    record.fromIndex = true;
    return CUrError::Success();
  }
  CUrError err = m_objectGUIDCache.getParentGUID(mailboxGUID, lnks, record);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxGUIDReparation::getPSTMbxInfo(std::list<MailboxInfo>& mailboxes) {
  return m_objectGUIDCache.getPSTMbxInfo(mailboxes);
}

// ---- Phase 1: decisions ----

CUrError IdxGUIDReparation::updateReparationCache(SolrInfo& solr) {
  // Held for writing, because the loop below changes the status, the GUIDs and even the kind of
  // the entries in place.
  const Utils::ScopedRWLock hold(m_reparationCache.m_lock, true);
  if (!hold.held()) return LockFailure(FXCODELOC);
  for (auto& mailbox : m_reparationCache.m_mailboxes) {
    const std::string& mailboxGUID = mailbox.first;
    std::list<ObjectParentReparationGUID>& entries = mailbox.second.entries;
    // Must come before the mailbox's entries are decided: getGUIDInCache asks this same singleton
    // first, and would otherwise miss folders the index already holds.
    CUrError err =
        IdxExchangeGUIDCache::Instance()->populateExchangeDocsFromIndex(solr, mailboxGUID, entries);
    if (err.IsError()) return FXPUSH(err);
    for (ObjectParentReparationGUID& entry : entries) {
      if (Is(entry, IdxMetadata::KwOwnerDispCorrection)) {
        decideOwner(mailboxGUID, entry);
        continue;
      }
      err = decideFromCaches(mailboxGUID, entry);
      if (err.IsError()) return FXPUSH(err);
    }
  }
  return CUrError::Success();
}

// A mailbox without triplet information is logged and its entry keeps the status it had. The run
// goes on, and playCore skips the entry unless that status is Reparated.
void IdxGUIDReparation::decideOwner(const std::string& mailboxGUID,
                                    ObjectParentReparationGUID& entry) {
  std::string key = mailboxGUID;
  Triplet owner;
  if (IdxExchangeApp::getTripletInfoFromMap(key, owner).IsError()) {
    EV_LOG(m_log, -1, "Triplet info. is missing for mbxGUID[%s]", mailboxGUID.c_str());
    return;
  }
  entry.ownerDisplayName = IdxExchangeApp::getKwOwnerDispName(owner);
  entry.status = Reparated;
}

// A folder found in the index wins over the kind of correction asked for: its GUID there is kept
// in indexObjectGUID, and sendEntry then moves the children to it. For other folders the kind
// decides. Here a lnks missing from both caches ends the run, while a missing parent in
// decideParent does not.
CUrError IdxGUIDReparation::decideFromCaches(const std::string& mailboxGUID,
                                             ObjectParentReparationGUID& entry) {
  ObjectParentGUID record;
  CUrError err = getGUIDInCache(mailboxGUID, entry.lnks, record);
  if (err.IsError()) return FXPUSH(err);
  if (record.isDocFromIndex()) {
    entry.indexObjectGUID = record.objectGUID;
    entry.fromIndex = true;
    entry.status = Reparated;
  } else if (Is(entry, IdxMetadata::ParentGUIDCorrection) ||
             Is(entry, IdxMetadata::ParentGUID_ObjectGUIDCorrection)) {
    decideParent(mailboxGUID, entry);
  } else if (Is(entry, IdxMetadata::ObjectGUIDCorrection) ||
             Is(entry, IdxMetadata::PstFakeFolderInjection)) {
    // These kinds need no parent looked up, so they are ready to send as they are.
    entry.status = Reparated;
  }
  return CUrError::Success();
}

// Compares the parent GUID the entry carries with the one the caches give for the parent's lnks.
// If the entry has P1 and the cache P2, P2 is stored and the entry is sent. If both are P1, the
// parent needs no correction and what is left depends on the kind.
void IdxGUIDReparation::decideParent(const std::string& mailboxGUID,
                                     ObjectParentReparationGUID& entry) {
  const std::string parentLnks = getParentLnks(entry.lnks);
  ObjectParentGUID parent;
  // An empty parentLnks means there is no parent to ask for, so the lookup is not made. In both
  // cases the entry's status stays untouched.
  if (parentLnks.empty() || getGUIDInCache(mailboxGUID, parentLnks, parent).IsError()) {
    EV_LOG(m_log, 5, "Error: lnks[%s] parentLnks[%s] not found in GUID cache.",
           entry.lnks.c_str(), parentLnks.c_str());
    return;
  }
  if (entry.newParentGUID != parent.objectGUID) {
    entry.newParentGUID = parent.objectGUID;
    entry.status = Reparated;
  } else if (Is(entry, IdxMetadata::ParentGUID_ObjectGUIDCorrection)) {
    // The parent is right but the children still need this folder's GUID, so the entry drops to
    // the narrower kind. sendEntry then leaves the parent field alone and resets the import status
    // by itself.
    entry.migrated = IdxMetadata::ObjectGUIDCorrection;
    entry.status = Reparated;
  } else {
    entry.status = NoReparation;
  }
}

// ---- Phase 2: documents ----

CUrError IdxGUIDReparation::playDocsToIndex(SolrInfo& solr) {
  const Utils::ScopedRWLock hold(m_reparationCache.m_lock, false);
  if (!hold.held()) return LockFailure(FXCODELOC);
  // Mailboxes are grouped by core because a standalone core has its own URL and the client's
  // documents must be flushed before that URL changes.
  std::array<std::list<std::string>, kCoreCount> cores;
  for (const auto& mailbox : m_reparationCache.m_mailboxes) {
    int core = 0;
    getCoreId(mailbox.first, core);
    cores[core].push_back(mailbox.first);
  }
  // A failed flush leaves the later documents and cores to be sent, but is
  // the result (kept by flushDocuments).
  for (int core = 0; core < kCoreCount; ++core) {
    // Also called for a core without mailboxes, where nothing is pending and the closing flush
    // returns at once.
    CUrError err = playCore(solr, core, cores[core]);
    if (err.IsError()) return FXPUSH(err);
  }
  if (solr.failedFlush.IsError()) return FXPUSH(solr.failedFlush);
  return CUrError::Success();
}

// Sends one core's documents and ends with a flush. The coreId must be set before
// setUpdateHandler, which builds the standalone URL from it.
CUrError IdxGUIDReparation::playCore(SolrInfo& solr, int core,
                                     const std::list<std::string>& mailboxes) {
  // A flush that could not be sent leaves this flag set, so it is cleared here to start the core
  // afresh.
  solr.pendingDocuments = false;
  solr.coreId = core;
  CUrError err = setUpdateHandler(solr, ATOMIC_UPDATE_HANDLER);
  if (err.IsError()) return FXPUSH(err);
  for (const std::string& mailboxGUID : mailboxes) {
    // Walked where the cache holds them: the read lock keeps them as they
    // are while their documents are made, and a copy would hold a second
    // list as large as the mailbox's part of the job.
    const std::list<ObjectParentReparationGUID>& entries =
        m_reparationCache.m_mailboxes.at(mailboxGUID).entries;
    for (const ObjectParentReparationGUID& entry : entries) {
      if (entry.status != Reparated) continue;
      // Set before sending, since a fake folder switches handlers inside sendEntry, and on a
      // collection that switch flushes the earlier documents only if this flag is up.
      solr.pendingDocuments = true;
      err = sendEntry(solr, mailboxGUID, entry);
      if (err.IsError()) return FXPUSH(err);
    }
  }
  flushDocuments(solr);  // a failure is kept as the run's result
  return CUrError::Success();
}

// Turns one decided entry into its updates, stopping at the first failure. ParentGUIDCorrection
// changes the folder's own document, ObjectGUIDCorrection changes the children and then resets the
// folder's import status, and the combined kind changes the folder and then the children. An entry
// found in the index takes the first branch whatever its kind.
CUrError IdxGUIDReparation::sendEntry(SolrInfo& solr, const std::string& mailboxGUID,
                                      const ObjectParentReparationGUID& entry) {
  CUrError err = CUrError::Success();
  if (entry.fromIndex) {
    // With equal GUIDs the index's document is this very folder. Going on would mask the one
    // document that should stay visible.
    if (entry.indexObjectGUID == entry.objectGUID) return CUrError::Success();
    // The children move to the index's folder before the job's duplicate is hidden, so a failure
    // here leaves the duplicate unmasked while children may still point at it.
    err = submitAtomicUpdatesForChildDocs(solr, mailboxGUID, entry, ChildDocsByParentGUID);
    if (!err.IsError()) err = submitAtomicUpdatesToMaskDoc(solr, mailboxGUID, entry);
  } else if (Is(entry, IdxMetadata::ParentGUIDCorrection) ||
             Is(entry, IdxMetadata::ParentGUID_ObjectGUIDCorrection) ||
             Is(entry, IdxMetadata::ObjectGUIDCorrection)) {
    if (!Is(entry, IdxMetadata::ObjectGUIDCorrection)) {
      err = submitAtomicUpdatesForDocs(solr, mailboxGUID, entry);
    }
    if (!err.IsError() && !Is(entry, IdxMetadata::ParentGUIDCorrection)) {
      err = submitAtomicUpdatesForChildDocs(solr, mailboxGUID, entry, ChildDocsByJobId);
    }
    if (!err.IsError() && Is(entry, IdxMetadata::ObjectGUIDCorrection)) {
      err = submitAtomicUpdatesToResetImportStatus(solr, mailboxGUID, entry);
    }
  } else if (Is(entry, IdxMetadata::KwOwnerDispCorrection)) {
    err = submitAtomicUpdatesForKwOwnerCorrection(solr, mailboxGUID, entry);
  } else if (Is(entry, IdxMetadata::PstFakeFolderInjection)) {
    err = submitAtomicUpdatesForFakeFolderInjection(solr, mailboxGUID, entry);
  }
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
