/*
 * Stands in for a job manager with a table of operation types by job id. Connect and OpTypeForJob
 * count each call before deciding its result, so the counters include failures. The two are
 * scripted apart: SetReachable governs connections, FailQueries governs queries, and one mutex
 * guards it all.
 */
#include "platform/services/recording_job_manager.h"

namespace I2 {
namespace JobManager {

RecordingJobManager::RecordingJobManager() : m_installer(*this) {}

RecordingJobManager::~RecordingJobManager() = default;

void RecordingJobManager::SetOpType(uint64_t jobId, KWOpType opType) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_opTypes[jobId] = opType;
}

void RecordingJobManager::SetReachable(bool reachable) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reachable = reachable;
}

void RecordingJobManager::FailQueries(unsigned times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Adds to what is still pending: FailQueries(2) followed by FailQueries(3) makes the next five
  // queries fail.
  m_failQueries += times;
}

unsigned RecordingJobManager::ConnectCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connects;
}

unsigned RecordingJobManager::QueryCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queries;
}

std::vector<std::pair<std::string, int>> RecordingJobManager::Connections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections.Snapshot();
}

bool RecordingJobManager::Connect(int platformType, const std::string& host) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_connects;
  m_connections.Add({host, platformType});
  return m_reachable;
}

bool RecordingJobManager::OpTypeForJob(const std::string&, uint64_t jobId, KWOpType& opType) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_queries;
  // Scripted failures come before the table, so a known job id fails as well until the count is
  // back to 0.
  if (m_failQueries > 0) {
    --m_failQueries;
    return false;
  }
  auto found = m_opTypes.find(jobId);
  // An unknown job fails just like a scripted failure, and in both cases opType keeps the caller's
  // value.
  if (found == m_opTypes.end()) return false;
  opType = found->second;
  return true;
}

}  // namespace JobManager
}  // namespace I2
