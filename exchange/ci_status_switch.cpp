/*
 * Decides per job whether the content-indexing state is left out. One mutex covers both the
 * reading of the two settings and the comparison, so a caller never compares against a half-read
 * pair.
 */
#include "exchange/ci_status_switch.h"

#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"

namespace I2 {

void CIStatusSwitch::ReadWhileUnset(EvDebug& logger) {
  if (m_skipCIStatusUpdation >= 0) return;
  // An absent key leaves the preset; the reader's result says nothing more.
  Utils::ConfigLoader config;
  config.TryGetProperty(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION, m_skipCIStatusUpdation);
  EV_LOG(logger, 2, "skipCIStatusUpdation:[%s]", m_skipCIStatusUpdation > 0 ? "TRUE" : "FALSE");
  config.TryGetProperty(CONFIGID_INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION_LAST_JID, m_lastJobId);
  EV_LOG(logger, 2, "skipCIStatusUpdation last jobId:[%d]", m_lastJobId);
}

bool CIStatusSwitch::HoldsFor(uint64_t jobId, EvDebug& logger) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ReadWhileUnset(logger);
  if (m_skipCIStatusUpdation < 1) return false;
  // Sign extension turns -1, also the value kept when the key is absent, into 2^64-1, which no job
  // id exceeds; with 500, job 500 passes and 501 does not.
  const auto lastJobId = static_cast<uint64_t>(static_cast<int64_t>(m_lastJobId));
  if (m_lastJobId != 0 && jobId > lastJobId) return false;
  EV_LOG(logger, 2, "skipCIStatusUpdation is set and currentJobId[%lld] is older than the last jobId:[%d]",
         static_cast<long long>(jobId), m_lastJobId);
  return true;
}

}  // namespace I2
