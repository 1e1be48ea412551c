// File calls that refuse the ones a test names, as a full disk, a file
// system gone read-only or an I/O error refuses them. Writes can also be
// let through for a number of bytes first, so a buffer is cut part way.
// A refused close still closes the file (as close(2) does on Linux).
// Writes can be split into short ones, and a test can have something done
// before and after every call: a file system remounted read-only before a
// call, so that the system's own call fails, or the process killed after
// one, as a crash stops it there. A call can also be made while the
// process can open no descriptor, so that the system's own open in it
// fails (EMFILE). Every call is recorded in order with the path it acts on.
// Not thread-safe: one test thread uses it.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files/file_calls.h"

namespace I2 {
namespace testing {

class RefusingFileCalls : public FileCalls {
 public:
  enum Call { kWrite, kFsync, kFtruncate, kLseek, kUnlink, kClose, kRename, kSyncFolder, kFlock };
  using Hook = std::function<void(Call)>;
  // One call made: the path it acted on (the file a descriptor names, as
  // /proc shows it; the new name of a rename).
  struct Made {
    Call call;
    std::string path;
  };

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
    m_noDescriptors = -1;
  }
  // Each write passes at most `bytes` (0: no limit), as a short write does.
  void SplitWrites(size_t bytes) { m_split = bytes; }
  // Run before and after every call, the call named.
  void Before(Hook hook) { m_before = std::move(hook); }
  void After(Hook hook) { m_after = std::move(hook); }
  // While `call` runs, the process can open no descriptor: the system's own
  // open within it fails with EMFILE.
  void NoDescriptorsDuring(Call call) { m_noDescriptors = call; }
  // Every call made so far, in order (a folder's sync holds the sync of
  // the folder it opened).
  const std::vector<Made>& CallsMade() const { return m_made; }
  // How many times `call` was refused.
  int Refusals(Call call) const {
    const auto found = m_refusals.find(call);
    return found == m_refusals.end() ? 0 : found->second;
  }

  ssize_t Write(int fd, const void* data, size_t size) override {
    return Around(kWrite, PathOf(fd), [&]() -> ssize_t {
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
    return Around(kFsync, PathOf(fd),
                  [&] { return IsRefused(kFsync) ? Fail(kFsync) : FileCalls::Fsync(fd); });
  }
  int Ftruncate(int fd, off_t length) override {
    return Around(kFtruncate, PathOf(fd), [&] {
      return IsRefused(kFtruncate) ? Fail(kFtruncate) : FileCalls::Ftruncate(fd, length);
    });
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    return Around(kLseek, PathOf(fd), [&]() -> off_t {
      return IsRefused(kLseek) ? Fail(kLseek) : FileCalls::Lseek(fd, offset, whence);
    });
  }
  int Unlink(const char* path) override {
    return Around(kUnlink, path,
                  [&] { return IsRefused(kUnlink) ? Fail(kUnlink) : FileCalls::Unlink(path); });
  }
  int Rename(const char* from, const char* to) override {
    return Around(kRename, to,
                  [&] { return IsRefused(kRename) ? Fail(kRename) : FileCalls::Rename(from, to); });
  }
  int SyncFolder(const char* path) override {
    return Around(kSyncFolder, path, [&] {
      return IsRefused(kSyncFolder) ? Fail(kSyncFolder) : FileCalls::SyncFolder(path);
    });
  }
  int Flock(int fd, int operation) override {
    return Around(kFlock, PathOf(fd), [&] {
      return IsRefused(kFlock) ? Fail(kFlock) : FileCalls::Flock(fd, operation);
    });
  }
  CUrError Close(CUrFile& file) override {
    return Around(kClose, file.GetPath(), [&] {
      const std::string path = file.GetPath();
      CUrError closed = FileCalls::Close(file);
      if (!IsRefused(kClose) || path.empty()) return closed;
      Fail(kClose);
      return FXERR(m_refused[kClose], "Cannot close [%s]", path.c_str());
    });
  }

 private:
  // Lowers the process's descriptor limit to the lowest free descriptor
  // while it lives, so that no open succeeds.
  class NoDescriptors {
   public:
    NoDescriptors() {
      const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      m_lowered = lowest >= 0 && getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
      if (lowest >= 0) ::close(lowest);
      if (!m_lowered) return;
      rlimit none = m_saved;
      none.rlim_cur = static_cast<rlim_t>(lowest);
      m_lowered = setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    ~NoDescriptors() {
      if (m_lowered) setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    NoDescriptors(const NoDescriptors&) = delete;
    NoDescriptors& operator=(const NoDescriptors&) = delete;

   private:
    rlimit m_saved{};
    bool m_lowered = false;
  };

  static std::string PathOf(int fd) {
    std::error_code unreadable;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), unreadable).string();
  }

  // The call made by `make`, recorded, between the hooks; errno stays the
  // call's.
  template <typename Make>
  auto Around(Call call, const std::string& path, Make make) -> decltype(make()) {
    m_made.push_back(Made{call, path});
    if (m_before) m_before(call);
    auto result = [&] {
      if (m_noDescriptors != static_cast<int>(call)) return make();
      NoDescriptors none;
      return make();
    }();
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
  int m_noDescriptors = -1;  // the call made without descriptors, if any
  std::vector<Made> m_made;
};

}  // namespace testing
}  // namespace I2
