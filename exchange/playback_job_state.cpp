/*
 * Remembers answers about the job being played so that they need not be fetched for each item. A
 * caller tries a Known method and, on a miss, passes what it fetched to the matching Keep. Facts
 * of the log go through InLogOf, so outside a matching BeginLog and EndLog they are not found; the
 * operation type and the lock are matched by job id alone and outlive the log.
 */
#include "exchange/playback_job_state.h"

#include <utility>

#include "core/job_lock.h"
#include "platform/base/kw_locks.h"
#include "platform/runtime/job_info.h"

namespace I2 {

PlaybackJobState::PlaybackJobState() = default;

// Defined here because destroying the unique_ptr needs the full MDLock type, which the header only
// declares.
PlaybackJobState::~PlaybackJobState() = default;

void PlaybackJobState::BeginLog(const IndexingJobInfo* job) {
  EndLog();
  m_logJob = job;
  m_logJobId = job != nullptr ? job->GetJobId() : 0;
}

// Leaves the operation type and the lock alone, as they belong to the job.
void PlaybackJobState::EndLog() {
  m_logJob = nullptr;
  m_logJobId = 0;
  m_solrType.reset();
  m_skipCIStatus.reset();
  m_identityKnown = false;
  m_recoveryPointKnown = false;
  m_recoveryPoint = RecoveryPoint();
}

// The id is compared as well as the address, in case the same object now reports another job.
bool PlaybackJobState::InLogOf(const IndexingJobInfo* job) const {
  return job != nullptr && job == m_logJob && job->GetJobId() == m_logJobId;
}

template <typename Fact>
bool PlaybackJobState::Known(const std::optional<Fact>& kept, const IndexingJobInfo* job,
                             Fact& value) const {
  if (!kept.has_value() || !InLogOf(job)) return false;
  value = *kept;
  return true;
}

template <typename Fact>
void PlaybackJobState::Keep(std::optional<Fact>& kept, const IndexingJobInfo* job, Fact value) {
  if (InLogOf(job)) kept = value;
}

bool PlaybackJobState::KnownSolrType(const IndexingJobInfo* job, SolrType& type) const {
  return Known(m_solrType, job, type);
}

void PlaybackJobState::KeepSolrType(const IndexingJobInfo* job, SolrType type) {
  Keep(m_solrType, job, type);
}

bool PlaybackJobState::KnownSkipCIStatus(const IndexingJobInfo* job, bool& holds) const {
  return Known(m_skipCIStatus, job, holds);
}

void PlaybackJobState::KeepSkipCIStatus(const IndexingJobInfo* job, bool holds) {
  Keep(m_skipCIStatus, job, holds);
}

const RecoveryPoint* PlaybackJobState::KnownRecoveryPoint(const IndexingJobInfo* job) const {
  return m_recoveryPointKnown && InLogOf(job) ? &m_recoveryPoint : nullptr;
}

const RecoveryPoint& PlaybackJobState::KeepRecoveryPoint(const IndexingJobInfo* job,
                                                         RecoveryPoint point) {
  // Stored even without a matching log, since the returned reference needs an object to refer to;
  // the flag below decides whether it is found later.
  m_recoveryPoint = std::move(point);
  m_recoveryPointKnown = InLogOf(job);
  return m_recoveryPoint;
}

bool PlaybackJobState::KnownIdentity(const IndexingJobInfo* job) const {
  return m_identityKnown && InLogOf(job);
}

void PlaybackJobState::KeepIdentity(const IndexingJobInfo* job) {
  if (InLogOf(job)) m_identityKnown = true;
}

bool PlaybackJobState::KnownOpType(uint64_t jobId, KWOpType& type) const {
  if (!m_opTypeKnown || jobId != m_opTypeJobId) return false;
  type = m_opType;
  return true;
}

void PlaybackJobState::KeepOpType(uint64_t jobId, KWOpType type) {
  m_opTypeJobId = jobId;
  m_opType = type;
  m_opTypeKnown = true;
}

MDLock& PlaybackJobState::JobLock(uint64_t jobId) {
  // Asking for job 7 twice gives the same lock; asking for job 8 destroys it, so an earlier
  // reference must no longer be used.
  if (m_jobLock == nullptr || jobId != m_lockJobId) {
    m_jobLock = std::make_unique<MDLock>(JobLockName(jobId).c_str());
    m_lockJobId = jobId;
  }
  return *m_jobLock;
}

}  // namespace I2
