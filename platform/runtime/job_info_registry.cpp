/*
 * Keeps job information objects in two stores: a map of live ones by identifier, and a list of
 * retired ones that look-ups no longer reach but whose addresses stay valid. Members that touch
 * this state take the one mutex through Lock and hand over to helpers ending in Locked, which
 * expect it held, since a thread cannot take a std::mutex twice. No timer deletes anything:
 * CollectLocked sweeps both stores during look-ups that may make an object and during releases.
 * For backup items, a third map notes when attempts ended, and is read together with the claim on
 * an attempt's end record.
 */
#include "platform/runtime/job_info_registry.h"

#include "platform/runtime/job_end_record.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/job_info_browse.h"

namespace I2 {

namespace {

// Kinds whose objects nobody is bound to release; they end when idle.
bool EndsWhenIdle(IndexingJobType type) {
  // Backup kinds give false here, so CollectLocked never retires them however long they stay
  // untouched.
  return type == kJobTypeBrowseJob || type == kJobTypeBrowseSession ||
         type == kJobTypeLiveUpdate;
}

}  // namespace

JobInfoRegistry::JobInfoRegistry(const std::atomic<bool>* shutdownFlag)
    : m_shutdownFlag(shutdownFlag) {}

// Deletes live and retired objects alike without asking their access counts, so no work item may
// still hold a pointer by then.
JobInfoRegistry::~JobInfoRegistry() = default;

std::unique_ptr<IndexingJobInfo> JobInfoRegistry::Make(IndexingJobType kind,
                                                       const std::string& identifier,
                                                       const std::string& dbGroup,
                                                       const std::string& dbName,
                                                       uint64_t jobId) {
  switch (kind) {
    case kJobTypeBackup:
      return std::make_unique<BackupJobInfo>(identifier, dbGroup, dbName, jobId);
    case kJobTypeSolrBackup:
      return std::make_unique<SolrPlaybackJobInfo>(identifier, dbGroup, dbName, jobId);
    case kJobTypeBrowseJob:
    // Both browse kinds take the constructor's default type, kJobTypeBrowseSession; only live
    // updates pass their own. jobId matters to the backup kinds alone.
    case kJobTypeBrowseSession:
      return std::make_unique<SolrBrowseJobInfo>(identifier, dbGroup, dbName);
    case kJobTypeLiveUpdate:
      return std::make_unique<SolrBrowseJobInfo>(identifier, dbGroup, dbName, kJobTypeLiveUpdate);
    default:
      // GetLocked passes this null on before it stores anything, so the live map never holds a
      // null object.
      return nullptr;
  }
}

IndexingJobInfo* JobInfoRegistry::Get(IndexingJobType kind, const std::string& identifier,
                                      const std::string& dbGroup, const std::string& dbName,
                                      bool& created, uint64_t jobId, uint32_t deploymentNo) {
  created = false;
  if (identifier.empty()) return nullptr;
  const std::unique_lock<std::mutex> lock = Lock();
  return GetLocked(kind, identifier, dbGroup, dbName, created, jobId, deploymentNo);
}

IndexingJobInfo* JobInfoRegistry::GetForItem(IndexingJobType kind, const std::string& identifier,
                                             const std::string& dbGroup,
                                             const std::string& dbName, bool& created,
                                             uint64_t jobId, uint32_t deploymentNo,
                                             const ItemAttempt& item, bool& ended) {
  created = false;
  const std::unique_lock<std::mutex> lock = Lock();
  // An end claims before it lets go of the information (under this lock),
  // so an item whose attempt is not claimed here finds that attempt's
  // information, if any.
  ended = AttemptEndedLocked(identifier, item);
  // The attempt is asked before the identifier is tested, so `ended` is set on this path too; a
  // caller tells an ended attempt from an empty identifier by it.
  if (ended || identifier.empty()) return nullptr;
  return GetLocked(kind, identifier, dbGroup, dbName, created, jobId, deploymentNo);
}

IndexingJobInfo* JobInfoRegistry::FindForItem(const std::string& identifier,
                                              const ItemAttempt& item, bool& ended) {
  const std::unique_lock<std::mutex> lock = Lock();
  ended = AttemptEndedLocked(identifier, item);
  if (ended) return nullptr;
  auto found = m_live.find(identifier);
  if (found == m_live.end()) return nullptr;
  found->second->TouchAccessTime();
  return found->second.get();
}

// The lock is let go on return, so an end may follow a false answer at once. A caller that goes on
// to use the information needs GetForItem or FindForItem, which ask and look up under one lock.
bool JobInfoRegistry::AttemptEnded(const std::string& identifier, const ItemAttempt& item) {
  const std::unique_lock<std::mutex> lock = Lock();
  return AttemptEndedLocked(identifier, item);
}

bool JobInfoRegistry::AttemptEndedLocked(const std::string& identifier,
                                         const ItemAttempt& item) const {
  // A claimed end of the joined attempt settles it, whatever the times say. Without byTime an
  // unclaimed attempt is still going on, and the notes kept by identifier are not consulted.
  if (item.joined != nullptr && item.joined->Claimed()) return true;
  if (!item.byTime || identifier.empty()) return false;
  // Until its close, the attempt whose end is claimed is the one going on:
  // an item that joined none is of it, as it will be once the close is
  // noted. No replay's item is made before that close.
  return KeptAttemptClaimedLocked(identifier, item.joined) ||
         AttemptEndedSinceLocked(identifier, item.madeAt);
}

bool JobInfoRegistry::KeptAttemptClaimedLocked(const std::string& identifier,
                                               const JobEndRecord* asked) const {
  auto found = m_live.find(identifier);
  if (found == m_live.end()) return false;
  const JobEndRecord* kept = found->second->AttemptEnd();
  // The attempt the item joined was asked just before: once a log.
  return kept != nullptr && kept != asked && kept->Claimed();
}

IndexingJobInfo* JobInfoRegistry::GetLocked(IndexingJobType kind, const std::string& identifier,
                                            const std::string& dbGroup,
                                            const std::string& dbName, bool& created,
                                            uint64_t jobId, uint32_t deploymentNo) {
  // Sweeping before the look-up means an object idle for too long is not revived: with the default
  // 3600 seconds, one last used at 1000 and asked for at 4600 is retired here, and a new one is
  // made below.
  CollectLocked();
  auto found = m_live.find(identifier);
  if (found != m_live.end()) {
    // A look-up is a use: the caller may hold the pointer for a while
    // before (or without) counting it, so the idle period starts again.
    found->second->TouchAccessTime();
    // kind, jobId and deploymentNo are not applied to an object found; `created` stays false, as
    // both callers set it before the call.
    return found->second.get();
  }

  std::unique_ptr<IndexingJobInfo> info = Make(kind, identifier, dbGroup, dbName, jobId);
  if (!info) return nullptr;
  // The clock goes in before the first touch, so the access time is on the same scale as the Now()
  // that CollectLocked compares it with.
  info->SetClock(m_clock);
  info->TouchAccessTime();
  info->SetShutdownFlag(m_shutdownFlag);
  if (deploymentNo != 0) info->SetPlexaNumber(deploymentNo);
  // Taken before the move, which leaves `info` null; the object itself stays at this address.
  IndexingJobInfo* raw = info.get();
  m_live.emplace(identifier, std::move(info));
  created = true;
  return raw;
}

bool JobInfoRegistry::EndAttempt(const std::string& identifier, const IndexingJobInfo* held) {
  // Steady time rather than the registry's clock, because the note is compared with an item's
  // madeAt, which is a steady_clock time.
  const auto now = std::chrono::steady_clock::now();
  const std::unique_lock<std::mutex> lock = Lock();
  const auto oldest = now - std::chrono::seconds(m_graceSeconds);
  // Old notes are dropped only here, at the next end of an attempt of whichever job. A later end
  // under the same identifier overwrites the earlier note.
  for (auto it = m_attemptsEnded.begin(); it != m_attemptsEnded.end();) {
    it = it->second < oldest ? m_attemptsEnded.erase(it) : std::next(it);
  }
  m_attemptsEnded[identifier] = now;
  return ReleaseLocked(identifier, held);
}

bool JobInfoRegistry::AttemptEndedSinceLocked(const std::string& identifier,
                                              std::chrono::steady_clock::time_point since) const {
  auto found = m_attemptsEnded.find(identifier);
  // A tie counts as ended: with a note at 10, items made at 9 or 10 belong to the ended attempt,
  // and one made at 11 does not.
  return found != m_attemptsEnded.end() && found->second >= since;
}

IndexingJobInfo* JobInfoRegistry::Find(const std::string& identifier) {
  const std::unique_lock<std::mutex> lock = Lock();
  auto found = m_live.find(identifier);
  if (found == m_live.end()) return nullptr;
  found->second->TouchAccessTime();
  return found->second.get();
}

bool JobInfoRegistry::Release(const std::string& identifier) {
  const std::unique_lock<std::mutex> lock = Lock();
  auto found = m_live.find(identifier);
  if (found == m_live.end()) return false;
  // Moving the pointer into the retired list keeps the object at its address, so raw pointers
  // handed out earlier still work during the grace period.
  m_retired.push_back(Retired{std::move(found->second), Now()});
  m_live.erase(found);
  CollectLocked();
  return true;
}

bool JobInfoRegistry::Release(const std::string& identifier, const IndexingJobInfo* held) {
  const std::unique_lock<std::mutex> lock = Lock();
  return ReleaseLocked(identifier, held);
}

bool JobInfoRegistry::ReleaseLocked(const std::string& identifier, const IndexingJobInfo* held) {
  auto found = m_live.find(identifier);
  // `held` is compared by address and never read through. A null `held` matches nothing, as no
  // live entry is null.
  if (found == m_live.end() || found->second.get() != held) return false;
  m_retired.push_back(Retired{std::move(found->second), Now()});
  m_live.erase(found);
  // With a grace period of 0 and no access counted, this sweep deletes the object just retired, so
  // the caller must not use `held` afterwards.
  CollectLocked();
  return true;
}

size_t JobInfoRegistry::Size() {
  const std::unique_lock<std::mutex> lock = Lock();
  // Counts without sweeping, so objects already past their idle period are included until the next
  // sweep.
  return m_live.size();
}

size_t JobInfoRegistry::RetiredSize() {
  const std::unique_lock<std::mutex> lock = Lock();
  return m_retired.size();
}

void JobInfoRegistry::SetPeriods(time_t graceSeconds, time_t idleSeconds) {
  const std::unique_lock<std::mutex> lock = Lock();
  m_graceSeconds = graceSeconds;
  m_idleSeconds = idleSeconds;
}

void JobInfoRegistry::SetClock(time_t (*clock)()) {
  const std::unique_lock<std::mutex> lock = Lock();
  m_clock = clock;
  for (auto& entry : m_live) {
    entry.second->SetClock(clock);
    // Access times stamped by the previous clock mean nothing on the new one, so each idle period
    // starts again.
    entry.second->TouchAccessTime();
  }
  for (Retired& retired : m_retired) retired.info->SetClock(clock);
}

void JobInfoRegistry::PurgeUnused() {
  const std::unique_lock<std::mutex> lock = Lock();
  // The grace period is skipped: a pointer held without being counted dangles after this.
  m_retired.remove_if([](const Retired& r) { return r.info->GetAccessCount() == 0; });
}

void JobInfoRegistry::SetLockWatch(void (*watch)(void*), void* context) {
  m_lockWatch = watch;
  m_lockWatchContext = context;
}

std::unique_lock<std::mutex> JobInfoRegistry::Lock() {
  // The watch runs before the mutex is taken because it may call the registry itself, which would
  // deadlock under the lock.
  if (m_lockWatch != nullptr) m_lockWatch(m_lockWatchContext);
  return std::unique_lock<std::mutex>(m_mutex);
}

// Takes no lock; m_clock is guarded by the mutex, so callers hold it already.
time_t JobInfoRegistry::Now() const { return m_clock ? m_clock() : time(nullptr); }

void JobInfoRegistry::CollectLocked() {
  const time_t now = Now();
  for (auto it = m_live.begin(); it != m_live.end();) {
    IndexingJobInfo* info = it->second.get();
    // Both conditions are needed: an object in long use has a count but perhaps an old access
    // time, and one just looked up has a fresh time but perhaps no count yet.
    if (EndsWhenIdle(info->GetJobType()) && info->GetAccessCount() == 0 &&
        now - info->GetLastAccessTime() >= m_idleSeconds) {
      m_retired.push_back(Retired{std::move(it->second), now});
      it = m_live.erase(it);
    } else {
      ++it;
    }
  }
  // A retired object may still be reached through a pointer taken before its
  // release; the grace period covers callers that hold it without a guard.
  m_retired.remove_if([&](const Retired& r) {
    // With the default 600 seconds, an object retired at 4600 goes in the first sweep at 5200 or
    // later that finds its count at 0.
    return r.info->GetAccessCount() == 0 && now - r.since >= m_graceSeconds;
  });
}

}  // namespace I2
