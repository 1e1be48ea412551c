/*
 * Checks that a cached setting is read from the configuration store once when it yields zero or
 * more, and again at each use while it stays negative. Each test starts its cache at -1, the
 * unread state, and resets the process-wide store before and after, because values and read counts
 * would carry over.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/setting_reader.h"
#include "platform/base/config_keys.h"

namespace {

using I2::Utils::ConfigStore;

TEST(SettingReaderTest, ReadOnceOrAgainWhileNegative) {
  struct Case {
    const char* value;  // null: the key has no value
    int expected;
    unsigned readsAfterThreeUses;
  } cases[] = {
      {"0", 0, 1},
      {"5", 5, 1},
      {nullptr, -1, 3},
      {"-2", -2, 3},
  };
  for (const Case& c : cases) {
    ConfigStore::Instance().Reset();
    if (c.value) ConfigStore::Instance().Set(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, c.value);
    std::atomic<int> cached(-1);
    for (int use = 0; use < 3; ++use) {
      EXPECT_EQ(c.expected, I2::ReadSettingWhileNegative(cached, CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS));
    }
    EXPECT_EQ(c.readsAfterThreeUses,
              ConfigStore::Instance().ReadCount(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS))
        << (c.value ? c.value : "(none)");
  }
  ConfigStore::Instance().Reset();
}

TEST(SettingReaderTest, AnAbsentKeyGivesThePresetAndAZeroPresetIsKept) {
  ConfigStore::Instance().Reset();
  std::atomic<int> cached(-1);
  for (int use = 0; use < 2; ++use) {
    // The preset 0 is not negative, so the first use caches it and the second reads nothing.
    EXPECT_EQ(0, I2::ReadSettingWhileNegative(cached, CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, 0));
  }
  EXPECT_EQ(1u, ConfigStore::Instance().ReadCount(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS));
  ConfigStore::Instance().Reset();
}

}  // namespace
