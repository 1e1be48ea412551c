/*
 * Answers typed reads of settings from one mutex-guarded map of texts, which the first use fills
 * from a file of key=value lines. A typed read copies the text out under the lock and converts it
 * afterwards, so a failed conversion leaves the caller's value alone. A stored setting goes to the
 * file first and then to the map, while one set for the process alone touches just the map. The
 * load and parse steps take no lock themselves and rely on their callers holding it.
 */
#include "platform/base/config_loader.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <boost/algorithm/string/trim.hpp>

#include "platform/base/settings_file.h"

namespace I2 {
namespace Utils {

namespace {

// Settings are written by people, so numbers are plain decimal: "08" is 8
// and "010" is 10, not an octal number. An optional '-' for signed ones.
bool IsDecimal(const std::string& text, bool allowMinus) {
  size_t first = (allowMinus && !text.empty() && text[0] == '-') ? 1 : 0;
  // Refuses an empty text and also a lone '-', for which first is 1 and so is the size.
  if (first >= text.size()) return false;
  for (size_t i = first; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool ParseSigned(const std::string& text, long long low, long long high, long long& out) {
  // strtoll alone would also take leading blanks or a '+'; with the form checked here, just the
  // range is left to judge.
  if (!IsDecimal(text, true)) return false;
  // strtoll reports overflow through errno but does not clear it on success, so an old error would
  // look like a new one.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

bool ParseUnsigned(const std::string& text, unsigned long& out) {
  // strtoull would accept "-1" and return it wrapped to the largest value, so a minus is refused
  // before the call.
  if (!IsDecimal(text, false)) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' ||
      value > std::numeric_limits<unsigned long>::max()) {
    return false;
  }
  out = static_cast<unsigned long>(value);
  return true;
}

bool ParseInt(const std::string& text, int& out) {
  long long number = 0;
  // The range is checked while the number is still wide: "2147483648" fails here instead of
  // turning negative in the cast.
  if (!ParseSigned(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), number)) {
    return false;
  }
  out = static_cast<int>(number);
  return true;
}

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

CUrError ConfigLoader::GetProperty(const std::string& key, const std::string&, int& value) {
  std::string text;
  // Error 2 means the key is absent, 22 that its text is there but unusable.
  if (!ConfigStore::Instance().Lookup(key, text)) return FXERR(2, "No setting for [%s]", key.c_str());
  if (!ParseInt(text, value)) {
    return FXERR(22, "Setting [%s] is not a 32-bit number: [%s]", key.c_str(), text.c_str());
  }
  return CUrError::Success();
}

bool ConfigLoader::TryGetProperty(std::string_view key, int& value) {
  std::string text;
  return ConfigStore::Instance().Lookup(key, text) && ParseInt(text, value);
}

bool ConfigLoader::TryGetProperty(std::string_view key, long long& value) {
  std::string text;
  return ConfigStore::Instance().Lookup(key, text) &&
         ParseSigned(text, std::numeric_limits<long long>::min(),
                     std::numeric_limits<long long>::max(), value);
}

CUrError ConfigLoader::GetProperty(const std::string& key, const std::string&, unsigned long& value) {
  std::string text;
  if (!ConfigStore::Instance().Lookup(key, text)) return FXERR(2, "No setting for [%s]", key.c_str());
  if (!ParseUnsigned(text, value)) {
    return FXERR(22, "Setting [%s] is not an unsigned number: [%s]", key.c_str(), text.c_str());
  }
  return CUrError::Success();
}

CUrError ConfigLoader::GetProperty(const std::string& key, const std::string&, std::string& value) {
  std::string text;
  if (!ConfigStore::Instance().Lookup(key, text)) return FXERR(2, "No setting for [%s]", key.c_str());
  // The text goes on to paths, URLs and system calls, which would stop at
  // a NUL and act on less than what was checked.
  if (HoldsNul(text)) return FXERR(22, "Setting [%s] holds a NUL character", key.c_str());
  value = text;
  return CUrError::Success();
}

CUrError ConfigLoader::SetProperty(const std::string& key, const std::string&, unsigned long value) {
  return ConfigStore::Instance().Store(key, std::to_string(value));
}

ConfigStore& ConfigStore::Instance() {
  static ConfigStore* store = new ConfigStore;  // never destroyed
  return *store;
}

void ConfigStore::LoadOnce() {
  if (m_loaded) return;
  // Set before the read, so a file that cannot be opened is tried once and not again at each
  // lookup.
  m_loaded = true;
  const char* path = std::getenv("IDXAPP_CONFIG");
  if (path != nullptr && *path != '\0') ParseFile(path);
}

CUrError ConfigStore::ParseFile(const std::string& path) {
  if (HoldsNul(path)) return FXERR(22, "Settings file path holds a NUL character");
  std::ifstream in(path);
  if (!in) return FXERR(22, "Cannot read settings file [%s]", path.c_str());
  // Reached only once the file is open: a failed open keeps the former path and settings.
  m_path = path;
  m_values.clear();
  std::string line;
  while (std::getline(in, line)) {
    boost::algorithm::trim(line);
    if (line.empty() || line[0] == '#' || HoldsNul(line)) continue;
    // The first '=' splits the line, so "a=b=c" gives key "a" the value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = boost::algorithm::trim_copy(line.substr(0, eq));
    std::string value = boost::algorithm::trim_copy(line.substr(eq + 1));
    // A later line for the same key wins, but one with an empty value does not clear the earlier
    // one.
    if (!key.empty() && !value.empty()) m_values[key] = value;
  }
  return CUrError::Success();
}

CUrError ConfigStore::LoadFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Keeps a later LoadOnce from replacing these settings with those of the environment's file.
  m_loaded = true;
  return ParseFile(path);
}

bool ConfigStore::Lookup(std::string_view key, std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  LoadOnce();
  // Counted before the search, so reads of absent keys count too.
  auto counted = m_reads.find(key);
  if (counted == m_reads.end()) counted = m_reads.emplace(std::string(key), 0).first;
  ++counted->second;
  auto found = m_values.find(key);
  if (found == m_values.end()) return false;
  value = found->second;
  return true;
}

CUrError ConfigStore::Store(const std::string& key, const std::string& value) {
  CUrError err = CheckSettingLine(key, value);
  if (err.IsError()) return FXPUSH(err);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Loading first makes m_path known before it is tested below.
  LoadOnce();
  if (!m_path.empty()) {
    // Only the key's own line changes: comments, other lines and values set
    // in the process alone stay as they are in the file.
    std::string text;
    err = ReadSettingsText(m_path, text);
    if (err.IsError()) return FXPUSH(err);
    err = ReplaceFileDurably(m_path, SetSettingInText(text, key, value));
    if (err.IsError()) return FXPUSH(err);
  }
  m_values[key] = value;
  return CUrError::Success();
}

void ConfigStore::Set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Without this, the first lookup would parse the file and clear the value just set.
  LoadOnce();
  m_values[key] = value;
}

void ConfigStore::Clear(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  LoadOnce();
  m_values.erase(key);
}

void ConfigStore::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_values.clear();
  m_reads.clear();
  m_path.clear();
  // Marked as loaded so the store stays empty; with no path left, Store then changes the process
  // alone.
  m_loaded = true;
}

unsigned ConfigStore::ReadCount(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_reads.find(key);
  return found == m_reads.end() ? 0 : found->second;
}

}  // namespace Utils
}  // namespace I2
