/*
 * Opens a path without blocking, checks the opened descriptor rather than the path, then restores
 * blocking mode and wraps the descriptor in a FILE. Until the wrap succeeds, each error exit
 * closes the descriptor itself.
 */
#include "platform/message/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CUrError OpenRegularFileForReading(const std::string& path, UniqueFile& out) {
  out.reset();
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could
  // reject it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FXERR(22, "%s", strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Saved first, as close may overwrite errno.
    const int number = errno;
    close(fd);
    return FXERR(22, "%s", strerror(number));
  }
  // Also turns away directories, which open accepts for reading.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return FXERR(22, "not a regular file");
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int number = errno;
    close(fd);
    return FXERR(22, "%s", strerror(number));
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    const int number = errno;
    close(fd);
    return FXERR(22, "%s", strerror(number));
  }
  // From here fclose closes fd too.
  out.reset(file);
  return CUrError::Success();
}
