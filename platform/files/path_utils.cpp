/*
 * Checks, splits and normalises path text, and removes directories below the data root. The
 * removal asks IndexDirManager for the root, resolves the links on the way to both root and
 * target, and goes on only when the target lies strictly inside; the manager in turn runs the
 * checks here on the directories it names. The remaining functions work on text alone: log-file
 * names and their numbers, stream ids, parent and base names, version lists, and GUID text made
 * from the MD5 digest of a path.
 */
#include "platform/files/path_utils.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <openssl/evp.h>

#include "platform/base/decimal_text.h"
#include "platform/files/index_dir_manager.h"

namespace fs = std::filesystem;

namespace I2 {
namespace Utils {

CUrError CheckPathComponent(const std::string& text, const char* what) {
  const char* name = what != nullptr ? what : "path component";
  if (text.empty()) return FXERR(22, "The %s is empty", name);
  if (text == "." || text == "..") {
    return FXERR(22, "The %s [%s] is not a usable directory name", name, text.c_str());
  }
  // The length 3 is given because the set itself holds a NUL; built from the literal alone, the
  // string would end before it and a NUL in the text would pass.
  if (text.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return FXERR(22, "The %s [%s] holds a path separator or NUL character", name, text.c_str());
  }
  return CUrError::Success();
}

CUrError CheckInsideArea(const std::string& dir, const std::string& area, const char* what) {
  if (dir.find('\0') != std::string::npos || area.find('\0') != std::string::npos) {
    return FXERR(22, "Refusing the directory [%s]: the path holds a NUL character", dir.c_str());
  }
  std::error_code ec;
  // weakly_canonical resolves the links of the part that exists and keeps the rest as text, so a
  // directory that has yet to be made can be checked too.
  const fs::path resolvedArea = fs::weakly_canonical(area, ec);
  if (ec) {
    return FXERR(22, "Cannot resolve the %s [%s]: %s", what, area.c_str(), ec.message().c_str());
  }
  const fs::path resolved = fs::weakly_canonical(dir, ec);
  if (ec) {
    return FXERR(22, "Cannot resolve the directory [%s]: %s", dir.c_str(), ec.message().c_str());
  }
  // The added slash makes the match end at a component: with the area /d/Index, /d/Index/c passes
  // while /d/Index2 does not. The area itself is refused as well, since it lacks the slash.
  const std::string prefix = resolvedArea.string() + "/";
  if (resolved.string().compare(0, prefix.size(), prefix) != 0) {
    return FXERR(22, "Directory [%s] (resolved [%s]) lies outside the %s [%s]", dir.c_str(),
                 resolved.string().c_str(), what, resolvedArea.string().c_str());
  }
  return CUrError::Success();
}

namespace {

// True when path lies strictly below root (both absolute and normal).
bool IsStrictlyInside(const fs::path& root, const fs::path& path) {
  // Compares whole components, so /data/idx2 is not taken to lie in /data/idx. After the root is
  // used up, at least one non-empty component must follow, which is why the root itself gives
  // false.
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of root
    if (p == path.end() || *r != *p) return false;
  }
  for (; p != path.end(); ++p) {
    if (!p->empty()) return true;
  }
  return false;
}

// Keeps the system's error number for the caller. A code without a positive number becomes EIO, so
// a failure is never reported with number 0.
CUrError FromErrorCode(const std::error_code& ec, const char* action, const std::string& path) {
  int number = ec.value() > 0 ? ec.value() : EIO;
  return FXERR(number, "Failed to %s [%s]: %s", action, path.c_str(), ec.message().c_str());
}

// The canonical form of dir: its parent resolved through symbolic links,
// its last component kept as it is, so a link at the top is the link itself.
CUrError CanonicalTarget(const fs::path& dir, fs::path& target) {
  // Dots are folded as text before links are resolved: /r/a/../b/ becomes /r/b/, and the next line
  // drops the empty last part left by the trailing slash, so the name is b. For / no name remains,
  // and it is refused.
  fs::path normal = dir.lexically_normal();
  if (normal.has_filename() == false) normal = normal.parent_path();
  const fs::path name = normal.filename();
  if (name.empty() || name == "." || name == "..") {
    return FXERR(22, "Refusing to remove [%s]: it names no directory entry", dir.c_str());
  }
  std::error_code ec;
  fs::path parent = fs::weakly_canonical(normal.parent_path(), ec);
  if (ec) return FromErrorCode(ec, "resolve", normal.parent_path().string());
  target = parent / name;
  return CUrError::Success();
}

CUrError RemoveContent(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return FromErrorCode(ec, "list", dir.string());
  for (const fs::directory_entry& entry : it) {
    // remove_all does not follow symbolic links: a link goes, its target stays.
    fs::remove_all(entry.path(), ec);
    if (ec) return FromErrorCode(ec, "remove", entry.path().string());
  }
  return CUrError::Success();
}

}  // namespace

// Without recursive, a directory that still has entries makes the last remove fail with the
// system's error. With recursive and keepTopDir the directory is emptied but stays; keepTopDir
// alone removes nothing. Removal is not atomic: an error part way leaves the entries already
// removed gone.
CUrError safeRmDir(const std::string& dir, bool recursive, bool keepTopDir) {
  std::string rootText;
  CUrError err = IndexDirManager::Instance()->GetDataRoot(rootText);
  if (err.IsError()) return FXPUSH(err);
  if (dir.empty() || dir[0] != '/') {
    return FXERR(22, "Refusing to remove [%s]: not an absolute path", dir.c_str());
  }
  // The checks below read the whole text, the system calls only up to a
  // NUL: such a path could pass as inside the root and remove the root.
  if (dir.find('\0') != std::string::npos) {
    return FXERR(22, "Refusing to remove [%s]: the path holds a NUL character", dir.c_str());
  }

  std::error_code ec;
  // The root is resolved like the target's parent, since comparing a resolved path with an
  // unresolved one would refuse valid targets whenever the data root is reached through a link.
  fs::path root = fs::weakly_canonical(fs::path(rootText), ec);
  if (ec) return FromErrorCode(ec, "resolve", rootText);
  fs::path target;
  err = CanonicalTarget(fs::path(dir), target);
  if (err.IsError()) return FXPUSH(err);
  if (!IsStrictlyInside(root, target)) {
    return FXERR(22, "Refusing to remove [%s]: it is not inside the data root [%s]", dir.c_str(),
                 root.c_str());
  }

  // Examines the entry itself rather than what a link leads to. A missing entry may set ec as
  // well, so not_found is tested first; otherwise removing what is already gone would be an error.
  fs::file_status status = fs::symlink_status(target, ec);
  if (status.type() == fs::file_type::not_found) return CUrError::Success();
  if (ec) return FromErrorCode(ec, "examine", target.string());
  if (status.type() == fs::file_type::symlink) {
    // A link is removed itself; keepTopDir has no content of its own to keep.
    if (!keepTopDir && !fs::remove(target, ec)) return FromErrorCode(ec, "remove", target.string());
    return CUrError::Success();
  }
  if (status.type() != fs::file_type::directory) {
    return FXERR(20, "Refusing to remove [%s]: not a directory", dir.c_str());
  }

  if (recursive) {
    err = RemoveContent(target);
    if (err.IsError()) return FXPUSH(err);
  }
  if (keepTopDir) return CUrError::Success();
  if (!fs::remove(target, ec) || ec) return FromErrorCode(ec, "remove", target.string());
  return CUrError::Success();
}

namespace {

constexpr char kLogPrefix[] = "ActionLog_";
constexpr char kLogSuffix[] = ".log";
constexpr size_t kLogDigits = 10;  // enough for every 32-bit number

}  // namespace

// The number is padded to ten digits, so names sort in number order: 42 gives
// ActionLog_0000000042.log.
std::string makeLogfileName(uint32_t n) {
  char digits[kLogDigits + 1];
  std::snprintf(digits, sizeof(digits), "%010u", n);
  return std::string(kLogPrefix) + digits + kLogSuffix;
}

// The reverse of makeLogfileName, accepting just the exact form it makes. Any other name gives 0,
// which a caller cannot tell from the file numbered 0.
uint32_t makeLogfileNumber(const std::string& name) {
  const size_t prefix = sizeof(kLogPrefix) - 1;
  const size_t suffix = sizeof(kLogSuffix) - 1;
  if (name.size() != prefix + kLogDigits + suffix) return 0;
  if (name.compare(0, prefix, kLogPrefix) != 0) return 0;
  if (name.compare(prefix + kLogDigits, suffix, kLogSuffix) != 0) return 0;
  uint64_t number = 0;
  for (size_t i = prefix; i < prefix + kLogDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  // Ten digits can exceed 32 bits: 4294967296 is refused here instead of being cut down to 0 by
  // the cast, and 4294967297 instead of passing as 1.
  if (number > UINT32_MAX) return 0;
  return static_cast<uint32_t>(number);
}

// Text that ReadInt32 refuses gives 0, the same as a text that reads as zero.
int StringToInt(const std::string& text) {
  int32_t value = 0;
  return ReadInt32(text, value) ? value : 0;
}

namespace {

void AppendEscaped(const std::string& part, std::string& out) {
  for (char c : part) {
    if (c == '%') {
      out += "%25";
    } else if (c == ':') {
      out += "%3A";
    } else {
      out += c;
    }
  }
}

}  // namespace

// Joins the three parts with ':' so that different parts never give the same id. A ':' inside a
// part becomes %3A, and '%' is escaped too, so a part that already holds the text %3A becomes
// %253A and stays distinct.
std::string MangleStreamId(const std::string& streamId, const std::string& view,
                           const std::string& part) {
  std::string out;
  AppendEscaped(streamId, out);
  out += ':';
  AppendEscaped(view, out);
  out += ':';
  AppendEscaped(part, out);
  return out;
}

// Collapses runs of the delimiter and drops one at the end: //a///b/ becomes /a/b. A path of
// delimiters alone keeps a single one, so the root does not turn into an empty path.
std::string FixPath(const std::string& path, char delimiter) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == delimiter && !out.empty() && out.back() == delimiter) continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == delimiter) out.pop_back();
  return out;
}

