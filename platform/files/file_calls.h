// The calls through which a writer changes or locks a file it holds, names
// or removes one, as one object the writer is handed: the system's own in
// the product, one that refuses some of them in a test. A writer that must
// stay sound when any of these calls fails (a full disk, a file system gone
// read-only or without locks, an I/O error) makes them through this
// interface.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/base/ur_error.h"
#include "platform/files/ur_file.h"

#pragma GCC visibility push(default)

namespace I2 {

class FileCalls {
 public:
  virtual ~FileCalls() = default;

  // The system's calls; one object for the whole process, never destroyed.
  static FileCalls& System();

  // Each does what the system call of its name does: -1 (or a negative
  // offset) with errno set when it fails.
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Fsync(int fd);
  virtual int Ftruncate(int fd, off_t length);
  virtual off_t Lseek(int fd, off_t offset, int whence);
  virtual int Unlink(const char* path);
  virtual int Rename(const char* from, const char* to);
  // Syncs the folder itself (its entries) to disk: the folder opened for
  // reading, synced through Fsync, and closed again. A folder that cannot
  // be opened is not synced: -1.
  virtual int SyncFolder(const char* path);
  // flock(2) of fd: a file system without locks refuses it (ENOLCK).
  virtual int Flock(int fd, int operation);
  // CUrFile::Close of file.
  virtual CUrError Close(CUrFile& file);
};

}  // namespace I2

#pragma GCC visibility pop
