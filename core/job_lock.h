// The job lock and the committed-jobs cache.
//
// Several threads can reach the end of one job at once: the worker of the
// job-commit file and the workers of the job's last logs. Two facilities of
// IdxLuceneApp keep them apart and remember which jobs are done.
//
// Job lock. lockJob(jobId) takes the process-wide named lock
// "ISJOBLOCK:<jobId>" (job id in signed decimal), waiting without limit, and
// returns the held lock on the heap; unlockJob releases and deletes it. The
// lock is not recursive: a thread never asks again for a job lock it holds.
// ScopedJobLock below gives a lock back on every way out of a scope.
//
// Committed-jobs cache. A process-wide map from a database key (every caller
// passes the database group; keys compare as exact bytes) to the set of job
// ids committed there. Entries are only ever added; the cache lives as long
// as the library. Lookups share its reader-writer lock, an insertion holds it
// alone; a lock that cannot be had within the wait limit makes a lookup
// answer false and an insertion fail with 1001, and the map is left alone.
#pragma once

#include <string>

#include "core/idx_lucene_app.h"
#include "platform/base/ur_error.h"

class MDLock;

namespace I2 {

// The name of job `jobId`'s lock, "ISJOBLOCK:<jobId>" (signed decimal).
std::string JobLockName(unsigned long jobId);

// Holds a job lock from IdxLuceneApp::lockJob for a scope.
class ScopedJobLock {
 public:
  ScopedJobLock(IdxLuceneApp& app, unsigned long jobId) : m_app(app), m_lock(app.lockJob(jobId)) {}
  ~ScopedJobLock() { m_app.unlockJob(m_lock); }

  ScopedJobLock(const ScopedJobLock&) = delete;
  ScopedJobLock& operator=(const ScopedJobLock&) = delete;

  bool held() const { return m_lock != nullptr; }

 private:
  IdxLuceneApp& m_app;
  MDLock* m_lock;
};

// The log clean-up of an application that answers isJobCommitted from the
// committed-jobs cache: the stream's job id under its database group into
// the cache first (a job whose logs stay behind is still committed), then
// the base clean-up. The job end runs it only after its report of success
// was accepted, under the job lock the commit file's committed check takes,
// so a job is never found committed that was not reported so. The cache's
// and the clean-up's errors with `where`; error 22 without a stream.
CUrError CacheJobThenCleanupLogs(IdxLuceneApp& app, Indexing::StreamInfo* stream,
                                 const FXCodeLocation& where);

// For tests: while refused, the committed-jobs cache's lock cannot be had.
void RefuseCommittedJobsCacheForTesting(bool refused);

}  // namespace I2
