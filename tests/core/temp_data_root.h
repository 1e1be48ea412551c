// A fresh data root for a test: a temporary directory set as IDX_DATA_ROOT,
// with a local client name, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/base/config_loader.h"
#include "platform/base/platform_info.h"
#include "platform/files/index_dir_manager.h"
#include "support/temp_dir.h"

namespace I2 {
namespace testing {

class TempDataRoot {
 public:
  static constexpr const char* kLocalClient = "idxnode";

  TempDataRoot() {
    m_root = m_base.path() / "root";
    std::filesystem::create_directories(m_root);
    Utils::ConfigStore::Instance().Set(IndexDirManager::kDataRootKey, m_root.string());
    Utils::ConfigStore::Instance().Set(KWPI_Focus::kClientNameKey, kLocalClient);
  }
  ~TempDataRoot() {
    Utils::ConfigStore::Instance().Clear(IndexDirManager::kDataRootKey);
    Utils::ConfigStore::Instance().Clear(KWPI_Focus::kClientNameKey);
  }
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;

  // The data root, and a directory beside it that lies outside.
  const std::filesystem::path& root() const { return m_root; }
  std::filesystem::path outside() const { return m_base.path() / "outside"; }

 private:
  TempDir m_base{"idxcore"};
  std::filesystem::path m_root;
};

}  // namespace testing
}  // namespace I2
