// The fixture of tests that play whole backup jobs with the real playback
// worker and application objects on the database pool's threads, against
// the recording doubles: the management host is named, the gateway is
// polled at once, the debug level is 1, and every service the jobs touch
// starts afresh around each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/platform_info.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/config_objects.h"
#include "platform/services/idx_db_info_cache.h"
#include "platform/services/idx_solr_collection_mgr.h"
#include "platform/services/service_settings.h"
#include "platform/services/zentra_call_helper.h"

namespace I2 {
namespace testing {

class JobServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedLevel = EvDebug::CurrentLevel();
    EvDebug::SetDebugLevel(1);
    Utils::ConfigStore::Instance().Set(KWPI_Stowhost::kManagementHostKey, "cs.example");
    // The gateway's collects are answered at the first poll: poll at once.
    Utils::ConfigStore::Instance().Set(Services::kPollIntervalKey, "10");
    ResetServices();
  }
  void TearDown() override {
    ResetServices();
    Utils::ConfigStore::Instance().Clear(Services::kPollIntervalKey);
    Utils::ConfigStore::Instance().Clear(KWPI_Stowhost::kManagementHostKey);
    EvDebug::SetDebugLevel(m_savedLevel);
  }

  // Only once the jobs' work drained: their information goes with the
  // manager's.
  static void ResetServices() {
    IdxLuceneDbManager::Instance()->Reset();
    Utils::ConfigObjectTable::Instance().Reset();
    Utils::ZentraCallHelper::Instance()->Reset();
    IdxSolrCollectionMgr::Instance()->Reset();
    Utils::IdxDbInfoCache::Instance()->Reset();
  }

 private:
  int m_savedLevel = 1;
};

// Job ids, backup sets and application GUIDs never seen before in the
// process: the committed-jobs cache and the identity caches outlive a test.
inline uint64_t FreshNumber() {
  static std::atomic<uint64_t> next(0x5100000000ull);
  return ++next;
}
inline std::string FreshGuid(const char* head) {
  char text[64];
  std::snprintf(text, sizeof(text), "%s-%012llx", head,
                static_cast<unsigned long long>(FreshNumber() & 0xffffffffffffull));
  return text;
}

}  // namespace testing
}  // namespace I2
