/*
 * Wraps one POSIX file descriptor with errors that name the path, and builds whole-file
 * replacement and copying on top of it. Opening goes through the flags form of Open, which is
 * stricter for writing than for reading: a link at the name, or anything but a regular file, is
 * refused. ReplaceWhole and CopyAnew write through CreateAnew, which removes the old name first.
 * The object owns its descriptor, and opening another path closes the previous file even if the
 * new open fails.
 */
#include "platform/files/ur_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

CUrError ErrnoError(int number, const char* action, const std::string& path) {
  return FXERR(number, "Failed to %s [%s]: %s", action, path.c_str(), std::strerror(number));
}

// open(2) flags for an fopen mode text; false for an unknown text.
bool FlagsOfMode(const std::string& mode, int& flags) {
  // Only a final 'b' is dropped, so "rb" and "r+b" are known but "rb+" is not.
  std::string m = mode;
  if (!m.empty() && m.back() == 'b') m.pop_back();
  if (m == "r") {
    flags = O_RDONLY;
  } else if (m == "r+") {
    flags = O_RDWR;
  } else if (m == "w") {
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  } else if (m == "w+") {
    flags = O_RDWR | O_CREAT | O_TRUNC;
  } else if (m == "a") {
    flags = O_WRONLY | O_CREAT | O_APPEND;
  } else if (m == "a+") {
    flags = O_RDWR | O_CREAT | O_APPEND;
  } else {
    return false;
  }
  return true;
}

// The flags with which an open may create, change or grow a file.
constexpr int kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

// Checks that the file fd opened for writing is a regular one, and gives it
// back the blocking the caller asked for (the open itself does not block,
// so that a pipe at the name cannot hang it).
CUrError CheckWritable(int fd, int flags, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return ErrnoError(errno, "examine", path);
  if (!S_ISREG(st.st_mode)) {
    return FXERR(EEXIST, "Refusing to write [%s]: it is no regular file", path.c_str());
  }
  if ((flags & O_NONBLOCK) == 0) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
      return ErrnoError(errno, "open", path);
    }
  }
  return CUrError::Success();
}

}  // namespace

CUrFile::~CUrFile() { Close(); }

// The source is left with -1, so its destructor does not close the descriptor that moved.
CUrFile::CUrFile(CUrFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {
  other.m_path.clear();
}

CUrFile& CUrFile::operator=(CUrFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    other.m_path.clear();
  }
  return *this;
}

CUrError CUrFile::Open(const std::string& path, int flags, int mode) {
  Close();
  // open(2) would stop at a NUL and act on another file than the one named.
  if (path.find('\0') != std::string::npos) {
    return FXERR(22, "Refusing to open [%s]: the path holds a NUL character", path.c_str());
  }
  // O_RDONLY sets no bit on Linux, so a plain read gives false here and may follow a link. For
  // writes, O_NOFOLLOW concerns only the last component; links among the parent directories are
  // still followed.
  const bool writes = (flags & kWritingFlags) != 0;
  const int safe = writes ? O_NOFOLLOW | O_NONBLOCK : 0;
  int fd = ::open(path.c_str(), flags | safe | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0 && writes && errno == ELOOP) {
    return FXERR(ELOOP, "Refusing to write [%s]: a link has its name", path.c_str());
  }
  if (fd < 0) return ErrnoError(errno, "open", path);
  if (writes) {
    CUrError err = CheckWritable(fd, flags, path);
    if (err.IsError()) {
      ::close(fd);
      return FXPUSH(err);
    }
  }
  m_fd = fd;
  m_path = path;
  return CUrError::Success();
}

