#include "platform/runtime/job_info_backup.h"

#include <algorithm>

#include "platform/base/ev_debug.h"
#include "platform/base/logged_text.h"
#include "platform/net/msg_handler_param.h"
#include "platform/files/path_utils.h"

namespace I2 {

deferredLogPlayBack_t::deferredLogPlayBack_t() = default;
deferredLogPlayBack_t::~deferredLogPlayBack_t() = default;

BackupJobInfo::BackupJobInfo(const std::string& identifier, const std::string& dbGroup,
                             const std::string& dbName, uint64_t jobId, IndexingJobType type)
    : IndexingJobInfo(type, identifier, dbGroup, dbName), m_jobId(jobId) {}

BackupJobInfo::~BackupJobInfo() = default;

// --- Per-stream bookkeeping ------------------------------------------------

BackupJobInfo::StreamState& BackupJobInfo::StreamLocked(const std::string& mangledStreamId) {
  return m_streams[mangledStreamId];
}

bool BackupJobInfo::StreamCompleteLocked(const StreamState& stream) const {
  if (stream.total == stream_playback_info_t::kUnknownTotal) return false;
  return stream.lastPlayed >= stream.total;
}

int32_t BackupJobInfo::ShouldPlayLogFile(const std::string& streamId, const std::string& view,
                                         const std::string& part, const std::string& logName) {
  const uint32_t number = Utils::makeLogfileNumber(logName);
  if (number == 0) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  StreamState& stream = StreamLocked(Utils::MangleStreamId(streamId, view, part));
  if (stream.played.count(number) != 0 || number <= stream.lastPlayed) return 0;
  if (stream.total != stream_playback_info_t::kUnknownTotal && number > stream.total) return 0;
  const uint32_t due = number - stream.lastPlayed;
  return due > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(due);
}

CUrError BackupJobInfo::UpdateLastPlayedLog(const std::string& mangledStreamId,
                                            const std::string& logName, uint32_t status) {
  const uint32_t number = Utils::makeLogfileNumber(logName);
  if (number == 0) return FXERR(22, "Not an action-log file name [%s]", logName.c_str());
  if (status > 1) return FXERR(22, "Unknown log playback status [%u]", status);
  std::lock_guard<std::mutex> lock(m_mutex);
  StreamState& stream = StreamLocked(mangledStreamId);
  if (status == 1) {
    stream.failed = true;
    return CUrError::Success();
  }
  stream.played.insert(number);
  stream.lastLogName = logName;
  // Advance over every log now played in order; keep only the out-of-order
  // ones in the set.
  while (stream.played.count(stream.lastPlayed + 1) != 0) {
    stream.played.erase(++stream.lastPlayed);
  }
  return CUrError::Success();
}

CUrError BackupJobInfo::UpdateLastPlayedLog(const std::string& streamId, const std::string& view,
                                            const std::string& part, const std::string& logName,
                                            uint32_t status) {
  return UpdateLastPlayedLog(Utils::MangleStreamId(streamId, view, part), logName, status);
}

bool BackupJobInfo::IsAllLogsPlayed() {
  if (!m_commitReceived.load()) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_streams) {
    const StreamState& stream = entry.second;
    if (stream.total == stream_playback_info_t::kUnknownTotal) continue;  // not in the commit
    if (!StreamCompleteLocked(stream)) return false;
  }
  return true;
}

bool BackupJobInfo::IsPlayBackDoneWithErrors() {
  if (!m_commitReceived.load()) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  bool anyFailed = false;
  for (const auto& entry : m_streams) {
    const StreamState& stream = entry.second;
    if (stream.failed) {
      anyFailed = true;
      continue;
    }
    if (stream.total == stream_playback_info_t::kUnknownTotal) continue;
    if (!StreamCompleteLocked(stream)) return false;
  }
  return anyFailed;
}

bool BackupJobInfo::IsStreamErrorFound(const std::string& streamId, const std::string& view,
                                       const std::string& part) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_streams.find(Utils::MangleStreamId(streamId, view, part));
  return found != m_streams.end() && found->second.failed;
}

uint32_t BackupJobInfo::getNumSuccessfullStreams() {
  std::lock_guard<std::mutex> lock(m_mutex);
  uint32_t count = 0;
  for (const auto& entry : m_streams) {
    if (!entry.second.failed && StreamCompleteLocked(entry.second)) ++count;
  }
  return count;
}

void BackupJobInfo::UpdateJobCommitInfo(Indexing::JobCommit& commit) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t entries = commit.ListSize(Indexing::JobCommit::kStreamFilesCounts);
    for (size_t i = 0; i < entries; ++i) {
      const LxMessageBase& entry = commit.ListAt(Indexing::JobCommit::kStreamFilesCounts, i);
      const std::string key = Utils::MangleStreamId(
          entry.GetString(Indexing::StreamFilesCount::kStreamId),
          entry.GetString(Indexing::StreamFilesCount::kView),
          entry.GetString(Indexing::StreamFilesCount::kPart));
      const int64_t count = entry.GetInt64(Indexing::StreamFilesCount::kNumLogFiles);
      // A stream can name at most 0xFFFFFFFE logs: the all-ones total means
      // "not known".
      StreamLocked(key).total =
          count <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(count, 0xFFFFFFFE));
    }
  }
  m_commitReceived.store(true);
  m_endRecord->NoteCommitFileCame();
}

