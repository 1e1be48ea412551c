/*
 * Serialises work on one job through a named lock, and remembers under each database key which
 * jobs are already committed. lockJob and unlockJob bracket a critical section, while
 * isJobCommittedInCache reads and addJobToCommittedCache fills one shared map behind one
 * reader-writer lock. CacheJobThenCleanupLogs enters the job before it cleans up the stream's
 * logs, so a clean-up that fails leaves the job remembered.
 */
#include "core/job_lock.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/log_site.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/indexing.h"
#include "platform/base/kw_locks.h"

namespace {

// Built at load in this order and destroyed in the reverse one, so the map
// never outlives its lock.
I2::Utils::RWLock mCommittedJobsLock;
std::map<std::string, std::set<uint64_t>> mCommittedJobs;

}  // namespace

namespace I2 {

std::string JobLockName(unsigned long jobId) {
  char name[40];
  // The prefix takes 10 characters and a signed 64-bit number at most 20, so with the terminator
  // 31 of the 40 bytes are used.
  std::snprintf(name, sizeof(name), "ISJOBLOCK:%lld", static_cast<long long>(jobId));
  return name;
}

MDLock* IdxLuceneApp::lockJob(unsigned long jobId) {
  const std::string name = JobLockName(jobId);
  auto* lock = new MDLock(name.c_str());
  // A lock that was not taken is deleted without unset(), and the null result tells the caller it
  // holds nothing.
  if (lock->set(MDLock::kInfinite) != 0) {
    EV_LOG(m_logger, -1, "Could not take the job lock [%s]", name.c_str());
    delete lock;
    return nullptr;
  }
  return lock;
}

void IdxLuceneApp::unlockJob(MDLock* lock) {
  if (lock == nullptr) return;
  lock->unset();
  delete lock;
}

bool IdxLuceneApp::isJobCommittedInCache(unsigned long jobId, std::string key) {
  const Utils::ScopedRWLock hold(mCommittedJobsLock, false);
  if (!hold.held()) {
    EV_LOG(m_logger, -1, "Could not lock the committed-jobs cache to look up job [%llu]",
           static_cast<unsigned long long>(jobId));
    return false;
  }
  bool committed = false;
  // find() rather than operator[]: the lock is only shared here, and operator[] would insert an
  // empty set for an unknown key.
  const auto found = mCommittedJobs.find(key);
  if (found != mCommittedJobs.end()) committed = found->second.count(jobId) != 0;
  EV_LOG(m_logger, 3, "DbName [%s] isJobCommitted Jobid[%llu] retured [%s]", key.c_str(),
         static_cast<unsigned long long>(jobId), committed ? "TRUE" : "FALSE");
  return committed;
}

CUrError CacheJobThenCleanupLogs(IdxLuceneApp& app, Indexing::StreamInfo* stream,
                                 const FXCodeLocation& where) {
  if (stream == nullptr) {
    return IDX_ERR_AT(where, 22, "No stream to clean up the action logs of");
  }
  CUrError err = app.addJobToCommittedCache(stream->GetString(Indexing::StreamInfo::kDbGroup),
                                            stream->GetUInt64(Indexing::StreamInfo::kJobId));
  if (err.IsError()) return err.Push(where);
  // The qualified name runs the base clean-up even where the application's class overrides it; a
  // plain call could land back in the override that called this helper.
  err = app.IdxLuceneApp::CleanupLogs(stream);
  if (err.IsError()) return err.Push(where);
  return CUrError::Success();
}

void RefuseCommittedJobsCacheForTesting(bool refused) {
  mCommittedJobsLock.RefuseForTesting(refused);
}

CUrError IdxLuceneApp::addJobToCommittedCache(std::string key, unsigned long jobId) {
  const Utils::ScopedRWLock hold(mCommittedJobsLock, true);
  if (!hold.held()) {
    return FXERR(1001, "Could not lock the committed-jobs cache to add job [%llu]",
                 static_cast<unsigned long long>(jobId));
  }
  // The first job of a key creates its set. Adding a job twice changes nothing, logs nothing and
  // still succeeds.
  if (mCommittedJobs[key].insert(jobId).second) {
    EV_LOG(m_logger, 3, "Inserted dbName[%s], Jobid[%llu]", key.c_str(),
           static_cast<unsigned long long>(jobId));
  }
  return CUrError::Success();
}

}  // namespace I2
