// Job information of backup playback jobs: which logs of which stream are
// played, what the job-commit file announced, the job's properties from its
// stream information and the valid archive-file offsets.
//
// Streams are keyed by the mangled stream id (I2::Utils::MangleStreamId of
// stream id, view and part). Log files are named by
// I2::Utils::makeLogfileName(n), numbered from 1 per stream. Every member may
// be called from any thread; the streams of one job play at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/job_end_record.h"
#include "platform/runtime/job_info.h"
#include "platform/messages/indexing.h"

#pragma GCC visibility push(default)

namespace I2 {

class MsgHandlerParam;

// A held-back log playback of one stream.
struct deferredLogPlayBack_t {
  deferredLogPlayBack_t();
  ~deferredLogPlayBack_t();  // deletes the held-back request

  deferredLogPlayBack_t(const deferredLogPlayBack_t&) = delete;
  deferredLogPlayBack_t& operator=(const deferredLogPlayBack_t&) = delete;

  std::unique_ptr<MsgHandlerParam> request;
  bool pending = false;
  std::string logName;
  Indexing::StreamInfo stream;
};

// The playback state of one stream, as getCommittedStreamInfo reports it.
struct stream_playback_info_t {
  static constexpr uint32_t kUnknownTotal = 0xFFFFFFFF;

  stream_playback_info_t() = default;
  ~stream_playback_info_t() = default;

  uint32_t lastPlayed = 0;           // number of the last log played in order
  uint32_t total = kUnknownTotal;    // logs named by the job-commit file
  bool errorFound = false;           // a log of the stream failed
  std::string mangledStreamId;
  deferredLogPlayBack_t deferred;
  std::string lastLogName;           // file name of the last log played
};

class BackupJobInfo : public IndexingJobInfo {
 public:
  BackupJobInfo(const std::string& identifier, const std::string& dbGroup,
                const std::string& dbName, uint64_t jobId,
                IndexingJobType type = kJobTypeBackup);
  ~BackupJobInfo() override;

  uint64_t GetJobId() const override { return m_jobId; }

  // --- Job-commit and per-stream bookkeeping ---------------------------

  // Number of logs due up to and including logName: 1 when it is the next
  // log of the stream, n > 1 when the n - 1 logs before it are not played
  // yet, and 0 or less when it is already played, lies beyond the total the
  // job-commit file named or is not a log file name.
  int32_t ShouldPlayLogFile(const std::string& streamId, const std::string& view,
                            const std::string& part, const std::string& logName);

  // Records a log of a stream as played (status 0) or failed (status 1).
  // Error 22 for a name that is not a log file name or another status.
  virtual CUrError UpdateLastPlayedLog(const std::string& mangledStreamId,
                                       const std::string& logName, uint32_t status);
  CUrError UpdateLastPlayedLog(const std::string& streamId, const std::string& view,
                               const std::string& part, const std::string& logName,
                               uint32_t status);

  // True once the job-commit file is recorded and every log of every stream
  // it names has been played (a stream with 0 or fewer logs has none due).
  virtual bool IsAllLogsPlayed();

  // True once the commit file is recorded, some stream failed, and every
  // stream without a failure has played all its logs: the job cannot finish
  // cleanly any more.
  bool IsPlayBackDoneWithErrors();
  bool IsStreamErrorFound(const std::string& streamId, const std::string& view,
                          const std::string& part);
  // Streams named by the commit file whose logs are all played, none failed.
  uint32_t getNumSuccessfullStreams();

  // Keeps the number of logs of each stream of the job-commit file and marks
  // the commit as received, in the end record too. A negative number counts
  // as 0.
  void UpdateJobCommitInfo(Indexing::JobCommit& commit);

  // Fills lastPlayed (and lastLogName) of the stream and, when the commit
  // file named it, total. Error 22 when the commit file did not name the
  // stream; total then stays kUnknownTotal.
  CUrError getCommittedStreamInfo(const std::string& streamId, const std::string& view,
                                  const std::string& part, stream_playback_info_t& info);

  // Takes the job's properties from the stream information of its first
  // action log: application GUID, backup type, start and end time, and the
  // deployment number; marks the object initialised.
  void SetPropertiesFromStreamInfo(Indexing::StreamInfo& stream);

  // --- Valid archive-file offsets ----------------------------------------

  // Offsets are recorded until the job's offsets are marked loaded
  // (setAFOFMapInitialize(true)); from then on they are the job's for good,
  // and the streams of the job check them without a lock: an offset added
  // later is not seen by isAFOFsetValid.
  void AddValidOffsetForAfile(uint32_t afileId, uint64_t offset);
  // True when offset lies before the largest valid offset recorded for the
  // archive file; validOffset receives that largest offset (0: none).
  bool isAFOFsetValid(uint32_t afileId, uint64_t offset, uint64_t& validOffset);
  void logValidAFOF();

