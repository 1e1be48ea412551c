// The lock of a restore directory: one holder at a time, a waiter that
// outlives the removal of the directory it waited on, and a refusal that
// holds nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/files/directory_lock.h"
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

}  // namespace
}  // namespace I2