CUrError BackupJobInfo::getCommittedStreamInfo(const std::string& streamId,
                                               const std::string& view, const std::string& part,
                                               stream_playback_info_t& info) {
  const std::string key = Utils::MangleStreamId(streamId, view, part);
  std::lock_guard<std::mutex> lock(m_mutex);
  info.mangledStreamId = key;
  auto found = m_streams.find(key);
  if (found == m_streams.end() || found->second.total == stream_playback_info_t::kUnknownTotal) {
    if (found != m_streams.end()) info.lastPlayed = found->second.lastPlayed;
    return FXERR(22, "Stream [%s] is not named by the job commit of job [%llu]", key.c_str(),
                 static_cast<unsigned long long>(m_jobId));
  }
  info.lastPlayed = found->second.lastPlayed;
  info.total = found->second.total;
  info.errorFound = found->second.failed;
  info.lastLogName = found->second.lastLogName;
  return CUrError::Success();
}

namespace {

void StoreUnlessUnset(std::atomic<uint32_t>& known, uint32_t value) {
  if (value != 0) known.store(value);
}

}  // namespace

void BackupJobInfo::SetPropertiesFromStreamInfo(Indexing::StreamInfo& stream) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_appGuid = stream.GetString(Indexing::StreamInfo::kAppGuid);
  }
  // A job's type and times do not change while it is played; a stream
  // that does not name them (a re-queued log's request) leaves them known.
  StoreUnlessUnset(m_bkpType, stream.GetUInt32(Indexing::StreamInfo::kBackupType));
  StoreUnlessUnset(m_startTime, stream.GetUInt32(Indexing::StreamInfo::kStartTime));
  StoreUnlessUnset(m_endTime, stream.GetUInt32(Indexing::StreamInfo::kEndTime));
  const uint32_t deploymentNo = stream.GetUInt32(Indexing::StreamInfo::kDeploymentNumber);
  if (deploymentNo != 0) SetPlexaNumber(deploymentNo);
  m_initialized.store(true);
}

std::string BackupJobInfo::GetAppGUID() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_appGuid;
}

void BackupJobInfo::AddRefusedItems(size_t count, const std::vector<std::string>& ids) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refusedCount += count;
  for (const std::string& id : ids) {
    if (m_refusedIds.size() >= kNamedRefusals) break;
    m_refusedIds.push_back(id);
  }
}

size_t BackupJobInfo::GetRefusedItemCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_refusedCount;
}

std::vector<std::string> BackupJobInfo::GetNamedRefusedIds() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_refusedIds;
}

std::string BackupJobInfo::DescribeRefusedItems() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Utils::NamedItems(m_refusedIds, m_refusedCount, kNamedRefusals);
}

// --- Valid archive-file offsets ----------------------------------------------

void BackupJobInfo::AddValidOffsetForAfile(uint32_t afileId, uint64_t offset) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_validOffsets[afileId].insert(offset);
}

void BackupJobInfo::setAFOFMapInitialize(bool value) {
  if (value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_loadedOffsets == nullptr) {
      auto largest = std::make_unique<std::map<uint32_t, uint64_t>>();
      for (const auto& afile : m_validOffsets) {
        if (!afile.second.empty()) largest->emplace(afile.first, *afile.second.rbegin());
      }
      m_loadedOffsets = std::move(largest);
    }
  }
  m_afofInitialized.store(value);
}

bool BackupJobInfo::isAFOFsetValid(uint32_t afileId, uint64_t offset, uint64_t& validOffset) {
  if (m_afofInitialized.load()) {
    auto found = m_loadedOffsets->find(afileId);
    validOffset = found != m_loadedOffsets->end() ? found->second : 0;
    return offset < validOffset;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_validOffsets.find(afileId);
  if (found == m_validOffsets.end() || found->second.empty()) {
    validOffset = 0;
    return false;
  }
  validOffset = *found->second.rbegin();
  return offset < validOffset;
}

void BackupJobInfo::logValidAFOF() {
  EvDebug logger;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& afile : m_validOffsets) {
    for (uint64_t offset : afile.second) {
      logger.DebugLvl(__PRETTY_FUNCTION__, 5, "Job [%llu] archive file [%u] valid offset [%llu]",
                      static_cast<unsigned long long>(m_jobId), afile.first,
                      static_cast<unsigned long long>(offset));
    }
  }
}

// --- Counters and flags ------------------------------------------------------

void BackupJobInfo::UpdateAddedItemCount(unsigned long count) {
  KwCriticalSectionLock lock(&m_itemCountLock);
  m_addedItemCount += count;
}

uint64_t BackupJobInfo::GetAddedItemCount() {
  KwCriticalSectionLock lock(&m_itemCountLock);
  return m_addedItemCount;
}

bool BackupJobInfo::CheckAndSetJobEndProcessingInProgress() { return !m_endRecord->Claim(); }

// --- SolrPlaybackJobInfo -----------------------------------------------------

SolrPlaybackJobInfo::SolrPlaybackJobInfo(const std::string& identifier,
                                         const std::string& dbGroup, const std::string& dbName,
                                         uint64_t jobId)
    : BackupJobInfo(identifier, dbGroup, dbName, jobId, kJobTypeSolrBackup) {}

SolrPlaybackJobInfo::~SolrPlaybackJobInfo() = default;

bool SolrPlaybackJobInfo::AcquireCloudLaptopStatsCheckLock() {
  bool expected = false;
  return m_statsCheckHeld.compare_exchange_strong(expected, true);
}

void SolrPlaybackJobInfo::ReleaseCloudLaptopStatsCheckLock() { m_statsCheckHeld.store(false); }

}  // namespace I2
