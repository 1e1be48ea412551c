/*
 * Passes each call straight to the system and leaves its result and errno to the caller; a short
 * write or EINTR is not retried here. SyncFolder alone takes several steps, and Close hands over
 * to the CUrFile.
 */
#include "platform/files/file_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace I2 {

FileCalls& FileCalls::System() {
  static FileCalls* calls = new FileCalls();
  return *calls;
}

ssize_t FileCalls::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int FileCalls::Fsync(int fd) { return ::fsync(fd); }

int FileCalls::Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

off_t FileCalls::Lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

int FileCalls::Unlink(const char* path) { return ::unlink(path); }

int FileCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }

int FileCalls::SyncFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int synced = Fsync(fd);
  // The close that follows may change errno, so the number Fsync left is kept and put back for the
  // caller.
  const int number = errno;
  ::close(fd);
  errno = number;
  return synced;
}

int FileCalls::Flock(int fd, int operation) { return ::flock(fd, operation); }

CUrError FileCalls::Close(CUrFile& file) { return file.Close(); }

}  // namespace I2
