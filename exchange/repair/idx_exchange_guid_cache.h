// The folder documents the Exchange index already holds, as the GUID repair
// needs them: per mailbox, the object GUID (contentid) of each folder lnks.
//
// populateExchangeDocsFromIndex reads the folders of a mailbox's repair
// entries from Solr with select queries of at most `batchSize` lnks values
// (a parent-GUID correction also asks for its parent's lnks), through the
// platform's HttpGet, and keeps them for the life of the process: for one
// mailbox and lnks the record stored first stays. The run then looks lnks
// up here first (getExchangeDoc).
//
// One instance per process; every operation may be called from any thread
// (a reader-writer lock guards the map; requests run without it).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "exchange/repair/repair_records.h"
#include "platform/base/ev_debug.h"
#include "platform/base/kw_locks.h"
#include "platform/base/ur_error.h"

namespace I2 {

class IdxExchangeGUIDCache {
 public:
  // Lnks values per select query, and rows asked for.
  static const uint64_t batchSize;

  // Made on first use and kept.
  static IdxExchangeGUIDCache* Instance();
  // Destroys the instance, if any; the next Instance makes a new one.
  static void destory();

  ~IdxExchangeGUIDCache() = default;
  IdxExchangeGUIDCache(const IdxExchangeGUIDCache&) = delete;
  IdxExchangeGUIDCache& operator=(const IdxExchangeGUIDCache&) = delete;

  // Loads the folder documents of the entries' lnks (and, for kinds 2 and
  // 32, of their parent lnks), batch by batch; entries with an empty lnks
  // ask for nothing. 1001 for a parent-GUID correction without a parent
  // lnks; a failed batch ends the loading, the batches before stay.
  CUrError populateExchangeDocsFromIndex(SolrInfo& solr, const std::string& mailboxGUID,
                                         const std::list<ObjectParentReparationGUID>& entries);
  // One select of folder documents (type 4, not migrated or migrated with
  // import status 128) with one of the lnks values, from the mailbox's core
  // (standalone) or the collection; appends one record per returned doc.
  // 22 when Solr cannot be asked or answers with a failure or with a reply
  // that cannot be read (not XML, no response/result, a str without name);
  // nothing is appended then.
  CUrError fetchExchangeDocsFromIndex(SolrInfo& solr, int core, const std::string& mailboxGUID,
                                      const std::list<std::string>& values,
                                      std::list<ObjectParentGUID>& documents);
  // Stores the documents under their lnks unless the mailbox holds that lnks
  // already; the mailbox gets an entry even for no documents. Success.
  CUrError addToCache(const std::string& mailboxGUID, const std::list<ObjectParentGUID>& documents);
  // Copies out the record of the lnks; false when it is not cached.
  bool getExchangeDoc(const std::string& mailboxGUID, const std::string& lnks,
                      ObjectParentGUID& record);
  // Logs the records of one mailbox (level 0).
  void print(const std::string& mailboxGUID);

 private:
  IdxExchangeGUIDCache() = default;

  // Fetches and stores one batch, then empties it.
  CUrError fetchBatch(SolrInfo& solr, int core, const std::string& mailboxGUID,
                      std::list<std::string>& values);
  // The select URL of a batch of lnks values.
  CUrError selectUrl(SolrInfo& solr, int core, const std::list<std::string>& values,
                     std::string& url);

  Utils::RWLock m_lock;
  std::map<std::string, std::map<std::string, ObjectParentGUID>> m_mailboxes;
  Utils::DbgLogger m_log;
};

}  // namespace I2
