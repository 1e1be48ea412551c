// Job information: what the work items of one job share about it.
//
// The database manager makes one job information object per job identifier
// on first use, hands the same object to every work item of the job and
// releases it when the job ends (db_manager.h). The work items of a job run
// at the same time on different pool threads, so every member here may be
// called from any thread: the flags are atomic and the recorded error is
// guarded; the end of a backup job has a record of its own
// (job_end_record.h).
//
// Kinds (IndexingJobType): 1 backup playback (BackupJobInfo), 3 browse
// session (SolrBrowseJobInfo), 7 live update, 8 reconstruction and 10 Solr
// backup playback (SolrPlaybackJobInfo). The kinds live in
// job_info_backup.h and job_info_browse.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/runtime/indexing_job_type.h"
#include "platform/base/kw_locks.h"
#include "platform/base/mt_timer.h"
#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace I2 {

class JobEndRecord;


class IndexingJobInfo {
 public:
  IndexingJobInfo(IndexingJobType type, const std::string& identifier,
                  const std::string& dbGroup, const std::string& dbName);

  IndexingJobInfo(const IndexingJobInfo&) = delete;
  IndexingJobInfo& operator=(const IndexingJobInfo&) = delete;

  // The job's 64-bit id; 0 for jobs that have none.
  virtual uint64_t GetJobId() const { return 0; }
  virtual bool IsJobDone() { return false; }
  virtual bool DoCleanUp() { return false; }
  // The end of this attempt of the job, for a job whose attempts end
  // (a backup's); null for the others. Owned by the object.
  virtual const JobEndRecord* AttemptEnd() const { return nullptr; }
  virtual ~IndexingJobInfo();

  // Identifier texts under which the database manager keeps job
  // information. An identifier that cannot be formed is empty.
  //  - (kind, text): browse (2, 3) with the session id or job text,
  //    reconstruction (8) with ":" + group + ":" + name, live update (7)
  //    with name + ":" + transaction id; empty text gives "".
  //  - (kind, dbName, jobId, jobType): backup playback (1); an empty name
  //    gives "".
  static std::string JobIdentifier(IndexingJobType kind, const std::string& text);
  static std::string JobIdentifier(IndexingJobType kind, const std::string& dbName,
                                   uint64_t jobId, uint32_t jobType);

  IndexingJobType GetJobType() const { return m_jobType; }
  const std::string& GetJobIdentifier() const { return m_identifier; }
  std::string GetDbGroup() const { return m_dbGroup; }
  std::string GetDbName() const { return m_dbName; }
  time_t GetCreationTime() const { return m_creationTime; }

  CUrError GetError() const;
  void SetError(const CUrError& error);

  void StartTimer() { m_timer.Start(); }
  void StopTimer() { m_timer.Stop(); }
  void ResetTimer() { m_timer.Reset(); }
  double GetTime() { return m_timer.GetTime(); }

  // True when the job was told to quit, or when the process-wide shutdown
  // flag (once set with SetShutdownFlag) is raised.
  bool ShouldQuitJob() const;
  void SetQuitFlag() { m_quit.store(true); }
  void ResetQuitFlag() { m_quit.store(false); }
  // The flag is not owned and must outlive this object; null: none.
  void SetShutdownFlag(const std::atomic<bool>* flag) { m_shutdown.store(flag); }

  uint32_t GetPlexaNumber() const { return m_plexaNumber.load(); }
  void SetPlexaNumber(uint32_t number) { m_plexaNumber.store(number); }
  uint32_t GetPlexaId() const { return m_plexaId.load(); }
  void SetPlexaId(uint32_t id) { m_plexaId.store(id); }

  // The number of work items using the object (AccessJobInfo counts them).
  void IncrAccessCount();
  void DecrAccessCount();
  int32_t GetAccessCount() const { return m_accessCount.load(); }
  // Seconds since 1970 of the last use: a change of the access count, or a
  // look-up through the registry (TouchAccessTime).
  time_t GetLastAccessTime() const { return m_lastAccessTime.load(); }
  void TouchAccessTime() { m_lastAccessTime.store(Now()); }
  // The clock of the access times (null: time(nullptr)); the registry that
  // keeps the object gives it its own, so idle periods are measured on one
  // clock.
  void SetClock(time_t (*clock)()) { m_clock.store(clock); }

 private:
  time_t Now() const;

  mutable KwCriticalSection m_lock;  // guards m_error
  const IndexingJobType m_jobType;
  std::atomic<uint32_t> m_plexaNumber{0};
  const std::string m_dbGroup;
  const std::string m_dbName;
  std::atomic<bool> m_quit{false};
  std::atomic<const std::atomic<bool>*> m_shutdown{nullptr};
  CUrError m_error;
  const time_t m_creationTime;
  MtTimer m_timer;
  const std::string m_identifier;
  std::atomic<time_t> m_lastAccessTime;
  std::atomic<uint32_t> m_plexaId{2};
  std::atomic<int32_t> m_accessCount{0};
  std::atomic<time_t (*)()> m_clock{nullptr};
};

// Keeps a job information object counted as used for a scope.
class AccessJobInfo {
 public:
  AccessJobInfo() = default;
  explicit AccessJobInfo(IndexingJobInfo* info) { SetJobInfo(info); }
  ~AccessJobInfo();

  AccessJobInfo(const AccessJobInfo&) = delete;
  AccessJobInfo& operator=(const AccessJobInfo&) = delete;

  // Holds info and counts the use. info must not be null and the guard must
  // be empty; a null info or a second call is ignored.
  void SetJobInfo(IndexingJobInfo* info);
  IndexingJobInfo* GetJobInfo() const { return m_info; }

 private:
  IndexingJobInfo* m_info = nullptr;
};

// Runs the job's timer for a scope.
class IdxJobTimeController {
 public:
  explicit IdxJobTimeController(IndexingJobInfo* info) : m_info(info) {
    if (m_info) m_info->StartTimer();
  }
  ~IdxJobTimeController() {
    if (m_info) m_info->StopTimer();
  }

  IdxJobTimeController(const IdxJobTimeController&) = delete;
  IdxJobTimeController& operator=(const IdxJobTimeController&) = delete;

 private:
  IndexingJobInfo* m_info;
};

}  // namespace I2

#pragma GCC visibility pop
