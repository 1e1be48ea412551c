/*
 * Checks how a KwThreadPool behaves while told to refuse work: doWork answers -1 and queues
 * nothing, yet items accepted earlier still run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <list>

#include "platform/runtime/kw_thread_pool.h"

namespace {

void* CountRun(void* item) {
  ++*static_cast<std::atomic<int>*>(item);
  return nullptr;
}

TEST(ThreadPoolRefusal, RefusedItemsStayWithTheCallerAndNothingRuns) {
  KwThreadPool pool("refusing", 2);
  std::atomic<int> runs{0};
  pool.SetRefuseWork(true);
  EXPECT_EQ(-1, pool.doWork(7, CountRun, &runs));
  EXPECT_EQ(-1, pool.doWork(TP_NO_SERIAL_ID, CountRun, &runs));
  EXPECT_EQ(0u, pool.getPendingWorkCount(7));

  pool.SetRefuseWork(false);
  EXPECT_EQ(0, pool.doWork(7, CountRun, &runs));
  pool.waitForAllWork();
  EXPECT_EQ(1, runs.load());
}

TEST(ThreadPoolRefusal, QueuedWorkIsKeptWhileRefusing) {
  KwThreadPool pool("held", 1);
  std::atomic<int> runs{0};
  // Held, the pool cannot start the item, so the pending count of 1 below does not depend on how
  // fast the worker is.
  pool.Hold();
  ASSERT_EQ(0, pool.doWork(3, CountRun, &runs));
  pool.SetRefuseWork(true);
  EXPECT_EQ(-1, pool.doWork(3, CountRun, &runs));
  EXPECT_EQ(1u, pool.getPendingWorkCount(3));
  pool.Release();
  pool.waitForAllWork();
  EXPECT_EQ(1, runs.load());
}

}  // namespace
