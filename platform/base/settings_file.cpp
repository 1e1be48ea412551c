/*
 * Reads a settings file into memory, changes one key's lines in that text, and puts the result in
 * place through a temporary file and a rename. A caller is expected to run CheckSettingLine first,
 * then ReadSettingsText, SetSettingInText and ReplaceFileDurably in turn; the text is handed along
 * by the caller and no state is kept between calls. Nothing here locks the file, so two processes
 * doing this sequence at once need their own agreement, or the later rename drops the earlier
 * change.
 */
#include "platform/base/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <boost/algorithm/string/trim.hpp>

namespace I2 {
namespace Utils {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

bool HasBlankEnds(const std::string& text) {
  return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

// The errno value comes in as a copy, so calls made while the message is built cannot change it.
// The recorded location is this helper's, which leaves the action words to tell the failures
// apart.
CUrError ErrnoError(int number, const char* action, const std::string& path) {
  return FXERR(number, "Failed to %s settings file [%s]: %s", action, path.c_str(),
               std::strerror(number));
}

// The key a settings line sets; empty for comments and other lines.
std::string KeyOfLine(const std::string& line) {
  const std::string trimmed = boost::algorithm::trim_copy(line);
  if (trimmed.empty() || trimmed[0] == '#') return std::string();
  // The first '=' ends the key, so a value may hold more of them: "a = b=c" gives the key "a".
  const size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return std::string();
  return boost::algorithm::trim_copy(trimmed.substr(0, eq));
}

// A descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  // Closes now and reports the result.
  int Close() {
    const int fd = m_fd;
    // Cleared before the close, so the destructor does not close the same number again, even when
    // this close reports an error.
    m_fd = -1;
    return ::close(fd);
  }

 private:
  int m_fd;
};

// The new file beside the old one; removed on scope exit unless kept.
class TempFile {
 public:
  explicit TempFile(std::string path) : m_path(std::move(path)) {}
  ~TempFile() {
    if (!m_kept) ::unlink(m_path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return m_path; }
  void Keep() { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
};

// A write may take fewer bytes than asked: if 4 of 10 are taken, next moves on by 4 and the loop
// goes round for the other 6. An interrupted call is repeated from the same place.
CUrError WriteAll(int fd, const std::string& text, const std::string& path) {
  const char* next = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t put = ::write(fd, next, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno, "write", path);
    }
    next += put;
    left -= static_cast<size_t>(put);
  }
  return CUrError::Success();
}

std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  // For "/a.conf" the part before the slash would be empty, so the root is named outright.
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// Makes the rename itself survive a crash. Not every file system can sync a
// directory; the new file is in place either way, so this is best effort.
void SyncDirectory(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

CUrError CheckSettingLine(const std::string& key, const std::string& value) {
  // The length is given because the literal holds a NUL, which would otherwise end the string
  // after "\r\n".
  static const std::string kNeverInLine("\r\n\0", 3);
  if (key.empty() || key.find_first_of("=#") != std::string::npos ||
      key.find_first_of(kNeverInLine) != std::string::npos || HasBlankEnds(key)) {
    return FXERR(22, "Invalid setting key [%s]", key.c_str());
  }
  // A value may be empty and may hold '=' or '#'. Blank ends are refused because they do not count
  // when the line is read, so they would be lost.
  if (value.find_first_of(kNeverInLine) != std::string::npos || HasBlankEnds(value)) {
    return FXERR(22, "Invalid value for setting [%s]", key.c_str());
  }
  return CUrError::Success();
}

CUrError ReadSettingsText(const std::string& path, std::string& text) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      text.clear();
      return CUrError::Success();
    }
    return ErrnoError(errno, "open", path);
  }
  std::string out;
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), block, sizeof(block));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno, "read", path);
    }
    if (got == 0) break;
    out.append(block, static_cast<size_t>(got));
  }
  // Assigned only after the whole file is read, so a read error leaves the caller's text as it
  // was.
  text = std::move(out);
  return CUrError::Success();
}

// The key must have passed CheckSettingLine. An empty key would equal what KeyOfLine returns for
// comments and blank lines, and those would be overwritten.
std::string SetSettingInText(const std::string& text, const std::string& key,
                             const std::string& value) {
  const std::string setting = key + "=" + value;
  std::string out;
  out.reserve(text.size() + setting.size() + 1);
  bool found = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool terminated = end != std::string::npos;
    if (!terminated) end = text.size();
    std::string line = text.substr(start, end - start);
    if (KeyOfLine(line) == key) {
      // The line was cut at '\n', so in a CRLF file it still ends in '\r', which has to be put
      // back after the new setting.
      const bool crlf = !line.empty() && line.back() == '\r';
      line = crlf ? setting + "\r" : setting;
      found = true;
    }
    out += line;
    if (terminated) out += '\n';
    start = end + 1;
  }
  if (!found) {
    // Without this the setting would be glued to an unterminated last line: "a=1" with b set to 2
    // becomes "a=1\nb=2\n".
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += setting;
    out += '\n';
  }
  return out;
}

CUrError ReplaceFileDurably(const std::string& path, const std::string& text) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return FXERR(22, "Invalid settings file path [%s]", path.c_str());
  }
  // mkostemp writes the chosen name into its argument, hence a writable copy. The suffix goes on
  // the full path so that both names lie in one directory, and the rename stays within one file
  // system.
  std::vector<char> pattern(path.begin(), path.end());
  const char kSuffix[] = ".XXXXXX";
  pattern.insert(pattern.end(), kSuffix, kSuffix + sizeof(kSuffix));  // with the NUL
  Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) return ErrnoError(errno, "create a new", path);
  // Made only once the file exists, so a failed create removes nothing. From here each early
  // return deletes the new file.
  TempFile temp(pattern.data());

  struct stat old;
  // Done before any content is written. When there is no old file to ask, the new one keeps the
  // owner-only mode mkostemp gives it.
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    return ErrnoError(errno, "set the permissions of the new", path);
  }
  CUrError err = WriteAll(fd.get(), text, temp.path());
  if (err.IsError()) return FXPUSH(err);
  // The flush must come before the rename; otherwise a crash could leave the path naming a file
  // whose content never reached the disk.
  if (::fsync(fd.get()) != 0) return ErrnoError(errno, "flush the new", path);
  if (fd.Close() != 0) return ErrnoError(errno, "close the new", path);
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return ErrnoError(errno, "replace", path);
  // The temporary name is gone after the rename, so the destructor must not unlink it.
  temp.Keep();
  SyncDirectory(DirectoryOf(path));
  return CUrError::Success();
}

}  // namespace Utils
}  // namespace I2
