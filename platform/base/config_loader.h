// The configuration reader. Settings are key=value lines in the file named by
// the environment variable IDXAPP_CONFIG (read on first use; '#' starts a
// comment line). A key without a value leaves the caller's variable as it was;
// a line holding a NUL character is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

class ConfigLoader {
 public:
  ConfigLoader() = default;
  ~ConfigLoader() = default;

  // Each overwrites value with the setting when the key has one that
  // converts; otherwise value keeps the caller's preset and an error is
  // returned. Numbers are plain decimal ("08" is 8, "010" is 10; no sign for
  // the unsigned kind, no hexadecimal). A text holding a NUL is refused
  // (22). The second text is unused.
  CUrError GetProperty(const std::string& key, const std::string& section, int& value);
  CUrError GetProperty(const std::string& key, const std::string& section, unsigned long& value);
  CUrError GetProperty(const std::string& key, const std::string& section, std::string& value);
  // For readers that ignore why a setting gave nothing: true when the value
  // was overwritten. No error is made, so a key that stays absent costs
  // little to ask again (some are asked for every request).
  bool TryGetProperty(std::string_view key, int& value);
  bool TryGetProperty(std::string_view key, long long& value);
  // Sets the key's line in the settings file, every other line staying as
  // it is (see ConfigStore::Store), and then in the process.
  CUrError SetProperty(const std::string& key, const std::string& section, unsigned long value);
};

// The settings behind every ConfigLoader: one per process.
class ConfigStore {
 public:
  static ConfigStore& Instance();

  bool Lookup(std::string_view key, std::string& value);
  // Sets key in the settings file, when there is one, and then in the
  // process. The file is rewritten with the key's own line replaced (or
  // added at the end) and everything else kept byte for byte; the new file
  // is on the disk before it replaces the old one. Error 22 for a key or
  // value that cannot stand in one settings line (settings_file.h); a failed
  // write is an error that leaves the file and the process as they were.
  CUrError Store(const std::string& key, const std::string& value);

  // For the host and tests: set or clear a key in the process (nothing is
  // written to the file), forget everything, and count reads per key.
  void Set(const std::string& key, const std::string& value);
  // Replaces every setting with those of the file, which becomes the file
  // that SetProperty writes back to.
  CUrError LoadFile(const std::string& path);
  void Clear(const std::string& key);
  void Reset();
  unsigned ReadCount(const std::string& key);

 private:
  ConfigStore() = default;
  void LoadOnce();
  CUrError ParseFile(const std::string& path);

  std::mutex m_mutex;
  bool m_loaded = false;
  std::string m_path;
  // Ordered with std::less<> so a key is found without a string of its own.
  std::map<std::string, std::string, std::less<>> m_values;
  std::map<std::string, unsigned, std::less<>> m_reads;
};

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
