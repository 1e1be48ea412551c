// The job manager's query client: what operation a job performs, asked of
// the job manager at the management server.
//
//   KWJobQuery query;
//   query.setPlatformType(2);
//   KWOpType opType = KW_OPTYPE_NONE;
//   if (query.init(host) != 0 && query.getOpTypeForJob(jobId, opType) != 0) ...
//
// Every exchange goes to the job-manager service in use. This platform has
// no transport to a job manager of its own, so by default none is reachable
// and init fails; the host or a test installs a service with
// I2::JobManager::ScopedService (RecordingJobManager in
// recording_job_manager.h answers from a table and counts).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/seam.h"

// Operation types of jobs, as the job manager names them (32-bit). Only the
// values the index server tells apart are named.
enum KWOpType : int32_t {
  KW_OPTYPE_NONE = 0,
  KW_OPTYPE_ARCHIVE = 4,
  KW_OPTYPE_EXCHANGE_IMPORT = 114,
  KW_OPTYPE_DATA_COPY = 133,
  KW_OPTYPE_PST_INGESTION = 136,
  KW_OPTYPE_LIVE_UPDATE = 148,
};

class KWJobQuery {
 public:
  KWJobQuery() = default;
  KWJobQuery(const KWJobQuery&) = delete;
  KWJobQuery& operator=(const KWJobQuery&) = delete;

  // The kind of platform the caller runs on, handed to the job manager
  // when connecting (the index server passes 2).
  void setPlatformType(int platformType) { m_platformType = platformType; }
  // Connects to the job manager of the management host. Non-zero when
  // connected; 0 for a null or empty host or when the job manager cannot
  // be reached.
  int init(const char* host);
  // Non-zero with the job's operation type in opType; 0 when not connected
  // or the job manager cannot answer, opType then being 0.
  int getOpTypeForJob(uint64_t jobId, KWOpType& opType);

 private:
  int m_platformType = 0;
  std::string m_host;
  bool m_connected = false;
};

namespace I2 {
namespace JobManager {

// The seam behind KWJobQuery.
class Service {
 public:
  virtual ~Service() = default;
  // Whether the job manager of `host` can be reached.
  virtual bool Connect(int platformType, const std::string& host) = 0;
  // The operation type of a job; false when the job manager cannot say.
  virtual bool OpTypeForJob(const std::string& host, uint64_t jobId, KWOpType& opType) = 0;
};

Service& CurrentService();

// While it exists, `service` answers every KWJobQuery of the process.
class ScopedService {
 public:
  explicit ScopedService(Service& service);
  ~ScopedService();
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Seam<Service>::Scoped m_scope;
};

}  // namespace JobManager
}  // namespace I2
