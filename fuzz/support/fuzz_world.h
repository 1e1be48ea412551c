// What the fuzz targets that drive the system library share: a data root of
// their own, a clock whose sleeps return at once, the web-server double,
// and the splitting of one input into the documents it carries.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/base/ur_clock.h"
#include "platform/files/index_dir_manager.h"
#include "platform/services/recording_web_server.h"

namespace fuzzing {

// Time moves only by the sleeps, which return at once: a poll or a wait of
// the code under test costs nothing. Unlike the manual clock of the tests it
// keeps no record, so a long run holds no more memory than a short one.
class QuickClock : public I2::Utils::Clock {
 public:
  int64_t NowSeconds() override { return m_nowMs.load() / 1000; }
  int64_t NowMilliseconds() override { return m_nowMs.load(); }
  void SleepMs(unsigned ms) override { m_nowMs.fetch_add(ms); }

 private:
  std::atomic<int64_t> m_nowMs{1700000000000};
};

// A data root under a new temporary directory, with a local client name;
// removed with everything in it when the process ends normally.
class DataRoot {
 public:
  DataRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "idxfuzz.XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) abort();
    m_base = pattern;
    std::filesystem::create_directories(root());
    I2::Utils::ConfigStore& config = I2::Utils::ConfigStore::Instance();
    config.Set(I2::IndexDirManager::kDataRootKey, root().string());
    config.Set(KWPI_Focus::kClientNameKey, "fuzznode");
  }
  ~DataRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
  }
  DataRoot(const DataRoot&) = delete;
  DataRoot& operator=(const DataRoot&) = delete;

  std::filesystem::path root() const { return m_base / "root"; }
  // Empties the data root, so that what one input wrote cannot pile up.
  void Clear() {
    std::error_code ignored;
    if (std::filesystem::is_empty(root(), ignored)) return;
    std::filesystem::remove_all(root(), ignored);
    std::filesystem::create_directories(root(), ignored);
  }

 private:
  std::filesystem::path m_base;
};

// The process-wide setting of a target, made on its first input and undone
// when the process ends.
struct World {
  World() : useClock(clock) { EvDebug::SetDebugLevel(-1); }
  DataRoot data;
  QuickClock clock;
  I2::Utils::ScopedClock useClock;
  I2::WebServer::RecordingService web;
};

// The documents of an input, split at NUL bytes (which no XML document
// holds).
inline std::vector<std::string_view> SplitDocuments(const uint8_t* data, size_t size) {
  std::vector<std::string_view> out;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || text[i] == '\0') {
      out.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  return out;
}

}  // namespace fuzzing
