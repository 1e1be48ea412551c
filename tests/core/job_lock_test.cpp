// The job lock, the committed-jobs cache and the reconstruction test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/job_lock.h"
#include "platform/base/ev_debug.h"
#include "platform/base/kw_locks.h"
#include "job_test_app.h"
#include "support/wait_until.h"

namespace I2 {
namespace {

using testing::JobScript;
using testing::JobTestApp;

class JobLockTest : public ::testing::Test {
 protected:
  JobScript m_script;
  JobTestApp m_app{m_script};
};

// Whether another taker could have the job lock of jobId right now.
bool JobLockIsFree(unsigned long jobId) {
  MDLock probe(("ISJOBLOCK:" + std::to_string(jobId)).c_str());
  return probe.set(0) == 0;  // the probe gives it back when it goes
}

TEST_F(JobLockTest, LockIsNamedByTheJobIdAndSerialisesOneJob) {
  MDLock* first = m_app.lockJob(42);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), "ISJOBLOCK:42");
  EXPECT_FALSE(JobLockIsFree(42));

  // Another job's lock is free.
  MDLock* other = m_app.lockJob(43);
  ASSERT_NE(other, nullptr);
  m_app.unlockJob(other);

  // The second taker records whether the first had let go by the time its
  // lockJob returned; a lock that does not wait returns before that.
  std::atomic<bool> released(false);
  std::atomic<bool> sawReleased(false);
  std::atomic<bool> taken(false);
  std::promise<void> started;
  std::thread second([&] {
    JobScript script;
    JobTestApp app(script);
    started.set_value();
    MDLock* lock = app.lockJob(42);
    sawReleased = released.load();
    taken = lock != nullptr;
    app.unlockJob(lock);
  });
  started.get_future().wait();
  // Give a taker that does not wait ample time to get through; one that
  // waits stays put however long this is.
  EXPECT_FALSE(testing::WaitUntil(std::chrono::milliseconds(100), [&] { return taken.load(); },
                                  std::chrono::milliseconds(2)));
  released = true;
  m_app.unlockJob(first);
  second.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(sawReleased);
  EXPECT_TRUE(JobLockIsFree(42));
}

TEST_F(JobLockTest, UnlockingNoLockDoesNothing) {
  MDLock* held = m_app.lockJob(44);
  ASSERT_NE(held, nullptr);
  m_app.unlockJob(nullptr);
  EXPECT_FALSE(JobLockIsFree(44));  // the held lock is not touched
  m_app.unlockJob(held);
  EXPECT_TRUE(JobLockIsFree(44));
}

TEST_F(JobLockTest, CommittedCacheAnswersByGroupAndJob) {
  EvDebugCapture log;
  const int savedLevel = EvDebug::CurrentLevel();
  EvDebug::SetDebugLevel(3);
  // The cache lives as long as the process: groups of this run's own, so
  // that a run repeated in the process (--gtest_repeat) starts empty too.
  static std::atomic<unsigned> runs{0};
  const std::string run = std::to_string(++runs);
  const std::string group = "cacheG1-" + run;
  const std::string otherGroup = "cacheG2-" + run;

  EXPECT_FALSE(m_app.isJobCommittedInCache(7, group));
  EXPECT_FALSE(m_app.addJobToCommittedCache(group, 7).IsError());
  EXPECT_FALSE(m_app.addJobToCommittedCache(group, 7).IsError());
  EXPECT_EQ(log.Count("Inserted dbName[" + group + "], Jobid[7]"), 1u);
  EXPECT_FALSE(m_app.addJobToCommittedCache(group, 8).IsError());

  // The cache is process-wide: another object sees it.
  JobScript script;
  JobTestApp other(script);
  EXPECT_TRUE(other.isJobCommittedInCache(7, group));
  EXPECT_TRUE(other.isJobCommittedInCache(8, group));
  EXPECT_FALSE(other.isJobCommittedInCache(7, otherGroup));
  EXPECT_FALSE(other.isJobCommittedInCache(9, group));
  EXPECT_FALSE(other.isJobCommittedInCache(7, "cacheg1-" + run));  // keys are exact bytes
  EXPECT_TRUE(log.Contains("DbName [" + group + "] isJobCommitted Jobid[7] retured [TRUE]"));
  EXPECT_TRUE(log.Contains("DbName [" + otherGroup + "] isJobCommitted Jobid[7] retured [FALSE]"));
  EvDebug::SetDebugLevel(savedLevel);
}

TEST_F(JobLockTest, ReconstructionIsAnyNonZeroTaskId) {
  EXPECT_FALSE(m_app.isReconstruction(0));
  EXPECT_TRUE(m_app.isReconstruction(1));
  EXPECT_TRUE(m_app.isReconstruction(0xFFFFFFFF));
}

}  // namespace
}  // namespace I2