std::string BrowseReplyPath(const std::string& path, char delimiter) {
  std::string out = FixPath(path, delimiter);
  // Only backslash paths lose their leading delimiter; a slash path keeps it. A lone backslash
  // becomes empty.
  if (delimiter == '\\' && !out.empty() && out[0] == '\\') out.erase(0, 1);
  return out;
}

// Delimiters at the end and runs before the name are skipped: /a//b/ gives parent /a and base b. A
// path without a delimiter before its name has an empty parent, and one that is empty or all
// delimiters leaves both empty.
void SplitParentBaseName(const std::string& path, char delimiter, std::string& parent,
                         std::string& base) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == delimiter) --end;
  if (end == 0) {
    parent.clear();
    base.clear();
    return;
  }
  const size_t cut = path.rfind(delimiter, end - 1);
  if (cut == std::string::npos) {
    parent.clear();
    base = path.substr(0, end);
    return;
  }
  std::string name = path.substr(cut + 1, end - cut - 1);
  size_t parentEnd = cut;
  while (parentEnd > 0 && path[parentEnd - 1] == delimiter) --parentEnd;
  // Nothing left before the cut means the name sits directly under the root, so /a has the parent
  // / and not an empty one.
  parent = parentEnd == 0 ? std::string(1, delimiter) : path.substr(0, parentEnd);
  base = std::move(name);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Takes the third field between backslashes, strips one pair of braces and puts it in upper case:
