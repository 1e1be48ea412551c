/*
 * Stores the lnks of folders as they are played and answers later questions for a parent folder's
 * lnks by its GUID. A call enters at the process-wide cache, which finds the job's record under
 * its own lock and, still holding that lock, hands over to the job's per-stream cache, which does
 * the same for the stream under a second lock. Both levels share two helpers: adding makes a
 * missing record, looking up does not. A folder therefore has to be added before a message of the
 * same job and stream can find it, and jobPlaybackDone ends a job by erasing its whole record.
 */
#include "exchange/repair/idx_exchange_folder_guid_cache.h"

#include <utility>

namespace I2 {

namespace {

// Runs use(record) on the map's record of key while the map's lock is
// held: found under the read lock, or else made under the write lock,
// where a record another thread made meanwhile is the one used. False when
// the lock cannot be had.
template <typename Map, typename Use>
bool UseOrMakeRecord(Utils::RWLock& lock, Map& map, const typename Map::key_type& key, Use use) {
  {
    // The inner block ends the read lock before the write lock is asked for. Holding both could
    // leave the thread waiting for itself.
    const Utils::ScopedRWLock read(lock, false);
    if (!read.held()) return false;
    const auto found = map.find(key);
    if (found != map.end()) {
      // Other readers may run their own use on the same record at this moment: the map's lock
      // protects the map and the record's lifetime, not the record's contents.
      use(*found->second);
      return true;
    }
  }
  const Utils::ScopedRWLock write(lock, true);
  if (!write.held()) return false;
  // map[key] puts in a null pointer for a missing key, so the null test below tells a new key from
  // a record made by another thread between the two locks. Assigning without the test would
  // destroy that record and what it holds.
  auto& record = map[key];
  if (record == nullptr) record = std::make_unique<typename Map::mapped_type::element_type>();
  use(*record);
  return true;
}

// Runs use(record) on the map's record of key under the map's read lock.
// False when there is no such record (or the lock cannot be had).
template <typename Map, typename Use>
bool UseRecord(Utils::RWLock& lock, Map& map, const typename Map::key_type& key, Use use) {
  // Lives until the return, so no writer can erase the record while use works on it.
  const Utils::ScopedRWLock read(lock, false);
  if (!read.held()) return false;
  const auto found = map.find(key);
  if (found == map.end()) return false;
  use(*found->second);
  return true;
}

CUrError StreamNotFound(const FXCodeLocation& where, const std::string& streamId) {
  return FXErrorUtil::ErrorErrNo(where, 1001,
                                 "Failed to find stream[%s] in the streamObjectGUIDMap",
                                 streamId.c_str());
}

// Leaves lnks untouched on a miss, so a caller can try one mailbox after another with the same
// output string.
bool FindFolder(const MbxObjectGUIDs& mailbox, const std::string& objectGUID, std::string& lnks) {
  const auto found = mailbox.objectGUIDs.find(objectGUID);
  if (found == mailbox.objectGUIDs.end()) return false;
  lnks = found->second;
  return true;
}

}  // namespace

// ---- One job ----------------------------------------------------------------

IdxExchangeFolderGUIDCachePerStream::~IdxExchangeFolderGUIDCachePerStream() {
  // Only logs; the records themselves are freed when the map is destroyed after this body.
  for (const auto& stream : streamObjectGUIDMap) {
    EV_LOG(m_log, 2, "Deleting stream[%s]", stream.first.c_str());
  }
}

CUrError IdxExchangeFolderGUIDCachePerStream::addToCache(AutoCorrectDoc& doc) {
  const bool used = UseOrMakeRecord(m_lock, streamObjectGUIDMap, doc.streamId,
                                    [&](CurrentAndPrevMbx& record) { addToRecord(record, doc); });
  if (!used) return StreamNotFound(FXCODELOC, doc.streamId);
  return CUrError::Success();
}

// Makes the document's mailbox the current one if it is not, then records the folder there. If a
// stream plays A, B and A again, the first A record stays in previous and a second, empty one is
// started as current.
void IdxExchangeFolderGUIDCachePerStream::addToRecord(CurrentAndPrevMbx& record,
                                                      const AutoCorrectDoc& doc) {
  if (record.current.mbxGUID != doc.mbxGUID) {
    // The stream has moved on to another mailbox.
    if (record.previous.size() >= record.limit) {
      // Makes room before the push below, so previous does not grow past limit.
      EV_LOG(m_log, 2, "Popped mailboxGUID[%s]", record.previous.front().mbxGUID.c_str());
      record.previous.pop_front();
    }
    // A copy is pushed, so this has to come before the clear. A new stream has no mailbox GUID
    // yet, and its blank record is not worth a place in the history.
    if (!record.current.mbxGUID.empty()) record.previous.push_back(record.current);
    record.current.objectGUIDs.clear();
    record.current.mbxGUID = doc.mbxGUID;
  }
  // A folder recorded again in the same mailbox replaces its earlier lnks.
  record.current.objectGUIDs[doc.objectGUID] = doc.lnks;
  EV_LOG(m_log, 2, "FolderGUIDCache Added mbxGUID[%s], objectGUID[%s], lnks[%s]",
         doc.mbxGUID.c_str(), doc.objectGUID.c_str(), doc.lnks.c_str());
}

// The job id is unnamed because the caller has already used it to pick this object.
CUrError IdxExchangeFolderGUIDCachePerStream::getParentLnks(uint64_t, const std::string& streamId,
                                                            const std::string& mbxGUID,
                                                            const std::string& parentGUID,
                                                            std::string& parentLnks) {
  // Kept apart from streamFound so that an unknown stream and an unknown folder give different
  // errors.
  bool found = false;
  const bool streamFound =
      UseRecord(m_lock, streamObjectGUIDMap, streamId, [&](const CurrentAndPrevMbx& record) {
        EV_LOG(m_log, 2, "Looking for mbxGUID[%s], parentGUID[%s], parentLnks[%s]",
               mbxGUID.c_str(), parentGUID.c_str(), parentLnks.c_str());
        // Runs from the newest previous mailbox to the oldest and stops at the first hit. A folder
        // recorded in both a previous and the current mailbox thus yields the previous one's lnks.
        for (auto it = record.previous.rbegin(); it != record.previous.rend() && !found; ++it) {
          EV_LOG(m_log, 2, "Checking in previous mbxGUID[%s]", it->mbxGUID.c_str());
          found = FindFolder(*it, parentGUID, parentLnks);
        }
        if (found) return;
        EV_LOG(m_log, 2, "Checking in current mbxGUID[%s]", record.current.mbxGUID.c_str());
        found = FindFolder(record.current, parentGUID, parentLnks);
      });
  if (!streamFound) return StreamNotFound(FXCODELOC, streamId);
  if (!found) {
    return FXERR(1001, "Failed to find objectGUID[%s] in the pervious mailbox guids",
                 parentGUID.c_str());
  }
  return CUrError::Success();
}

// ---- The process's instance ---------------------------------------------------

std::atomic<IdxExchangeFolderGUIDCache*> IdxExchangeFolderGUIDCache::instance{nullptr};

namespace {

// A function-local static is built on first call, so the lock exists even when Instance is called
// while other statics are still being initialized.
Utils::RWLock& InstanceLock() {
  static Utils::RWLock instanceLock;
  return instanceLock;
}

}  // namespace

// The usual call takes no lock: the acquire load pairs with the release store below, so a thread
// that sees the pointer also sees the finished object. The second load, under the lock, catches an
// instance made by another thread in between.
IdxExchangeFolderGUIDCache* IdxExchangeFolderGUIDCache::Instance() {
  IdxExchangeFolderGUIDCache* cache = instance.load(std::memory_order_acquire);
  if (cache != nullptr) return cache;
  const Utils::ScopedRWLock write(InstanceLock(), true);
  cache = instance.load(std::memory_order_acquire);
  if (cache == nullptr) {
    cache = new IdxExchangeFolderGUIDCache();
    instance.store(cache, std::memory_order_release);
  }
  return cache;
}

void IdxExchangeFolderGUIDCache::Destroy() {
  const Utils::ScopedRWLock write(InstanceLock(), true);
  // The pointer is cleared before the object is deleted. With no instance this deletes null, which
  // does nothing, so repeated calls are allowed.
  delete instance.exchange(nullptr, std::memory_order_acq_rel);
}

CUrError IdxExchangeFolderGUIDCache::addToCache(AutoCorrectDoc& doc) {
  CUrError result = CUrError::Success();
  // use returns nothing, so the job's own error travels out through result, while used tells only
  // whether the job's record could be reached.
  const bool used = UseOrMakeRecord(m_lock, jobStreamObjectGUIDCache, doc.jobId,
                                    [&](IdxExchangeFolderGUIDCachePerStream& job) {
                                      result = job.addToCache(doc);
                                    });
  if (!used) {
    return FXERR(1001, "Failed to add job[%lld] in the jobStreamObjectGUIDCache",
                 static_cast<long long>(doc.jobId));
  }
  if (result.IsError()) return FXPUSH(result);
  return CUrError::Success();
}

CUrError IdxExchangeFolderGUIDCache::getParentLnks(uint64_t jobId, const std::string& streamId,
                                                   const std::string& mbxGUID,
                                                   const std::string& parentGUID,
                                                   std::string& parentLnks) {
  CUrError result = CUrError::Success();
  // The job map's read lock is held through the whole stream search, which keeps jobPlaybackDone
  // from erasing the job midway.
  const bool found = UseRecord(m_lock, jobStreamObjectGUIDCache, jobId,
                               [&](IdxExchangeFolderGUIDCachePerStream& job) {
                                 result = job.getParentLnks(jobId, streamId, mbxGUID, parentGUID,
                                                            parentLnks);
                               });
  if (!found) {
    return FXERR(1001, "Failed to find job[%lld] in the jobStreamObjectGUIDCache",
                 static_cast<long long>(jobId));
  }
  if (result.IsError()) return FXPUSH(result);
  return CUrError::Success();
}

CUrError IdxExchangeFolderGUIDCache::jobPlaybackDone(uint64_t jobId) {
  EV_LOG(m_log, 2, "jobPlaybackDone() called for jobId[%lld]", static_cast<long long>(jobId));
  const Utils::ScopedRWLock write(m_lock, true);
  if (!write.held()) return CUrError::Success();  // nothing dropped; the job stays recorded
  // A job that recorded no folder, or was already dropped, has no entry, and that counts as
  // success.
  const auto found = jobStreamObjectGUIDCache.find(jobId);
  if (found == jobStreamObjectGUIDCache.end()) return CUrError::Success();
  EV_LOG(m_log, 2, "Deleting job[%lld] object", static_cast<long long>(jobId));
  jobStreamObjectGUIDCache.erase(found);
  return CUrError::Success();
}

}  // namespace I2
