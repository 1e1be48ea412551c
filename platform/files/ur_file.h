// A file opened by path; closed when the object goes.
//
// An open that may write follows no link and writes only to a regular
// file: a link at the name, to a file or dangling, is refused (ELOOP), as is
// a device, directory or pipe there. The library and its host create,
// append to and replace their files through this class, so a link planted
// in one of their directories never makes a write land outside it:
//
//   Open(path, "a")             appends to the file, or makes it
//   CreateAnew(path, mode)      a new file; a link at the name is replaced
//   ReplaceWhole(path, data)    new content, whole, by rename
//   CopyAnew(from, to)          a copy made anew
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

class CUrFile {
 public:
  CUrFile() = default;
  ~CUrFile();
  CUrFile(const CUrFile&) = delete;
  CUrFile& operator=(const CUrFile&) = delete;
  CUrFile(CUrFile&& other) noexcept;
  CUrFile& operator=(CUrFile&& other) noexcept;

  // Opens path with open(2) flags (0 is read-only) and, for a file the call
  // creates, the permission bits mode. A file already open is closed first.
  // Flags that may write (O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND)
  // open a regular file only, never through a link: ELOOP for a link at the
  // name (existing or dangling), EEXIST for anything else that is no
  // regular file; nothing is created or changed then. A path holding a NUL
  // is error 22; other errors carry the errno number of the failing call.
  CUrError Open(const std::string& path, int flags, int mode);
  // Opens path as fopen does for "r", "r+", "w", "w+", "a" and "a+" (a
  // trailing 'b' is accepted); new files get permission bits 0666 less the
  // process umask; every mode but "r" writes, so follows no link (as
  // above). Any other mode text is error 22.
  CUrError Open(const std::string& path, const char* mode);
  // Opens a new, empty file at path for writing, with permission bits mode,
  // after removing the file that had that name: a link there is removed,
  // never followed, so nothing outside path's own directory is written.
  // Error EEXIST when the name is taken by something else (a directory, a
  // device, a pipe: left alone), or again before the file is made.
  CUrError CreateAnew(const std::string& path, int mode);
  // Closing a file that is not open is success.
  CUrError Close();

  bool IsOpen() const { return m_fd >= 0; }
  // The descriptor of the open file (-1 when none is), for the calls this
  // class does not make (fsync, ftruncate); it stays this object's.
  int Descriptor() const { return m_fd; }
  // The path of the open file; empty when none is open.
  const std::string& GetPath() const { return m_path; }

  // Reads at most size bytes; bytesRead is 0 at the end of the file.
  CUrError Read(void* buffer, size_t size, size_t& bytesRead);
  // Reads from the current position to the end of the file.
  CUrError ReadAll(std::string& text);
  // Writes all size bytes.
  CUrError Write(const void* data, size_t size);

  // Makes data the whole content of path: written to "<path>.tmp" (made
  // anew, as CreateAnew does), then renamed over path, so a reader finds the
  // old content or the new, never part of it, and a link at either name is
  // replaced, not followed. The first error of the write, the close or the
  // rename is returned; then the temporary file it made is gone (something
  // else at that name that it refused stays) and path is unchanged.
  static CUrError ReplaceWhole(const std::string& path, const std::string& data);
  // As above, through the temporary file temp (in path's directory) where
  // a reader of the directory must not mistake "<path>.tmp" for a file.
  static CUrError ReplaceWhole(const std::string& path, const std::string& data,
                               const std::string& temp);
  // Makes to a copy of the regular file from: to is made anew (as
  // CreateAnew does) with permission bits mode. The first error of a read,
  // a write or the target's close is returned, and the target it made is
  // gone: no copy cut short stays.
  static CUrError CopyAnew(const std::string& from, const std::string& to, int mode);

  // The suffix of ReplaceWhole's temporary file.
  static constexpr const char* kReplaceSuffix = ".tmp";

 private:
  int m_fd = -1;
  std::string m_path;
};

#pragma GCC visibility pop
