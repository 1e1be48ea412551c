// Path texts and directories of the local file system ('/' separated).
//
// Every operation that reaches the file system refuses a path holding a NUL
// character with error 22 and touches nothing: the system would read the
// path only up to the NUL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

class CUrPath {
 public:
  // dir and name joined by one '/'. An empty dir gives name unchanged; a
  // separator at the end of dir or the start of name is not doubled.
  static std::string Append(const std::string& dir, const std::string& name);
  // The last component ("/a/b/" gives "b"); the empty text for "/" and "".
  static std::string GetBaseName(const std::string& path);
  // Everything before the last component ("/a/b" gives "/a", "/a" gives "/";
  // "a", "/" and "" give "").
  static std::string GetParent(const std::string& path);

  // Whether something exists at path (a symbolic link counts as existing
  // only when its target does).
  static bool Exists(const std::string& path);
  // As above, telling a path that is absent from one that cannot be examined
  // (an errno-numbered error, e.g. 13 when a parent cannot be searched).
  static CUrError Exists(const std::string& path, bool& exists);
};

// Decides whether a directory walk collects an entry: the entry's full path
// and whether it is a directory (symbolic links count as files).
using CUrDirWalker = bool (*)(const std::string& path, bool isDirectory);

class CUrDirectory {
 public:
  // Creates dir (permission bits 0777 less the umask). With parents set the
  // missing parent directories are created too. An existing directory is
  // success; an existing file is error 17 (EEXIST).
  static CUrError Create(const std::string& dir, bool parents);

  // Appends to entries the full paths of what folder holds, and with depth
  // n > 0 also what its subdirectories hold down to n levels below. walker
  // chooses what is collected (null: everything). sorted puts the collected
  // paths in byte order, otherwise they come in directory order. Symbolic
  // links to directories are not entered. A part that cannot be read is
  // skipped: the walk goes on and the first such error is returned, with the
  // entries collected so far kept.
  static CUrError Walk(const std::string& folder, std::vector<std::string>& entries,
                       uint32_t depth, bool sorted, CUrDirWalker walker);
};

namespace I2 {
namespace Utils {

// The walker of the database directories: collects directories only.
bool IdxDbDirWalker(const std::string& path, bool isDirectory);

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
