#include "platform/runtime/job_info.h"

namespace I2 {

IndexingJobInfo::IndexingJobInfo(IndexingJobType type, const std::string& identifier,
                                 const std::string& dbGroup, const std::string& dbName)
    : m_jobType(type),
      m_dbGroup(dbGroup),
      m_dbName(dbName),
      m_creationTime(time(nullptr)),
      m_identifier(identifier),
      m_lastAccessTime(m_creationTime) {}

IndexingJobInfo::~IndexingJobInfo() = default;

std::string IndexingJobInfo::JobIdentifier(IndexingJobType kind, const std::string& text) {
  if (text.empty()) return std::string();
  return std::to_string(kind) + ":" + text;
}

std::string IndexingJobInfo::JobIdentifier(IndexingJobType kind, const std::string& dbName,
                                           uint64_t jobId, uint32_t jobType) {
  if (dbName.empty()) return std::string();
  return std::to_string(kind) + ":" + dbName + ":" + std::to_string(jobId) + ":" +
         std::to_string(jobType);
}

CUrError IndexingJobInfo::GetError() const {
  KwCriticalSectionLock lock(&m_lock);
  return m_error;
}

void IndexingJobInfo::SetError(const CUrError& error) {
  KwCriticalSectionLock lock(&m_lock);
  m_error = error;
}

bool IndexingJobInfo::ShouldQuitJob() const {
  if (m_quit.load()) return true;
  const std::atomic<bool>* shutdown = m_shutdown.load();
  return shutdown != nullptr && shutdown->load();
}

time_t IndexingJobInfo::Now() const {
  time_t (*clock)() = m_clock.load();
  return clock != nullptr ? clock() : time(nullptr);
}

void IndexingJobInfo::IncrAccessCount() {
  ++m_accessCount;
  TouchAccessTime();
}

void IndexingJobInfo::DecrAccessCount() {
  // Never below zero: an unmatched release must not hide a later user.
  int32_t count = m_accessCount.load();
  while (count > 0 && !m_accessCount.compare_exchange_weak(count, count - 1)) {
  }
  TouchAccessTime();
}

AccessJobInfo::~AccessJobInfo() {
  if (m_info) m_info->DecrAccessCount();
}

void AccessJobInfo::SetJobInfo(IndexingJobInfo* info) {
  if (info == nullptr || m_info != nullptr) return;
  m_info = info;
  m_info->IncrAccessCount();
}

}  // namespace I2
