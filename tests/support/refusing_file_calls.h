// File calls that refuse the ones a test names, as a full disk, a file
// system gone read-only or an I/O error refuses them. Writes can also be
// let through for a number of bytes first, so a buffer is cut part way.
// A refused close still closes the file (as close(2) does on Linux).
// Not thread-safe: one test thread uses it.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <map>
#include <string>

#include "platform/files/file_calls.h"

namespace I2 {
namespace testing {

class RefusingFileCalls : public FileCalls {
 public:
  enum Call { kWrite, kFsync, kFtruncate, kLseek, kUnlink, kClose };

  // Every later `call` fails with `error` until Allow(call).
  void Refuse(Call call, int error = EIO) { m_refused[call] = error; }
  // Writes take `bytes` more bytes in all, then fail with `error`.
  void RefuseWritesAfter(uint64_t bytes, int error = ENOSPC) {
    m_writeRoom = bytes;
    m_refused[kWrite] = error;
  }
  void Allow(Call call) {
    m_refused.erase(call);
    if (call == kWrite) m_writeRoom = 0;
  }
  void AllowAll() {
    m_refused.clear();
    m_writeRoom = 0;
  }
  // How many times `call` was refused.
  int Refusals(Call call) const {
    const auto found = m_refusals.find(call);
    return found == m_refusals.end() ? 0 : found->second;
  }

  ssize_t Write(int fd, const void* data, size_t size) override {
    if (!IsRefused(kWrite)) return FileCalls::Write(fd, data, size);
    if (m_writeRoom > 0) {
      const size_t part = static_cast<size_t>(std::min<uint64_t>(m_writeRoom, size));
      const ssize_t put = FileCalls::Write(fd, data, part);
      if (put > 0) m_writeRoom -= static_cast<uint64_t>(put);
      return put;
    }
    return Fail(kWrite);
  }
  int Fsync(int fd) override { return IsRefused(kFsync) ? Fail(kFsync) : FileCalls::Fsync(fd); }
  int Ftruncate(int fd, off_t length) override {
    return IsRefused(kFtruncate) ? Fail(kFtruncate) : FileCalls::Ftruncate(fd, length);
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    return IsRefused(kLseek) ? Fail(kLseek) : FileCalls::Lseek(fd, offset, whence);
  }
  int Unlink(const char* path) override {
    return IsRefused(kUnlink) ? Fail(kUnlink) : FileCalls::Unlink(path);
  }
  CUrError Close(CUrFile& file) override {
    const std::string path = file.GetPath();
    CUrError closed = FileCalls::Close(file);
    if (!IsRefused(kClose) || path.empty()) return closed;
    Fail(kClose);
    return FXERR(m_refused[kClose], "Cannot close [%s]", path.c_str());
  }

 private:
  bool IsRefused(Call call) const { return m_refused.count(call) != 0; }
  int Fail(Call call) {
    ++m_refusals[call];
    errno = m_refused[call];
    return -1;
  }

  std::map<Call, int> m_refused;
  std::map<Call, int> m_refusals;
  uint64_t m_writeRoom = 0;
};

}  // namespace testing
}  // namespace I2
