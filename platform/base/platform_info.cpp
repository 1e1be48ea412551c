#include "platform/base/platform_info.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/config_loader.h"

namespace {

std::string ReadSetting(const char* key) {
  std::string value;
  I2::Utils::ConfigLoader().GetProperty(key, "", value);
  return value;
}

// Keeps every client name handed out, so a returned pointer stays valid even
// when the setting changes later; the set only grows by distinct names.
const char* Intern(const std::string& text) {
  static std::mutex* mutex = new std::mutex;                    // never destroyed
  static std::set<std::string>* names = new std::set<std::string>;  // never destroyed
  std::lock_guard<std::mutex> lock(*mutex);
  return names->insert(text).first->c_str();
}

}  // namespace

const char* KWPI_Focus::getFocusClientName(bool /*flag*/) {
  const std::string name = ReadSetting(kClientNameKey);
  if (name.empty()) return nullptr;
  return Intern(name);
}

int KWPI_Stowhost::getZentraHostName(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return -1;
  const std::string host = ReadSetting(kManagementHostKey);
  if (host.empty() || host.size() >= size) {
    buffer[0] = '\0';
    return -1;
  }
  std::memcpy(buffer, host.c_str(), host.size() + 1);
  return 0;
}

int KWPlatformInfo::getNumber(const char* section, const char* name, uint64_t* value) {
  if (section == nullptr || name == nullptr || value == nullptr) return -1;
  unsigned long number = 0;
  const std::string key = std::string(section) + "/" + name;
  if (I2::Utils::ConfigLoader().GetProperty(key, "", number).IsError()) return -1;
  *value = number;
  return 0;
}
