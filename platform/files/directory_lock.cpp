#include "platform/files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/base/ur_clock.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/runtime/db_manager.h"

namespace I2 {

namespace {

// Removals racing with the wait each cost one more round; this many in a
// row means something keeps removing the directory.
constexpr int kMaxRounds = 100;

// How long a waiter sleeps between two tries of a taken lock: a release is
// noticed this late at most, and so is a shutdown.
constexpr unsigned kRetryMs = 100;

// Whether fd is still the file at path (it was not removed meanwhile).
bool StillThere(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Takes the lock of the open lock file fd, waiting while another holds it.
CUrError WaitForLock(int fd, const std::string& directory) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return CUrError::Success();
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return FXERR(errno, "Cannot lock [%s]", directory.c_str());
    if (IdxLuceneDbManager::Instance()->IsShutDownInitiated()) {
      return FXERR(1003, "Service shutdown while waiting for the lock of [%s]",
                   directory.c_str());
    }
    URSLEEP_InTeRnAl(kRetryMs);
  }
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
    CUrFile file;
    CUrError err = file.Open(path, O_RDWR | O_CREAT, 0666);
    if (err.IsError()) {
      if (FXErrorUtil::GetErrNo(err) == ENOENT && create) continue;  // removed right after it was made
      return FXERR(FXErrorUtil::GetErrNo(err), "Cannot open the lock of [%s]: %s",
                   directory.c_str(), FXErrorUtil::GetMessage(err).c_str());
    }
    err = WaitForLock(file.Descriptor(), directory);
    if (err.IsError()) return FXPUSH(err);
    if (StillThere(file.Descriptor(), path)) {
      m_file = std::move(file);
      return CUrError::Success();
    }
    // the holder removed the directory: wait on its new lock
  }
  return FXERR(EBUSY, "The lock of [%s] kept being removed while waiting for it",
               directory.c_str());
}

void DirectoryLock::Release() { m_file.Close(); }  // closing releases the lock

}  // namespace I2
