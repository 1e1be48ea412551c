// A fresh temporary directory for a test, removed with everything in it
// when the object goes, in the process that made it alone: a child forked
// by a test that ends with exit() runs the static destructors of its
// parent's objects (a test program's own TMPDIR among them), and must not
// take away what its parent still works in.
#pragma once

#include <stdlib.h>
#include <unistd.h>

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
    if (getpid() != m_maker) return;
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
  pid_t m_maker = getpid();
};

}  // namespace testing
}  // namespace I2