// a\b\{12ab}\c gives 12AB. With fewer than two backslashes the result is empty. The field is not
// checked to be a GUID.
std::string getMailboxGUIDFromLnks(std::string lnks) {
  size_t start = 0;
  for (int skipped = 0; skipped < 2; ++skipped) {
    const size_t at = lnks.find('\\', start);
    if (at == std::string::npos) return std::string();
    start = at + 1;
  }
  const size_t end = lnks.find('\\', start);
  std::string guid = lnks.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (guid.size() >= 2 && guid.front() == '{' && guid.back() == '}') {
    guid = guid.substr(1, guid.size() - 2);
  }
  for (char& c : guid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return guid;
}

// Reads exactly 32 hex digits in either case, with optional braces around them and hyphens ignored
// wherever they stand. The digits are gathered in a local array, so after an error out holds zeros
// and never half a value.
CUrError md5_str_to_bytes(const std::string& text, unsigned char out[16]) {
  std::memset(out, 0, 16);
  size_t begin = 0;
  size_t end = text.size();
  if (end >= 2 && text.front() == '{' && text.back() == '}') {
    ++begin;
    --end;
  }
  unsigned char bytes[16] = {0};
  size_t digits = 0;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] == '-') continue;
    const int value = HexValue(text[i]);
    if (value < 0 || digits >= 32) {
      return FXERR(22, "Not a GUID text [%s]", text.c_str());
    }
    // The first digit of a pair fills the high four bits and the second the low four: 4 then f
    // gives 0x4F.
    const int shift = digits % 2 == 0 ? 4 : 0;
    bytes[digits / 2] = static_cast<unsigned char>(bytes[digits / 2] | (value << shift));
    ++digits;
  }
  if (digits != 32) return FXERR(22, "Not a GUID text [%s]", text.c_str());
  std::memcpy(out, bytes, 16);
  return CUrError::Success();
}

}  // namespace Utils

