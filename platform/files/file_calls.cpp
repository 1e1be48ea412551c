#include "platform/files/file_calls.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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

CUrError FileCalls::Close(CUrFile& file) { return file.Close(); }

CUrError FileCalls::RemoveRefused(const std::string& path, const CUrError& refused,
                                  std::string& left) {
  left.clear();
  if (Unlink(path.c_str()) == 0 || errno == ENOENT) return refused;
  const int number = errno;
  left = path;
  return FXERR(FXErrorUtil::GetErrNo(refused), "%s; its file [%s] could not be removed and stays: %s",
               FXErrorUtil::GetMessage(refused).c_str(), path.c_str(), strerror(number));
}

}  // namespace I2
