// The process-wide keeper of the GUID repair state of every import job.
//
// While an import job plays, document population files every item (and
// every fake folder) of the job here; at the job's commit the job's PST
// mailboxes are listed and its reparation is run, after which the job's
// state is gone whatever the reparation's result. A job that never
// reaches its reparation keeps its state for the life of the process.
//
// Every operation may be called from any thread: the map of jobs has its
// own reader-writer lock, taken before the lock of a job's cache.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/repair_records.h"
#include "platform/base/kw_locks.h"
#include "platform/base/ur_error.h"

namespace I2 {

class IdxGUIDReparationWrapper {
 public:
  // Made once, on first use, and never destroyed.
  static IdxGUIDReparationWrapper* Instance();

  IdxGUIDReparationWrapper(const IdxGUIDReparationWrapper&) = delete;
  IdxGUIDReparationWrapper& operator=(const IdxGUIDReparationWrapper&) = delete;

  // Files a document of the job, starting the job's state on first use.
  // 1001 only when the state cannot be locked.
  CUrError addToCache(unsigned long jobId, DocumentInfo& document);
  // Appends the job's PST mailboxes; nothing for a job without state.
  CUrError getPSTMbxInfo(unsigned long jobId, std::list<MailboxInfo>& mailboxes);
  // Sleeps INDEXSERVER_LUCENE_REPARATION_DELAY_TIME_SEC seconds (none when
  // not above 0), then runs the job's reparation against Solr and drops the
  // job's state, returning the run's result; success for a job without
  // state. Every other job's filing and listing waits for the run.
  CUrError reparation(unsigned long jobId, SolrInfo& solr);

 private:
  IdxGUIDReparationWrapper() = default;

  Utils::RWLock m_lock;
  std::map<uint64_t, std::unique_ptr<IdxGUIDReparation>> m_jobs;
};

}  // namespace I2
