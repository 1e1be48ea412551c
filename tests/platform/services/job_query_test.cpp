// The job manager's query client and its recording double.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/services/kw_job_query.h"
#include "platform/services/recording_job_manager.h"

namespace {

using I2::JobManager::RecordingJobManager;

// This client reports failure as 0 and success as nonzero. The operation type starts at another
// value, so that the reset to KW_OPTYPE_NONE is visible.
TEST(JobQueryTest, WithoutAnInstalledJobManagerNothingIsReachable) {
  KWJobQuery query;
  query.setPlatformType(2);
  EXPECT_EQ(0, query.init("cs.example"));
  KWOpType opType = KW_OPTYPE_DATA_COPY;
  EXPECT_EQ(0, query.getOpTypeForJob(1, opType));
  EXPECT_EQ(KW_OPTYPE_NONE, opType);
}

TEST(JobQueryTest, TheJobManagerAnswersFromItsTableAndCountsQueries) {
  RecordingJobManager jobs;
  jobs.SetOpType(7, KW_OPTYPE_EXCHANGE_IMPORT);
  KWJobQuery query;
  query.setPlatformType(2);
  ASSERT_NE(0, query.init("cs.example"));
  KWOpType opType = KW_OPTYPE_NONE;
  EXPECT_NE(0, query.getOpTypeForJob(7, opType));
  EXPECT_EQ(KW_OPTYPE_EXCHANGE_IMPORT, opType);
  EXPECT_EQ(1u, jobs.QueryCount());
  // One successful init makes one connection, recorded as the host with the platform type set
  // before it.
  const std::vector<std::pair<std::string, int>> connections = {{"cs.example", 2}};
  EXPECT_EQ(connections, jobs.Connections());
}

TEST(JobQueryTest, EveryFailureLeaves0InTheOutput) {
  struct Case {
    const char* named;
    const char* host;
    bool reachable;
    unsigned failQueries;
    uint64_t jobId;
    unsigned queries;  // reaching the job manager
  } cases[] = {
      {"unknown job", "cs.example", true, 0, 8, 1},
      {"failed query", "cs.example", true, 1, 7, 1},
      {"unreachable", "cs.example", false, 0, 7, 0},
      {"no host", "", true, 0, 7, 0},
      {"null host", nullptr, true, 0, 7, 0},
  };
  // Each row gets its own job manager, so the query count starts at 0. An unknown job and a failed
  // query reach it once; the other rows fail before any query is sent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    RecordingJobManager jobs;
    jobs.SetOpType(7, KW_OPTYPE_LIVE_UPDATE);
    jobs.SetReachable(c.reachable);
    jobs.FailQueries(c.failQueries);
    KWJobQuery query;
    // The result is not checked here: after an init that could not connect, the query must still
    // return 0 and reset its output.
    query.init(c.host);
    KWOpType opType = KW_OPTYPE_ARCHIVE;
    EXPECT_EQ(0, query.getOpTypeForJob(c.jobId, opType));
    EXPECT_EQ(KW_OPTYPE_NONE, opType);
    EXPECT_EQ(c.queries, jobs.QueryCount());
  }
}

}  // namespace
