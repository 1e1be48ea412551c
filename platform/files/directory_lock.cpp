#include "platform/files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"

namespace I2 {

const char DirectoryLock::kLockFileName[] = "RestoreVector.lock";

namespace {

// Removals racing with the wait each cost one more round; this many in a
// row means something keeps removing the directory.
constexpr int kMaxRounds = 100;

// Whether fd is still the file at path (it was not removed meanwhile).
bool StillThere(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

CUrError DirectoryLock::Acquire(const std::string& directory, bool create) {
  Release();
  const std::string path = CUrPath::Append(directory, kLockFileName);
  for (int round = 0; round < kMaxRounds; ++round) {
    if (create) {
      CUrError err = CUrDirectory::Create(directory, true);
      if (err.IsError()) return FXPUSH(err);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == ENOENT && create) continue;  // removed right after it was made
      return FXERR(errno, "Cannot open the lock of [%s]", directory.c_str());
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int number = errno;
      ::close(fd);
      return FXERR(number, "Cannot lock [%s]", directory.c_str());
    }
    if (StillThere(fd, path)) {
      m_fd = fd;
      return CUrError::Success();
    }
    ::close(fd);  // the holder removed the directory: wait on its new lock
  }
  return FXERR(EBUSY, "The lock of [%s] kept being removed while waiting for it",
               directory.c_str());
}

void DirectoryLock::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // releases the lock
  m_fd = -1;
}

}  // namespace I2
