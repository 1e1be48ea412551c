/*
 * Answers cloud-detail lookups from a process-wide table in memory and logs each lookup. One mutex
 * guards the table, the preset error and the log, so a lookup never sees a half-made change. An
 * error set with SetError fails lookups before the table is consulted, until a success error or
 * Reset clears it.
 */
#include "platform/services/idx_db_info_cache.h"

namespace I2 {
namespace Utils {

IdxDbInfoCache* IdxDbInfoCache::Instance() {
  static IdxDbInfoCache* cache = new IdxDbInfoCache();  // never destroyed
  return cache;
}

CUrError IdxDbInfoCache::GetCloudDetails(const std::string& dbGroup, const std::string& dbName,
                                         unsigned long appType, std::string& cloudName,
                                         uint64_t& cloudId, uint64_t& backupsetId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Recorded ahead of both error exits, so failed lookups show up in Questions too. The appType is
  // only recorded; it plays no part in the key.
  m_questions.Add(Question{dbGroup, dbName, appType});
  if (m_error.IsError()) return m_error;
  auto it = m_details.find({dbGroup, dbName});
  if (it == m_details.end()) {
    return FXERR(22, "No cloud details for database [%s][%s]", dbGroup.c_str(), dbName.c_str());
  }
  cloudName = it->second.cloudName;
  cloudId = it->second.cloudId;
  backupsetId = it->second.backupsetId;
  return CUrError::Success();
}

void IdxDbInfoCache::SetCloudDetails(const std::string& dbGroup, const std::string& dbName,
                                     const CloudDetails& details) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Replaces the entry already held for the same pair.
  m_details[{dbGroup, dbName}] = details;
}

void IdxDbInfoCache::SetError(const CUrError& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_error = error;
}

std::vector<IdxDbInfoCache::Question> IdxDbInfoCache::Questions() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_questions.Snapshot();
}

void IdxDbInfoCache::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_details.clear();
  m_error = CUrError();
  m_questions.Clear();
}

}  // namespace Utils
}  // namespace I2
