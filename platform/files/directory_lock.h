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
//
// The wait looks at the service's shutdown flag between tries, so a holder
// that never lets go cannot keep a shutdown waiting. The lock file is never
// reached through a link: a link in its place is refused.
#pragma once

#include <string>

#include "platform/base/ur_error.h"
#include "platform/files/restore_dir_names.h"
#include "platform/files/ur_file.h"

#pragma GCC visibility push(default)

namespace I2 {

class DirectoryLock {
 public:
  // The lock file every builder of a restore directory takes.
  static constexpr const char* kLockFileName = RestoreDirNames::kLock;

  DirectoryLock() = default;
  ~DirectoryLock() { Release(); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // Waits for the lock of directory, creating the directory first when
  // create is set. Releases a lock held before. Error 1003 when the service
  // shuts down while the lock is taken by another; an error with the
  // system's error number when the lock file cannot be made or locked (ELOOP
  // for a link in its place). Nothing is held after an error.
  CUrError Acquire(const std::string& directory, bool create);
  void Release();
  bool IsHeld() const { return m_file.IsOpen(); }

 private:
  CUrFile m_file;
};

}  // namespace I2

#pragma GCC visibility pop
