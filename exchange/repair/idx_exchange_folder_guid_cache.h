// The folders Exchange Online playback has seen, kept so that a message
// whose lnks is broken can take its parent folder's lnks.
//
// Kept per job, per stream and per mailbox: a stream remembers the folders
// of the mailbox it plays now and of the 50 mailboxes before it; an older
// mailbox is forgotten. A parent is looked up by its GUID across all the
// mailbox records of the stream, newest previous record first, the current
// mailbox last. A job's records go when its playback is done.
//
// One process-wide instance (Instance). Any thread may call it: the job map
// and each job's stream map have reader-writer locks, taken in that order
// and held while a record found under them is used, so dropping a job
// waits for those using it. A stream record itself is not locked: the
// database pool plays one stream on one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "exchange/repair/folder_guid_records.h"
#include "platform/base/ev_debug.h"
#include "platform/base/kw_locks.h"
#include "platform/base/ur_error.h"

namespace I2 {

// The folder records of one job, by stream. Dropping it drops every stream
// record.
class IdxExchangeFolderGUIDCachePerStream {
 public:
  IdxExchangeFolderGUIDCachePerStream() = default;
  ~IdxExchangeFolderGUIDCachePerStream();
  IdxExchangeFolderGUIDCachePerStream(const IdxExchangeFolderGUIDCachePerStream&) = delete;
  IdxExchangeFolderGUIDCachePerStream& operator=(const IdxExchangeFolderGUIDCachePerStream&) =
      delete;

  // Records the folder under the document's stream and mailbox; a folder
  // of another mailbox than the stream's current one moves the current
  // record into the history (dropping the oldest past the limit).
  CUrError addToCache(AutoCorrectDoc& doc);
  // The lnks of the folder parentGUID in the stream; 1001 when the stream
  // or the folder is not recorded. mbxGUID is only logged.
  CUrError getParentLnks(uint64_t jobId, const std::string& streamId, const std::string& mbxGUID,
                         const std::string& parentGUID, std::string& parentLnks);

 private:
  void addToRecord(CurrentAndPrevMbx& record, const AutoCorrectDoc& doc);

  std::map<std::string, std::unique_ptr<CurrentAndPrevMbx>> streamObjectGUIDMap;
  Utils::RWLock m_lock;
  Utils::DbgLogger m_log;
};

class IdxExchangeFolderGUIDCache {
 public:
  // Made on first use, once, whatever the number of threads asking.
  static IdxExchangeFolderGUIDCache* Instance();
  // Deletes the instance; the next Instance makes a new one. Only while no
  // other thread uses the cache.
  static void Destroy();

  IdxExchangeFolderGUIDCache(const IdxExchangeFolderGUIDCache&) = delete;
  IdxExchangeFolderGUIDCache& operator=(const IdxExchangeFolderGUIDCache&) = delete;

  // Records a folder under (job, stream, mailbox) of the document; the
  // job's record is made when absent.
  CUrError addToCache(AutoCorrectDoc& doc);
  // The lnks of the folder parentGUID recorded in the job's stream; 1001
  // when the job, the stream or the folder is not recorded.
  CUrError getParentLnks(uint64_t jobId, const std::string& streamId, const std::string& mbxGUID,
                         const std::string& parentGUID, std::string& parentLnks);
  // Drops the job's records, if any. Always success.
  CUrError jobPlaybackDone(uint64_t jobId);

 private:
  IdxExchangeFolderGUIDCache() = default;
  ~IdxExchangeFolderGUIDCache() = default;

  static std::atomic<IdxExchangeFolderGUIDCache*> instance;

  std::map<uint64_t, std::unique_ptr<IdxExchangeFolderGUIDCachePerStream>>
      jobStreamObjectGUIDCache;
  Utils::RWLock m_lock;
  Utils::DbgLogger m_log;
};

}  // namespace I2
