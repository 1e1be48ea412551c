#include "exchange/repair/idx_guid_reparation_wrapper.h"

#include "exchange/repair/repair_stand_in.h"

namespace I2 {

namespace {

CUrError LockFailure(const FXCodeLocation& where, unsigned long jobId) {
  return FXErrorUtil::ErrorErrNo(where, 1001, "Could not lock the GUID repair state for job [%lu]",
                                 jobId);
}

}  // namespace

IdxGUIDReparationWrapper* IdxGUIDReparationWrapper::Instance() {
  static IdxGUIDReparationWrapper* const instance = new IdxGUIDReparationWrapper();
  return instance;
}

CUrError IdxGUIDReparationWrapper::addToCache(unsigned long jobId, DocumentInfo& document) {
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
  const Utils::ScopedRWLock hold(m_lock, false);
  if (!hold.held()) return LockFailure(FXCODELOC, jobId);
  const auto found = m_jobs.find(jobId);
  if (found == m_jobs.end()) return CUrError::Success();
  CUrError err = found->second->objectGUIDCache().getPSTMbxInfo(mailboxes);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxGUIDReparationWrapper::reparation(unsigned long jobId, SolrInfo& solr) {
  const Utils::ScopedRWLock hold(m_lock, true);
  if (!hold.held()) return LockFailure(FXCODELOC, jobId);
  const auto found = m_jobs.find(jobId);
  if (found == m_jobs.end()) return CUrError::Success();
  CUrError result = CurrentRepairStandIn().Reparation(jobId, solr);
  m_jobs.erase(found);
  if (result.IsError()) return FXPUSH(result);
  return CUrError::Success();
}

}  // namespace I2
