// The database manager's registry of job information objects: one shared
// object per job identifier, made on first use.
//
// Lifetime. Work items hold raw pointers to the objects, so an object is
// never deleted while it may still be in use:
//  - Release (the job end) or Drop takes the object out of the lookup, so a
//    later Get for the identifier makes a new one; the object itself is kept
//    as retired until no AccessJobInfo counts it and a grace period since its
//    release has passed, then deleted.
//  - Browse and live-update objects (kinds 2, 3, 7) that nobody releases end
//    the same way once unused for the idle period: no AccessJobInfo counts
//    them and neither the count nor a look-up (Get, Find) touched them for
//    that long. Every time here is taken from the registry's clock, which it
//    hands to the objects it keeps.
//  - Backup objects (kinds 1, 10) live until released or dropped: their log
//    bookkeeping must survive the wait for the job-commit file.
// Every member may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/runtime/job_info.h"

#pragma GCC visibility push(default)

namespace I2 {

class JobEndRecord;

// What a work item of a backup job knows of the attempt it belongs to.
struct ItemAttempt {
  // The attempt it was queued for or joined; null: none.
  const JobEndRecord* joined = nullptr;
  // It joined no attempt as it started: an attempt of its job that ended
  // after `madeAt` was its own.
  bool byTime = false;
  std::chrono::steady_clock::time_point madeAt;
};

class JobInfoRegistry {
 public:
  static constexpr time_t kDefaultGraceSeconds = 600;
  static constexpr time_t kDefaultIdleSeconds = 3600;

  // shutdownFlag is put into every object made; not owned.
  explicit JobInfoRegistry(const std::atomic<bool>* shutdownFlag);
  ~JobInfoRegistry();

  JobInfoRegistry(const JobInfoRegistry&) = delete;
  JobInfoRegistry& operator=(const JobInfoRegistry&) = delete;

  // The object kept under identifier, or a new one of the kind: 1
  // BackupJobInfo, 10 SolrPlaybackJobInfo, 2 and 3 SolrBrowseJobInfo, 7
  // SolrBrowseJobInfo of job type 7. created tells whether it was made now.
  // Null for an empty identifier or another kind. An object found under the
  // identifier is returned whatever its kind; callers check with a cast.
  IndexingJobInfo* Get(IndexingJobType kind, const std::string& identifier,
                       const std::string& dbGroup, const std::string& dbName, bool& created,
                       uint64_t jobId, uint32_t deploymentNo);
  // As Get (kinds 1 and 10), for a work item of the job's attempt `item`:
  // whether that attempt has ended is asked under the registry's lock with
  // the look-up, so no end comes between them. An item of an ended attempt
  // finds nothing and makes nothing (null, `ended` true): it must not play
  // into a replay's information, nor make fresh information a replay's item
  // could join before it is let go again.
  IndexingJobInfo* GetForItem(IndexingJobType kind, const std::string& identifier,
                              const std::string& dbGroup, const std::string& dbName,
                              bool& created, uint64_t jobId, uint32_t deploymentNo,
                              const ItemAttempt& item, bool& ended);
  // The work item at the playback worker's door: whether its attempt has
  // ended (`ended`, as AttemptEnded), and, when it goes on, the information
  // kept under identifier now, or null (none is made), asked under one lock
  // so that no end comes between them: information found then is of the
  // item's attempt.
  IndexingJobInfo* FindForItem(const std::string& identifier, const ItemAttempt& item,
                               bool& ended);
  // The object kept under identifier, or null; never makes one. Like Get,
  // a look-up that finds the object counts as a use of it.
  IndexingJobInfo* Find(const std::string& identifier);

  // Takes the object out of the lookup (see Lifetime). False when none.
  bool Release(const std::string& identifier);
  // The same, only when the object under identifier is `held`: one made
  // since under the same identifier (a replay's) stays. False otherwise.
  bool Release(const std::string& identifier, const IndexingJobInfo* held);

