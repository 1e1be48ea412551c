/*
 * Checks how CountJobs turns a list of job end reports into committed and failed totals: a job's
 * last report decides which total it joins, and its earlier ones add nothing.
 */
#include "host/job_end_count.h"

#include <gtest/gtest.h>

#include <vector>

namespace I2 {
namespace {

JobEndReport End(uint64_t jobId, bool failed, const char* group = "grp") {
  return JobEndReport{"client", group, "db", jobId, 2, failed};
}

TEST(JobEndCountTest, EachJobCountsOnceByItsLastReport) {
  struct Case {
    const char* name;
    std::vector<JobEndReport> reports;
    unsigned committed;
    unsigned failed;
  };
  // In "two jobs", job 1 reports twice but counts once, giving 1 and 1. Id 1 in groups a and b is
  // two jobs, giving 2.
  const Case cases[] = {
      {"none", {}, 0, 0},
      {"one committed", {End(1, false)}, 1, 0},
      {"failed playbacks, then the failed job end", {End(1, true), End(1, true), End(1, true)}, 0,
       1},
      {"reported twice, committed last", {End(1, true), End(1, false)}, 1, 0},
      {"two jobs", {End(1, false), End(2, true), End(1, false)}, 1, 1},
      {"one job id in two groups", {End(1, false, "a"), End(1, false, "b")}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobCounts counts = CountJobs(c.reports);
    EXPECT_EQ(counts.committed, c.committed);
    EXPECT_EQ(counts.failed, c.failed);
  }
}

}  // namespace
}  // namespace I2
