/*
 * Keeps one repair state per job id in a map and guards each access with a single reader-writer
 * lock. Filing creates the state, listing reads it, and the reparation run consumes and erases it.
 * Filing again under the same job id afterwards starts from empty caches.
 */
#include "exchange/repair/idx_guid_reparation_wrapper.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/ur_clock.h"

namespace I2 {

namespace {

CUrError LockFailure(const FXCodeLocation& where, unsigned long jobId) {
  return FXErrorUtil::ErrorErrNo(where, 1001, "Could not lock the GUID repair state for job [%lu]",
                                 jobId);
}

// Sleeps the configured delay before a run; a negative delay is none, and
// a long one is slept in pieces the sleep call can take.
void SleepReparationDelay() {
  int seconds = 0;
  Utils::ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_REPARATION_DELAY_TIME_SEC, "",
                                    seconds);
  // Widened before multiplying: 5000000 seconds are 5000000000 ms, more than a 32-bit int holds.
  // That delay is slept as 4294967295 ms and then 705032705 ms where UINT_MAX is 4294967295.
  uint64_t ms = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0;
  while (ms > 0) {
    const unsigned piece = static_cast<unsigned>(std::min<uint64_t>(ms, UINT_MAX));
    URSLEEP_InTeRnAl(piece);
    ms -= piece;
  }
}

}  // namespace

IdxGUIDReparationWrapper* IdxGUIDReparationWrapper::Instance() {
  static IdxGUIDReparationWrapper* const instance = new IdxGUIDReparationWrapper();
  return instance;
}

CUrError IdxGUIDReparationWrapper::addToCache(unsigned long jobId, DocumentInfo& document) {
  // Taken for writing because the lookup below inserts an empty slot for a new job.
  const Utils::ScopedRWLock hold(m_lock, true);
  if (!hold.held()) return LockFailure(FXCODELOC, jobId);
  std::unique_ptr<IdxGUIDReparation>& job = m_jobs[jobId];
  if (job == nullptr) job = std::make_unique<IdxGUIDReparation>();
  CUrError err = job->addToCache(document);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxGUIDReparationWrapper::getPSTMbxInfo(unsigned long jobId,
                                                 std::list<MailboxInfo>& mailboxes) {
  // Shared with other listings; find is used because it never inserts.
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return LockFailure(FXCODELOC, jobId);
  const auto found = m_jobs.find(jobId);
  if (found == m_jobs.end()) return CUrError::Success();
  CUrError err = found->second->objectGUIDCache().getPSTMbxInfo(mailboxes);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxGUIDReparationWrapper::reparation(unsigned long jobId, SolrInfo& solr) {
  SleepReparationDelay();  // before the lock: other jobs file meanwhile
  // Held for writing through the whole run, so no filing can change the caches while they are
  // being worked on.
  const Utils::ScopedRWLock hold(m_lock, true);
  if (!hold.held()) return LockFailure(FXCODELOC, jobId);
  const auto found = m_jobs.find(jobId);
  if (found == m_jobs.end()) return CUrError::Success();
  CUrError result = found->second->reparation(solr);
  // The result is already copied out, so the state can go before the error check, and a failed run
  // is not repeated from the same state.
  m_jobs.erase(found);
  if (result.IsError()) return FXPUSH(result);
  return CUrError::Success();
}

}  // namespace I2
