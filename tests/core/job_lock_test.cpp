// The job lock, the committed-jobs cache and the reconstruction test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/job_lock.h"
#include "platform/base/ev_debug.h"
#include "platform/base/kw_locks.h"
#include "job_test_app.h"

namespace I2 {
namespace {

using testing::JobScript;
using testing::JobTestApp;

class JobLockTest : public ::testing::Test {
 protected:
  JobScript m_script;
  JobTestApp m_app{m_script};
};

TEST_F(JobLockTest, LockIsNamedByTheJobIdAndSerialisesOneJob) {
  MDLock* first = m_app.lockJob(42);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), "ISJOBLOCK:42");

  // Another job's lock is free.
  MDLock* other = m_app.lockJob(43);
  ASSERT_NE(other, nullptr);
  m_app.unlockJob(other);

  std::atomic<bool> taken(false);
  std::promise<void> started;
  std::thread second([&] {
    JobScript script;
    JobTestApp app(script);
    started.set_value();
    MDLock* lock = app.lockJob(42);
    taken = true;
    app.unlockJob(lock);
  });
  started.get_future().wait();
  // The second taker must still be waiting: probe the lock itself rather
  // than timing the thread.
  MDLock probe("ISJOBLOCK:42");
  EXPECT_EQ(probe.set(0), -1);
  EXPECT_FALSE(taken);
  m_app.unlockJob(first);
  second.join();
  EXPECT_TRUE(taken);
}

TEST_F(JobLockTest, UnlockingNoLockDoesNothing) { m_app.unlockJob(nullptr); }

TEST_F(JobLockTest, CommittedCacheAnswersByGroupAndJob) {
  EvDebugCapture log;
  const int savedLevel = EvDebug::CurrentLevel();
  EvDebug::SetDebugLevel(3);

  EXPECT_FALSE(m_app.isJobCommittedInCache(7, "cacheG1"));
  EXPECT_FALSE(m_app.addJobToCommittedCache("cacheG1", 7).IsError());
  EXPECT_FALSE(m_app.addJobToCommittedCache("cacheG1", 7).IsError());
  EXPECT_EQ(log.Count("Inserted dbName[cacheG1], Jobid[7]"), 1u);
  EXPECT_FALSE(m_app.addJobToCommittedCache("cacheG1", 8).IsError());

  // The cache is process-wide: another object sees it.
  JobScript script;
  JobTestApp other(script);
  EXPECT_TRUE(other.isJobCommittedInCache(7, "cacheG1"));
  EXPECT_TRUE(other.isJobCommittedInCache(8, "cacheG1"));
  EXPECT_FALSE(other.isJobCommittedInCache(7, "cacheG2"));
  EXPECT_FALSE(other.isJobCommittedInCache(9, "cacheG1"));
  EXPECT_FALSE(other.isJobCommittedInCache(7, "cacheg1"));  // keys are exact bytes
  EXPECT_TRUE(log.Contains("DbName [cacheG1] isJobCommitted Jobid[7] retured [TRUE]"));
  EXPECT_TRUE(log.Contains("DbName [cacheG2] isJobCommitted Jobid[7] retured [FALSE]"));
  EvDebug::SetDebugLevel(savedLevel);
}

TEST_F(JobLockTest, ReconstructionIsAnyNonZeroTaskId) {
  EXPECT_FALSE(m_app.isReconstruction(0));
  EXPECT_TRUE(m_app.isReconstruction(1));
  EXPECT_TRUE(m_app.isReconstruction(0xFFFFFFFF));
}

}  // namespace
}  // namespace I2
