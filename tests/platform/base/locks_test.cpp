/*
 * Checks that a recursive section, a reader/writer lock and a lock shared by name keep threads
 * apart. Refusals are tried from a second thread through std::async, whose get() ends the attempt
 * before the test goes on; the timed locks get short limits there, so a refusal comes back as a
 * result rather than a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/base/kw_locks.h"

namespace {

TEST(CriticalSectionTest, NullLockDoesNothingAndSectionIsRecursive) {
  { KwCriticalSectionLock none(nullptr); }
  KwCriticalSection section;
  KwCriticalSectionLock outer(&section);
  KwCriticalSectionLock inner(&section);
  std::async(std::launch::async, [&] { EXPECT_FALSE(section.enter(false)); }).get();
}

TEST(CriticalSectionTest, ExcludesOtherThreads) {
  KwCriticalSection section;
  // A plain long, so only the section protects it: 4 threads times 10000 rounds reach 40000 only
  // if no increment is lost.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        KwCriticalSectionLock lock(&section);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(40000, counter);
}

TEST(RWLockTest, ReadersShareWritersExclude) {
  I2::Utils::RWLock lock;
  ASSERT_TRUE(lock.LockRead(I2::Utils::RWLock::kWaitLimit));
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                bool ok = lock.LockRead(10);
                // This reader must let go again, or the lock would still be held for reading at
                // the later LockWrite that has to succeed.
                if (ok) lock.UnlockRead();
                return ok;
              }).get());
  EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.LockWrite(10); }).get());
  lock.UnlockRead();
  ASSERT_TRUE(lock.LockWrite(0x1FFFFFFF));
  EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.LockRead(10); }).get());
  lock.UnlockWrite();
}

TEST(MDLockTest, SameNameBlocksOtherNamesDoNot) {
  MDLock first("ISJOBLOCK:42");
  ASSERT_EQ(0, first.set(MDLock::kInfinite));
  EXPECT_EQ(-1, std::async(std::launch::async, [] { return MDLock("ISJOBLOCK:42").set(20); }).get());
  EXPECT_EQ(0, std::async(std::launch::async, [] { return MDLock("ISJOBLOCK:43").set(20); }).get());

  std::atomic<bool> acquired(false);
  std::thread waiter([&] {
    MDLock second("ISJOBLOCK:42");
    second.set(MDLock::kInfinite);
    acquired = true;
    second.unset();
  });
  // A slow waiter cannot fail the check below, since acquired may turn true only after
  // first.unset(); the pause gives a wrongly granted lock time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  first.unset();
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

TEST(MDLockTest, AScopedHolderKeepsTheLockForItsScopeOnly) {
  MDLock lock("ISJOBLOCK:9");
  {
    ScopedMDLock held(lock);
    ASSERT_TRUE(held.held());
    EXPECT_EQ(-1, std::async(std::launch::async, [] { return MDLock("ISJOBLOCK:9").set(20); }).get());
  }
  // lock is still alive here, so the release came from the end of ScopedMDLock, not from MDLock's
  // destructor.
  EXPECT_EQ(0, std::async(std::launch::async, [] { return MDLock("ISJOBLOCK:9").set(20); }).get());
}

TEST(MDLockTest, DestroyingAHolderReleases) {
  {
    MDLock holder("ISJOBLOCK:7");
    ASSERT_EQ(0, holder.set());
  }
  MDLock again("ISJOBLOCK:7");
  EXPECT_EQ(0, again.set(10));
}

}  // namespace
