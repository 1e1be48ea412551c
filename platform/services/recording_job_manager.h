// A job manager for tests and the host: answers operation types from a
// table of job ids, counts connections and queries, and fails on request.
// While it exists it answers every KWJobQuery of the process. The host
// installs one for a whole run, so only the newest connections are kept
// (RecentRecords); the counts cover them all.
//
//   I2::JobManager::RecordingJobManager jobs;
//   jobs.SetOpType(42, KW_OPTYPE_DATA_COPY);
//   ... code under test ...
//   jobs.QueryCount();
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/services/kw_job_query.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace JobManager {

class RecordingJobManager : public Service {
 public:
  RecordingJobManager();
  ~RecordingJobManager() override;

  void SetOpType(uint64_t jobId, KWOpType opType);
  // false: every connection fails (the job manager is unreachable).
  void SetReachable(bool reachable);
  // The next `times` queries fail, whatever the table says.
  void FailQueries(unsigned times);

  unsigned ConnectCount() const;
  // Queries that reached the job manager, answered or failed.
  unsigned QueryCount() const;
  // The host and platform type of each of the newest connections, in
  // order.
  std::vector<std::pair<std::string, int>> Connections() const;

  bool Connect(int platformType, const std::string& host) override;
  bool OpTypeForJob(const std::string& host, uint64_t jobId, KWOpType& opType) override;

 private:
  mutable std::mutex m_mutex;
  std::map<uint64_t, KWOpType> m_opTypes;
  bool m_reachable = true;
  unsigned m_failQueries = 0;
  unsigned m_queries = 0;
  unsigned m_connects = 0;
  RecentRecords<std::pair<std::string, int>> m_connections;
  ScopedService m_installer;
};

}  // namespace JobManager
}  // namespace I2

#pragma GCC visibility pop
