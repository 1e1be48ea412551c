// The configuration reader. Settings are key=value lines in the file named by
// the environment variable IDXAPP_CONFIG (read on first use; '#' starts a
// comment line). A key without a value leaves the caller's variable as it was.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/ur_error.h"

namespace I2 {
namespace Utils {

class ConfigLoader {
 public:
  ConfigLoader() = default;
  ~ConfigLoader() = default;

  // Each overwrites value with the setting when the key has one that
  // converts; otherwise value keeps the caller's preset and an error is
  // returned. The second text is unused.
  CUrError GetProperty(const std::string& key, const std::string& section, int& value);
  CUrError GetProperty(const std::string& key, const std::string& section, unsigned long& value);
  CUrError GetProperty(const std::string& key, const std::string& section, std::string& value);
  // Stores the setting in the process and writes it back to the file.
  CUrError SetProperty(const std::string& key, const std::string& section, unsigned long value);
};

// The settings behind every ConfigLoader: one per process.
class ConfigStore {
 public:
  static ConfigStore& Instance();

  bool Lookup(const std::string& key, std::string& value);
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
  std::map<std::string, std::string> m_values;
  std::map<std::string, unsigned> m_reads;
};

}  // namespace Utils
}  // namespace I2
