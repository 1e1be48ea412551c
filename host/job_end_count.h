// The jobs behind the job-end reports the database manager was given. A job
// can be reported more than once (a failed playback, then its job end); it
// counts once, by its last report.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/runtime/db_manager.h"

namespace I2 {

struct JobCounts {
  unsigned committed = 0;
  unsigned failed = 0;
};

inline JobCounts CountJobs(const std::vector<JobEndReport>& reports) {
  using JobKey = std::tuple<std::string, std::string, std::string, uint64_t, uint32_t>;
  std::map<JobKey, bool> lastFailed;
  for (const JobEndReport& end : reports) {
    lastFailed[JobKey(end.clientName, end.dbGroup, end.dbName, end.jobId, end.jobType)] =
        end.failed;
  }
  JobCounts counts;
  for (const auto& job : lastFailed) (job.second ? counts.failed : counts.committed)++;
  return counts;
}

}  // namespace I2
