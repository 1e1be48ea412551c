// An exclusive lock on a directory, held through a lock file inside it, so
// that the builders of one restore directory (a restore vector, a
// restore-result cache) take turns, across threads and processes.
//
//   DirectoryLock lock;
//   CUrError err = lock.Acquire(dir, true);  // waits while another holds it
//   ... work in dir ...
//   lock.Release();                          // or let it go out of scope
//
// The directory may be removed while the lock is held (a recreate does
// that): whoever waited on the removed lock file notices, once it gets that
// lock, that the file is no longer the directory's, and waits again on the
// directory's current one.
#pragma once

#include <string>

#include "platform/base/ur_error.h"

namespace I2 {

class DirectoryLock {
 public:
  // The lock file every builder of a restore directory takes.
  static const char kLockFileName[];

  DirectoryLock() = default;
  ~DirectoryLock() { Release(); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Waits without limit for the lock of directory, creating the directory
  // first when create is set. Releases a lock held before. An error (with
  // the system's error number) when the lock file cannot be made or
  // locked; nothing is held then.
  CUrError Acquire(const std::string& directory, bool create);
  void Release();
  bool IsHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace I2
