// File calls that refuse the ones a test names, as a full disk, a file
// system gone read-only or an I/O error refuses them. Writes can also be
// let through for a number of bytes first, so a buffer is cut part way.
// A refused close still closes the file (as close(2) does on Linux).
// Writes can be split into short ones, and a test can have something done
// before and after every call: a file system remounted read-only before a
// call, so that the system's own call fails, or the process killed after
// one, as a crash stops it there.
// Not thread-safe: one test thread uses it.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "platform/files/file_calls.h"

namespace I2 {
namespace testing {

class RefusingFileCalls : public FileCalls {
 public:
  enum Call { kWrite, kFsync, kFtruncate, kLseek, kUnlink, kClose, kRename, kSyncFolder };
  using Hook = std::function<void(Call)>;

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
  // Each write passes at most `bytes` (0: no limit), as a short write does.
  void SplitWrites(size_t bytes) { m_split = bytes; }
  // Run before and after every call, the call named.
  void Before(Hook hook) { m_before = std::move(hook); }
  void After(Hook hook) { m_after = std::move(hook); }
  // How many times `call` was refused.
  int Refusals(Call call) const {
    const auto found = m_refusals.find(call);
    return found == m_refusals.end() ? 0 : found->second;
  }

  ssize_t Write(int fd, const void* data, size_t size) override {
    return Around(kWrite, [&]() -> ssize_t {
      if (m_split > 0) size = std::min(size, m_split);
      if (!IsRefused(kWrite)) return FileCalls::Write(fd, data, size);
      if (m_writeRoom > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(m_writeRoom, size));
        const ssize_t put = FileCalls::Write(fd, data, part);
        if (put > 0) m_writeRoom -= static_cast<uint64_t>(put);
        return put;
      }
      return Fail(kWrite);
    });
  }
  int Fsync(int fd) override {
    return Around(kFsync, [&] { return IsRefused(kFsync) ? Fail(kFsync) : FileCalls::Fsync(fd); });
  }
  int Ftruncate(int fd, off_t length) override {
    return Around(kFtruncate, [&] {
      return IsRefused(kFtruncate) ? Fail(kFtruncate) : FileCalls::Ftruncate(fd, length);
    });
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    return Around(kLseek, [&]() -> off_t {
      return IsRefused(kLseek) ? Fail(kLseek) : FileCalls::Lseek(fd, offset, whence);
    });
  }
  int Unlink(const char* path) override {
    return Around(kUnlink,
                  [&] { return IsRefused(kUnlink) ? Fail(kUnlink) : FileCalls::Unlink(path); });
  }
  int Rename(const char* from, const char* to) override {
    return Around(kRename,
                  [&] { return IsRefused(kRename) ? Fail(kRename) : FileCalls::Rename(from, to); });
  }
  int SyncFolder(const char* path) override {
    return Around(kSyncFolder, [&] {
      return IsRefused(kSyncFolder) ? Fail(kSyncFolder) : FileCalls::SyncFolder(path);
    });
  }
  CUrError Close(CUrFile& file) override {
    return Around(kClose, [&] {
      const std::string path = file.GetPath();
      CUrError closed = FileCalls::Close(file);
      if (!IsRefused(kClose) || path.empty()) return closed;
      Fail(kClose);
      return FXERR(m_refused[kClose], "Cannot close [%s]", path.c_str());
    });
  }

 private:
  // The call made by `make`, between the hooks; errno stays the call's.
  template <typename Make>
  auto Around(Call call, Make make) -> decltype(make()) {
    if (m_before) m_before(call);
    auto result = make();
    const int number = errno;
    if (m_after) m_after(call);
    errno = number;
    return result;
  }
  bool IsRefused(Call call) const { return m_refused.count(call) != 0; }
  int Fail(Call call) {
    ++m_refusals[call];
    errno = m_refused[call];
    return -1;
  }

  std::map<Call, int> m_refused;
  std::map<Call, int> m_refusals;
  uint64_t m_writeRoom = 0;
  size_t m_split = 0;
  Hook m_before, m_after;
};

}  // namespace testing
}  // namespace I2
