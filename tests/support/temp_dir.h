// A fresh temporary directory for a test, removed with everything in it
// when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace I2 {
namespace testing {

class TempDir {
 public:
  // prefix names the directory ("<tmp>/<prefix>.XXXXXX"); an empty path()
  // means it could not be made.
  explicit TempDir(const std::string& prefix = "idxtest") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    const char* made = mkdtemp(&pattern[0]);
    m_path = made != nullptr ? std::filesystem::canonical(made) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string str() const { return m_path.string(); }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace testing
}  // namespace I2
