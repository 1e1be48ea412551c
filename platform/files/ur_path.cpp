/*
 * Joins and cuts '/'-separated path texts, and tests, creates and lists what the local file system
 * holds. The text functions work on the string alone. Calls that reach the system first pass
 * RefuseNul, then report a failure as a CUrError numbered like errno. Walk leaves the recursion to
 * WalkLevel, whose levels share one result vector and one slot for the first error.
 */
#include "platform/files/ur_path.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The end of path without its trailing separators (the root keeps its own).
size_t TrimmedEnd(const std::string& path) {
  // "/a/b//" gives 4 and "///" gives 1; the empty text gives 0, which callers test before they use
  // end - 1.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return end;
}

CUrError FromErrorCode(const std::error_code& ec, const char* action, const std::string& path) {
  // A code without a positive value becomes EIO, so the error never carries number 0.
  int number = ec.value() > 0 ? ec.value() : EIO;
  return FXERR(number, "Failed to %s [%s]: %s", action, path.c_str(), ec.message().c_str());
}

// The system calls stop at a NUL, so a path holding one would name another
// place than the text checked by the caller.
CUrError RefuseNul(const std::string& path, const char* action) {
  if (path.find('\0') == std::string::npos) return CUrError::Success();
  return FXERR(22, "Refusing to %s [%s]: the path holds a NUL character", action, path.c_str());
}

}  // namespace

std::string CUrPath::Append(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (name.empty()) return dir;
  const bool dirEnds = dir.back() == '/';
  const bool nameStarts = name.front() == '/';
  if (dirEnds && nameStarts) return dir + name.substr(1);
  if (dirEnds || nameStarts) return dir + name;
  return dir + '/' + name;
}

std::string CUrPath::GetBaseName(const std::string& path) {
  const size_t end = TrimmedEnd(path);
  if (end == 0 || path.compare(0, end, "/") == 0) return std::string();
  // The character at end - 1 is no separator here, so this finds the one before the last
  // component: for "/a/b/" end is 4, cut is 2 and the name starts at 3.
  const size_t cut = path.rfind('/', end - 1);
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  return path.substr(start, end - start);
}

std::string CUrPath::GetParent(const std::string& path) {
  const size_t end = TrimmedEnd(path);
  if (end == 0 || path.compare(0, end, "/") == 0) return std::string();
  const size_t cut = path.rfind('/', end - 1);
  if (cut == std::string::npos) return std::string();
  // Repeated separators go too: "a//b" gives "a". When nothing is left, as for "//a", the parent
  // is the root.
  size_t parentEnd = cut;
  while (parentEnd > 0 && path[parentEnd - 1] == '/') --parentEnd;
  if (parentEnd == 0) return "/";
  return path.substr(0, parentEnd);
}

bool CUrPath::Exists(const std::string& path) {
  bool exists = false;
  return !Exists(path, exists).IsError() && exists;
}

CUrError CUrPath::Exists(const std::string& path, bool& exists) {
  exists = false;
  CUrError refused = RefuseNul(path, "examine");
  if (refused.IsError()) return refused;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    exists = true;
    return CUrError::Success();
  }
  const int number = errno;
  // ENOTDIR means a parent in the path is no directory, so nothing can exist there: an answer, not
  // a failure.
  if (number == ENOENT || number == ENOTDIR) return CUrError::Success();
  return FXERR(number, "Cannot examine [%s]: %s", path.c_str(), std::strerror(number));
}

CUrError CUrDirectory::Create(const std::string& dir, bool parents) {
  if (dir.empty()) return FXERR(22, "Cannot create a directory with an empty name");
  CUrError refused = RefuseNul(dir, "create");
  if (refused.IsError()) return refused;
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
    return FXERR(EEXIST, "Cannot create directory [%s]: a file of that name exists", dir.c_str());
  }
  if (parents) {
    fs::create_directories(dir, ec);
  } else {
    fs::create_directory(dir, ec);
  }
  if (ec) return FromErrorCode(ec, "create", dir);
  return CUrError::Success();
}

namespace {

void WalkLevel(const fs::path& folder, uint32_t depth, CUrDirWalker walker,
               std::vector<std::string>& entries, CUrError& firstError) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (!firstError.IsError()) firstError = FromErrorCode(ec, "list", folder.string());
    return;
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and ec is
  // examined after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code typeEc;
    // is_directory follows links, so the second test is what keeps the walk out of linked
    // directories.
    const bool isDir = entry.is_directory(typeEc) && !entry.is_symlink(typeEc);
    const std::string path = entry.path().string();
    if (walker == nullptr || walker(path, isDir)) entries.push_back(path);
    // A subdirectory is entered even when the walker did not collect it.
    if (isDir && depth > 0) WalkLevel(entry.path(), depth - 1, walker, entries, firstError);
  }
  if (ec && !firstError.IsError()) firstError = FromErrorCode(ec, "list", folder.string());
}

}  // namespace

CUrError CUrDirectory::Walk(const std::string& folder, std::vector<std::string>& entries,
                            uint32_t depth, bool sorted, CUrDirWalker walker) {
  CUrError refused = RefuseNul(folder, "list");
  if (refused.IsError()) return refused;
  // Sorting starts here, so entries the caller already had keep their places.
  const size_t first = entries.size();
  CUrError firstError;
  WalkLevel(fs::path(folder), depth, walker, entries, firstError);
  if (sorted) std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end());
  return firstError;
}

namespace I2 {
namespace Utils {

bool IdxDbDirWalker(const std::string& /*path*/, bool isDirectory) { return isDirectory; }

}  // namespace Utils
}  // namespace I2