// Unlinking instead of truncating leaves the old content to whoever has the old file open. O_EXCL
// then fails the open if something has taken the name again in between.
CUrError CUrFile::CreateAnew(const std::string& path, int mode) {
  Close();
  struct stat old;
  // lstat and unlink would cut the path at a NUL and could remove another file, so such a path is
  // left for Open to refuse. lstat examines a link itself, not its target.
  if (path.find('\0') == std::string::npos && ::lstat(path.c_str(), &old) == 0) {
    // Only a file or a link is ours to replace: a device, a directory or a
    // pipe at the name is a path gone wrong, and stays.
    if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
      return FXERR(EEXIST, "Refusing to replace [%s]: it is no regular file", path.c_str());
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return ErrnoError(errno, "remove the old", path);
    }
  }
  CUrError err = Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CUrError CUrFile::Open(const std::string& path, const char* mode) {
  int flags = 0;
  if (mode == nullptr || !FlagsOfMode(mode, flags)) {
    return FXERR(22, "Unknown open mode [%s] for [%s]", mode ? mode : "(null)", path.c_str());
  }
  CUrError err = Open(path, flags, 0666);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CUrError CUrFile::Close() {
  if (m_fd < 0) return CUrError::Success();
  // The member is reset before close(2), because Linux releases the descriptor even when close
  // fails; a second close could hit a file that has since got the same number.
  const int fd = std::exchange(m_fd, -1);
  std::string path = std::move(m_path);
  m_path.clear();
  if (::close(fd) != 0) return ErrnoError(errno, "close", path);
  return CUrError::Success();
}

CUrError CUrFile::Read(void* buffer, size_t size, size_t& bytesRead) {
  bytesRead = 0;
  if (m_fd < 0) return FXERR(22, "Read from a file that is not open");
  for (;;) {
    ssize_t got = ::read(m_fd, buffer, size);
    if (got >= 0) {
      bytesRead = static_cast<size_t>(got);
      return CUrError::Success();
    }
    if (errno != EINTR) return ErrnoError(errno, "read", m_path);
  }
}

// Reads from the current position, not from the start. On an error text keeps its old value, since
// it is assigned only at the end.
CUrError CUrFile::ReadAll(std::string& text) {
  std::string out;
  char block[16 * 1024];
  for (;;) {
    size_t got = 0;
    CUrError err = Read(block, sizeof(block), got);
    if (err.IsError()) return FXPUSH(err);
    if (got == 0) break;
    out.append(block, got);
  }
  text = std::move(out);
  return CUrError::Success();
}

CUrError CUrFile::Write(const void* data, size_t size) {
  if (m_fd < 0) return FXERR(22, "Write to a file that is not open");
  const char* next = static_cast<const char*>(data);
  // write(2) may take only part of the data: if 4096 of 10000 bytes go out, the next turn starts
  // at byte 4096 with 5904 left.
  while (size > 0) {
    ssize_t put = ::write(m_fd, next, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno, "write", m_path);
    }
    next += put;
    size -= static_cast<size_t>(put);
  }
  return CUrError::Success();
}

CUrError CUrFile::ReplaceWhole(const std::string& path, const std::string& data) {
  return ReplaceWhole(path, data, path + kReplaceSuffix);
}

// Whoever opens path gets the old content or the new, since rename swaps the name in one step; for
// that, temp must lie on the same file system. The temporary is closed before the rename, so that
// an error reported only by close keeps the old file in place.
CUrError CUrFile::ReplaceWhole(const std::string& path, const std::string& data,
                               const std::string& temp) {
  CUrFile file;
  CUrError err = file.CreateAnew(temp, 0666);
  // What had the temporary's name and was refused is not ours to remove.
  if (err.IsError()) return FXPUSH(err);
  err = file.Write(data.data(), data.size());
  CUrError closed = file.Close();
  if (!err.IsError()) err = closed;
  if (!err.IsError() && std::rename(temp.c_str(), path.c_str()) != 0) {
    err = FXERR(errno, "Cannot replace [%s]", path.c_str());
  }
  if (err.IsError()) {
    ::unlink(temp.c_str());
    return FXPUSH(err);
  }
  return err;
}

// The source is opened first, so a missing one leaves an existing target untouched. Once
// CreateAnew has succeeded the old target is gone, and a failed copy removes the partial file as
// well.
CUrError CUrFile::CopyAnew(const std::string& from, const std::string& to, int mode) {
  CUrFile source;
  CUrError err = source.Open(from, O_RDONLY, 0);
  if (err.IsError()) return FXPUSH(err);
  CUrFile target;
  err = target.CreateAnew(to, mode);
  if (err.IsError()) return FXPUSH(err);
  char block[64 * 1024];
  for (;;) {
    size_t got = 0;
    err = source.Read(block, sizeof(block), got);
    if (err.IsError() || got == 0) break;
    err = target.Write(block, got);
    if (err.IsError()) break;
  }
  CUrError closed = target.Close();
  if (!err.IsError()) err = closed;
  if (err.IsError()) {
    ::unlink(to.c_str());
    return FXPUSH(err);
  }
  return err;
}