  // --- Counters and flags -------------------------------------------------

  void UpdateAddedItemCount(unsigned long count);
  uint64_t GetAddedItemCount();

  // Items of the job that the index refused, each the failure of its item
  // alone: every stream plays on, and the job ends failed. The first
  // kNamedRefusals ids are kept to name them at the job end.
  static constexpr size_t kNamedRefusals = 10;
  void AddRefusedItems(size_t count, const std::vector<std::string>& ids);
  size_t GetRefusedItemCount() const;
  // The ids kept to name: the job's first kNamedRefusals, however many logs
  // refused items.
  std::vector<std::string> GetNamedRefusedIds() const;
  // "[id], [id] and [n] more", or empty when none was refused.
  std::string DescribeRefusedItems() const;

  // Returns whether the job end had been started and marks it started:
  // false exactly once per object (the claim of EndRecord()).
  bool CheckAndSetJobEndProcessingInProgress();
  // The end of this attempt of the job (job_end_record.h), shared with
  // every work item that works on the job; it outlives the object.
  std::shared_ptr<JobEndRecord> EndRecord() const { return m_endRecord; }
  const JobEndRecord* AttemptEnd() const override { return m_endRecord.get(); }

  void SetSkipJobEndProcessing(bool skip) { m_skipJobEnd.store(skip); }
  bool ShouldSkipJobEndProcessing() const { return m_skipJobEnd.load(); }
  bool IsJobCommitReceived() const { return m_commitReceived.load(); }
  bool GetIsInitialized() const { return m_initialized.load(); }
  std::string GetAppGUID() const;
  uint32_t GetBkpType() const { return m_bkpType.load(); }
  uint32_t GetStartTime() const { return m_startTime.load(); }
  uint32_t GetEndTime() const { return m_endTime.load(); }
  void setAFOFMapInitialize(bool value);
  bool isAFOFMapInitialized() const { return m_afofInitialized.load(); }
  void setHasMailbox(bool value) { m_hasMailbox.store(value); }
  bool isHasMailbox() const { return m_hasMailbox.load(); }

 private:
  struct StreamState {
    std::set<uint32_t> played;
    uint32_t lastPlayed = 0;  // highest n with logs 1..n all played
    uint32_t total = stream_playback_info_t::kUnknownTotal;
    bool failed = false;
    std::string lastLogName;
  };

  StreamState& StreamLocked(const std::string& mangledStreamId);
  bool StreamCompleteLocked(const StreamState& stream) const;

  KwCriticalSection m_itemCountLock;
  uint64_t m_addedItemCount = 0;
  mutable std::mutex m_mutex;  // guards m_appGuid, m_streams, m_validOffsets, refusals
  std::string m_appGuid;
  std::atomic<uint32_t> m_bkpType{0};
  std::atomic<bool> m_commitReceived{false};
  std::atomic<uint32_t> m_endTime{0};
  std::atomic<uint32_t> m_startTime{0};
  std::atomic<bool> m_initialized{false};
  std::atomic<bool> m_skipJobEnd{false};
  const std::shared_ptr<JobEndRecord> m_endRecord = std::make_shared<JobEndRecord>();
  // Set only after m_loadedOffsets.
  std::atomic<bool> m_afofInitialized{false};
  // The largest valid offset of each archive file as the offsets were when
  // first marked loaded; made once under m_mutex and never changed, so it
  // is read without the lock once m_afofInitialized is seen set.
  std::unique_ptr<const std::map<uint32_t, uint64_t>> m_loadedOffsets;
  std::atomic<bool> m_hasMailbox{false};
  const uint64_t m_jobId;
  std::map<std::string, StreamState> m_streams;
  std::map<uint32_t, std::set<uint64_t>> m_validOffsets;
  size_t m_refusedCount = 0;             // guarded by m_mutex
  std::vector<std::string> m_refusedIds;  // guarded by m_mutex
};

// Backup job information of the Solr-based (file-system family) playback.
class SolrPlaybackJobInfo : public BackupJobInfo {
 public:
  SolrPlaybackJobInfo(const std::string& identifier, const std::string& dbGroup,
                      const std::string& dbName, uint64_t jobId);
  ~SolrPlaybackJobInfo() override;

  void EnableOptimizedSfPlayback() { m_optimizedSf.store(true); }
  bool IsOpitmizedSfPlayback() const { return m_optimizedSf.load(); }

  // Try-lock: true when the caller now holds the job's cloud-laptop
  // statistics check; a caller that gets false skips the check.
  bool AcquireCloudLaptopStatsCheckLock();
  void ReleaseCloudLaptopStatsCheckLock();

 private:
  std::atomic<bool> m_optimizedSf{false};
  std::atomic<bool> m_statsCheckHeld{false};
};

}  // namespace I2

#pragma GCC visibility pop