  // The end of a backup job's attempt: the job end notes it and lets go of
  // the attempt's information, `held`, in one step (an object made since
  // under the identifier, a replay's, stays). A work item made before the
  // note belongs to the ended attempt, whatever information it found since
  // (a straggler of the attempt may make fresh information and let it go
  // again), and makes none for it: fresh information would hold that
  // attempt's failure against a replay. A replay's items are made after
  // the note; it is forgotten after the grace period. False when `held` is
  // no longer kept (the end is noted all the same).
  bool EndAttempt(const std::string& identifier, const IndexingJobInfo* held);
  // The one rule of every work item of a backup job: the attempt `item`
  // belongs to has ended when that attempt's end is claimed. An item that
  // joined none (byTime) is of the attempt going on as it asks: it has
  // ended when the end of the attempt whose information is kept under
  // identifier is claimed (from the claim on, not only from the close), or
  // when an attempt of its job ended after the item was made. The worker's
  // door, every later look-up of the item and every take of queued items
  // ask it, each under the lock of its own look-up.
  bool AttemptEnded(const std::string& identifier, const ItemAttempt& item);

  // Number of objects in the lookup, and of retired ones not yet deleted.
  size_t Size();
  size_t RetiredSize();

  // For the host and tests: the periods, and a clock to use instead of
  // time(nullptr) (null: the real clock) for the registry and every object
  // it keeps.
  void SetPeriods(time_t graceSeconds, time_t idleSeconds);
  void SetClock(time_t (*clock)());
  // For tests: `watch(context)` runs on the calling thread before each
  // taking of the registry's lock, while that thread holds none of it, so a
  // test may change the registry between two takings of one call, in a
  // fixed order (the watch's own calls of the registry are watched too).
  // Null: none, at the cost of one test of a pointer. Set only while no
  // other thread uses the registry.
  void SetLockWatch(void (*watch)(void*), void* context);

  // Deletes every retired object nobody uses, now (tests, shutdown).
  void PurgeUnused();

 private:
  struct Retired {
    std::unique_ptr<IndexingJobInfo> info;
    time_t since;
  };

  std::unique_lock<std::mutex> Lock();
  time_t Now() const;
  void CollectLocked();
  IndexingJobInfo* GetLocked(IndexingJobType kind, const std::string& identifier,
                             const std::string& dbGroup, const std::string& dbName,
                             bool& created, uint64_t jobId, uint32_t deploymentNo);
  bool AttemptEndedSinceLocked(const std::string& identifier,
                               std::chrono::steady_clock::time_point since) const;
  bool AttemptEndedLocked(const std::string& identifier, const ItemAttempt& item) const;
  // Whether the attempt of the information kept under `identifier` has its
  // end claimed; `asked` (the attempt an item joined, asked already) is
  // not asked again.
  bool KeptAttemptClaimedLocked(const std::string& identifier, const JobEndRecord* asked) const;
  bool ReleaseLocked(const std::string& identifier, const IndexingJobInfo* held);
  static std::unique_ptr<IndexingJobInfo> Make(IndexingJobType kind, const std::string& identifier,
                                               const std::string& dbGroup,
                                               const std::string& dbName, uint64_t jobId);

  const std::atomic<bool>* m_shutdownFlag;
  std::mutex m_mutex;
  std::map<std::string, std::unique_ptr<IndexingJobInfo>> m_live;
  std::list<Retired> m_retired;
  std::map<std::string, std::chrono::steady_clock::time_point> m_attemptsEnded;
  time_t m_graceSeconds = kDefaultGraceSeconds;
  time_t m_idleSeconds = kDefaultIdleSeconds;
  time_t (*m_clock)() = nullptr;
  void (*m_lockWatch)(void*) = nullptr;
  void* m_lockWatchContext = nullptr;
};

}  // namespace I2

#pragma GCC visibility pop
