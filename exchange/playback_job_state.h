// What an Exchange application object keeps of the job while it plays one
// action log, so the items of the log are not each answered anew by the
// database manager, the process-wide caches and their locks.
//
// Kept for the log (Begin at its start, End after it):
//   - the deployment kind of the job's database: a database does not move
//     between kinds while a job writes to it;
//   - whether the content-indexing switch holds for the job;
//   - the recovery point of the job's database and its entities: a
//     database is made for its recovery point and keeps it;
//   - that the object's identity of the backup set was filled (from the
//     process-wide cache, whose entry for a backup set never changes).
// Kept for the job, across logs, because the answer never changes once
// given:
//   - the job's operation type, once the job manager gave it (the
//     process-wide cache keeps a given answer for good; a failed query is
//     not kept and is asked again);
//   - the job's named lock, so taking it for a command neither formats its
//     name nor makes its entry again.
//
// A fact is answered only for the job it was learnt for: another job
// information, or one that reports another job id, finds nothing here.
// An object plays one log at a time on one thread: no lock is needed.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "exchange/solr_type.h"
#include "platform/messages/kw_entities.h"
#include "platform/services/kw_job_query.h"

class MDLock;

namespace I2 {

class IndexingJobInfo;

// The recovery point of a database: id 0 for none; no entities for no
// restriction.
struct RecoveryPoint {
  int32_t id = 0;
  std::list<KwEntities::GenericEntity> entities;
};

class PlaybackJobState {
 public:
  PlaybackJobState();
  ~PlaybackJobState();
  PlaybackJobState(const PlaybackJobState&) = delete;
  PlaybackJobState& operator=(const PlaybackJobState&) = delete;

  // A log of `job` starts; what was kept for the previous log is dropped.
  void BeginLog(const IndexingJobInfo* job);
  // The log ended: nothing is answered for a log until the next BeginLog.
  void EndLog();

  // The deployment kind kept for the log of `job`; false when there is
  // none yet (or no log of that job is being played).
  bool KnownSolrType(const IndexingJobInfo* job, SolrType& type) const;
  // Keeps the kind when a log of `job` is being played; else nothing.
  void KeepSolrType(const IndexingJobInfo* job, SolrType type);

  // The same for the content-indexing switch.
  bool KnownSkipCIStatus(const IndexingJobInfo* job, bool& holds) const;
  void KeepSkipCIStatus(const IndexingJobInfo* job, bool holds);

  // The recovery point kept for the log of `job`, or null.
  const RecoveryPoint* KnownRecoveryPoint(const IndexingJobInfo* job) const;
  // Takes `point`, kept for the rest of the log when a log of `job` is
  // being played; the reference stays good until the next Keep or
  // BeginLog.
  const RecoveryPoint& KeepRecoveryPoint(const IndexingJobInfo* job, RecoveryPoint point);

  // Whether the identity was filled during the log of `job`.
  bool KnownIdentity(const IndexingJobInfo* job) const;
  void KeepIdentity(const IndexingJobInfo* job);

  // The operation type the job manager gave for `jobId`, if kept.
  bool KnownOpType(uint64_t jobId, KWOpType& type) const;
  void KeepOpType(uint64_t jobId, KWOpType type);

  // The named lock of job `jobId` ("ISJOBLOCK:<id>"), made once per job;
  // the caller sets and unsets it.
  MDLock& JobLock(uint64_t jobId);

 private:
  // Whether a log of `job` (this very object, with the job id it had at
  // BeginLog) is being played.
  bool InLogOf(const IndexingJobInfo* job) const;
  // `value` from `kept` when it was kept during the log of `job`.
  template <typename Fact>
  bool Known(const std::optional<Fact>& kept, const IndexingJobInfo* job, Fact& value) const;
  // Keeps `value` when a log of `job` is being played; else nothing.
  template <typename Fact>
  void Keep(std::optional<Fact>& kept, const IndexingJobInfo* job, Fact value);

  const IndexingJobInfo* m_logJob = nullptr;  // null: no log
  uint64_t m_logJobId = 0;
  // Facts of the log being played, once asked.
  std::optional<SolrType> m_solrType;
  std::optional<bool> m_skipCIStatus;
  bool m_identityKnown = false;
  bool m_recoveryPointKnown = false;
  RecoveryPoint m_recoveryPoint;

  bool m_opTypeKnown = false;
  uint64_t m_opTypeJobId = 0;
  KWOpType m_opType = KW_OPTYPE_NONE;

  uint64_t m_lockJobId = 0;
  std::unique_ptr<MDLock> m_jobLock;
};

}  // namespace I2
