/*
 * Asks the current job-manager service for the operation type of a job. The query object keeps the
 * host and whether the connection succeeded, so init must succeed before getOpTypeForJob can
 * answer. The default service refuses every connection.
 */
#include "platform/services/kw_job_query.h"

namespace I2 {
namespace JobManager {

namespace {

// No job manager can be reached without an installed service.
class UnreachableService : public Service {
 public:
  bool Connect(int, const std::string&) override { return false; }
  bool OpTypeForJob(const std::string&, uint64_t, KWOpType&) override { return false; }
};

Service& DefaultService() {
  static UnreachableService service;
  return service;
}

Seam<Service> g_seam(&DefaultService);

}  // namespace

Service& CurrentService() { return g_seam.Current(); }

ScopedService::ScopedService(Service& service) : m_scope(g_seam, service) {}

ScopedService::~ScopedService() = default;

}  // namespace JobManager
}  // namespace I2

int KWJobQuery::init(const char* host) {
  // Cleared before anything can fail, so a repeated init with an empty host does not keep the
  // earlier connection's state.
  m_connected = false;
  m_host = host != nullptr ? host : "";
  if (m_host.empty()) return 0;
  m_connected = I2::JobManager::CurrentService().Connect(m_platformType, m_host);
  return m_connected ? 1 : 0;
}

int KWJobQuery::getOpTypeForJob(uint64_t jobId, KWOpType& opType) {
  KWOpType answer = KW_OPTYPE_NONE;
  const bool answered =
      m_connected && I2::JobManager::CurrentService().OpTypeForJob(m_host, jobId, answer);
  // The service writes to a local, so a value it set before returning false does not reach the
  // caller.
  opType = answered ? answer : KW_OPTYPE_NONE;
  return answered ? 1 : 0;
}
