// The lock of a restore directory: one holder at a time, a waiter that
// outlives the removal of the directory it waited on, a wait that ends at
// shutdown, a link in the lock file's place, and refusals that hold
// nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/base/ur_clock.h"
#include "platform/files/directory_lock.h"
#include "platform/runtime/db_manager.h"
#include "support/temp_dir.h"

namespace I2 {
namespace {

namespace fs = std::filesystem;

// Whether someone holds the lock file of dir now.
bool Held(const fs::path& dir) {
  const int fd = ::open((dir / DirectoryLock::kLockFileName).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

class DirectoryLockTest : public ::testing::Test {
 protected:
  testing::TempDir tmp{"idxlock"};
  fs::path dir = tmp.path() / "restore" / "vec";
};

// The holder removes the directory (a recreate); the waiter then holds the
// lock of the directory as it is now, not of the removed one.
TEST_F(DirectoryLockTest, AWaiterOutlivesTheRemovalOfTheDirectory) {
  DirectoryLock first;
  ASSERT_FALSE(first.Acquire(dir.string(), true).IsError());
  DirectoryLock second;
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    EXPECT_FALSE(second.Acquire(dir.string(), true).IsError());
    acquired = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired);
  fs::remove_all(dir);
  first.Release();
  waiter.join();
  ASSERT_TRUE(second.IsHeld());
  EXPECT_TRUE(Held(dir));
  second.Release();
  EXPECT_FALSE(Held(dir));
}

TEST_F(DirectoryLockTest, AMissingDirectoryIsRefusedUnlessMade) {
  DirectoryLock lock;
  EXPECT_EQ(FXErrorUtil::GetErrNo(lock.Acquire(dir.string(), false)), ENOENT);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_FALSE(fs::exists(dir));
}

// The holder never lets go; the service shuts down while the other waits:
// the wait ends with 1003 and holds nothing. The waits between tries go
// through the test clock, whose first sleep starts the shutdown.
TEST_F(DirectoryLockTest, AWaitForATakenLockEndsAtShutdown) {
  DirectoryLock holder;
  ASSERT_FALSE(holder.Acquire(dir.string(), true).IsError());
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  Utils::ManualClock clock;
  Utils::ScopedClock use(clock);
  clock.SetSleepHook([db](unsigned) { db->InitiateShutdown(); });
  DirectoryLock waiter;
  auto waited = std::async(std::launch::async, [&] { return waiter.Acquire(dir.string(), true); });
  // Only a waiter that ignores the shutdown gets here: let it go so the
  // test ends.
  if (waited.wait_for(std::chrono::seconds(60)) != std::future_status::ready) holder.Release();
  const CUrError err = waited.get();
  db->Reset();
  EXPECT_EQ(FXErrorUtil::GetErrNo(err), 1003) << err.AsString();
  EXPECT_FALSE(waiter.IsHeld());
  EXPECT_TRUE(holder.IsHeld());
}

// A link in the lock file's place is neither followed nor created through.
TEST_F(DirectoryLockTest, ALinkInThePlaceOfTheLockFileIsRefused) {
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(dir);
  for (const fs::path& target : {outside / "victim", outside / "missing"}) {
    SCOPED_TRACE(target.string());
    if (target.filename() == "victim") std::ofstream(target) << "keep";
    fs::remove(dir / DirectoryLock::kLockFileName);
    fs::create_symlink(target, dir / DirectoryLock::kLockFileName);
    DirectoryLock lock;
    EXPECT_EQ(FXErrorUtil::GetErrNo(lock.Acquire(dir.string(), true)), ELOOP);
    EXPECT_FALSE(lock.IsHeld());
  }
  EXPECT_FALSE(fs::exists(outside / "missing"));
}

}  // namespace
}  // namespace I2