// Must stay in lower case, because isVersionsPath lowers just the path's characters before
// comparing.
const char kVersionsPathMarker[] = "|versions|";

// Looks at the last component alone, after either kind of slash: dir/|Versions|3,12 gives 3 and
// 12. Numbers must be non-zero and separated by single commas, with none at the end. They are
// appended to what versions already holds, and a false result leaves it unchanged.
bool isVersionsPath(const char* path, std::vector<uint64_t>* versions) {
  if (path == nullptr) return false;
  const std::string text(path);
  const size_t cut = text.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? text : text.substr(cut + 1);
  const size_t markerSize = sizeof(kVersionsPathMarker) - 1;
  if (last.size() <= markerSize) return false;
  for (size_t i = 0; i < markerSize; ++i) {
    if (std::tolower(static_cast<unsigned char>(last[i])) != kVersionsPathMarker[i]) return false;
  }
  std::vector<uint64_t> found;
  uint64_t number = 0;
  bool inNumber = false;
  for (size_t i = markerSize; i <= last.size(); ++i) {
    // One step past the end acts as a comma, so the last number is stored by the same branch as
    // the others; after a trailing comma it finds no number and refuses the path.
    const char c = i < last.size() ? last[i] : ',';
    if (c >= '0' && c <= '9') {
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tested before multiplying, since number * 10 + digit would wrap around and pass as another
      // version.
      if (number > (UINT64_MAX - digit) / 10) return false;
      number = number * 10 + digit;
      inNumber = true;
    } else if (c == ',' && inNumber && number != 0) {
      found.push_back(number);
      number = 0;
      inNumber = false;
    } else {
      return false;
    }
  }
  if (versions != nullptr) versions->insert(versions->end(), found.begin(), found.end());
  return true;
}

}  // namespace I2

// Formats the MD5 digest of the bytes as 36 lower-case characters, grouped 8-4-4-4-12, a form that
// md5_str_to_bytes reads back. guid is cleared first, so it is empty after an error.
CUrError GetGUID(const char* data, int length, std::string& guid) {
  guid.clear();
  if (length < 0 || (data == nullptr && length > 0)) {
    return FXERR(22, "Cannot make a GUID of %d bytes at %p", length, static_cast<const void*>(data));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Zero bytes are valid input even with a null pointer; this gives the digest a real address to
  // start from.
  static const char kEmpty[1] = {0};
  if (EVP_Digest(length > 0 ? data : kEmpty, static_cast<size_t>(length), digest, &size, EVP_md5(),
                 nullptr) != 1 ||
      size != 16) {
    return FXERR(1001, "The MD5 digest failed");
  }
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < size; ++i) {
    // Hyphens go in after 4, 6, 8 and 10 bytes, two hex digits each.
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += kHex[digest[i] >> 4];
    guid += kHex[digest[i] & 0x0F];
  }
  return CUrError::Success();
}

// Spellings that FixPath makes equal share one GUID: /a//b/ and /a/b. Changing this normalisation
// would change the GUIDs of existing paths.
CUrError GetObjectGuid(const std::string& path, bool ignoreCase, char delimiter,
                       std::string& objectGuid) {
  std::string text = I2::Utils::FixPath(path, delimiter);
  // GetGUID takes the length as an int, so a longer text has to be refused before the cast.
  if (text.size() > static_cast<size_t>(INT32_MAX)) {
    objectGuid.clear();
    return FXERR(22, "Path of [%zu] bytes is too long for an object GUID", text.size());
  }
  if (ignoreCase) {
    // Lowers byte by byte under the C locale, so multi-byte characters are not folded as whole
    // characters.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return GetGUID(text.data(), static_cast<int>(text.size()), objectGuid);
}
