#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"

namespace {

using I2::Utils::ConfigLoader;
using I2::Utils::ConfigStore;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigStore::Instance().Reset(); }
  void TearDown() override { ConfigStore::Instance().Reset(); }
};

TEST_F(ConfigTest, KeyConstantsAreTheirNamesInDeclarationOrder) {
  std::vector<std::pair<std::string, std::string>> keys;
#define IDX_CONFIG_KEY(name) keys.emplace_back(#name, CONFIGID_##name);
#include "platform/base/config_keys.def"
#undef IDX_CONFIG_KEY
  ASSERT_EQ(162u, keys.size());
  for (const auto& key : keys) EXPECT_EQ(key.first, key.second);
  EXPECT_EQ("UPLOAD_RETRY_INTERVAL", keys.front().second);
  EXPECT_EQ("ACL_BACKWARD_COMPATIBILITY", keys.back().second);
  EXPECT_STREQ("INDEXSERVER_CLEANUP_ACTIONLOGS", CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS);
  EXPECT_STREQ("INDEXSERVER_LUCENE_ALTERANTE_INDEX_SERVER", CONFIGID_INDEXSERVER_LUCENE_ALTERANTE_INDEX_SERVER);
  EXPECT_STREQ("DUMMY_LAST_CONFIG_KEY", DUMMY_LAST_CONFIG_KEY);
  EXPECT_STREQ("**FatalError**", vmFatalError);
}

TEST_F(ConfigTest, AbsentKeyLeavesPresetAndCountsTheRead) {
  int value = -1;
  ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, "", value);
  EXPECT_EQ(-1, value);
  EXPECT_EQ(1u, ConfigStore::Instance().ReadCount(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS));

  ConfigStore::Instance().Set(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, "0");
  EXPECT_FALSE(ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, "", value).IsError());
  EXPECT_EQ(0, value);
  EXPECT_EQ(2u, ConfigStore::Instance().ReadCount(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS));
}

TEST_F(ConfigTest, ValuesConvertPerKindOrLeaveThePreset) {
  struct Case {
    const char* text;
    bool intOk;
    int intValue;
    bool u64Ok;
    unsigned long u64Value;
  } cases[] = {
      {"5", true, 5, true, 5},
      {"-2", true, -2, false, 0},
      {"0x10", true, 16, true, 16},
      {"18446744073709551615", false, 0, true, 18446744073709551615ul},
      {"4294967296", false, 0, true, 4294967296ul},
      {"12abc", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    ConfigStore::Instance().Set("K", c.text);
    int i = 77;
    unsigned long u = 77;
    EXPECT_EQ(!c.intOk, ConfigLoader().GetProperty("K", "", i).IsError()) << c.text;
    EXPECT_EQ(c.intOk ? c.intValue : 77, i) << c.text;
    EXPECT_EQ(!c.u64Ok, ConfigLoader().GetProperty("K", "", u).IsError()) << c.text;
    EXPECT_EQ(c.u64Ok ? c.u64Value : 77ul, u) << c.text;
    std::string s = "preset";
    ConfigLoader().GetProperty("K", "", s);
    EXPECT_EQ(c.text, s);
  }
}

TEST_F(ConfigTest, FileSettingsLoadAndSetPropertyWritesBack) {
  char path[] = "/tmp/idxcfgXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path);
    out << "# settings\n INDEXSERVER_LUCENE_NUM_RETRIES_FAILURE = 3 \nEMPTY=\nnot a setting\n";
  }
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(path).IsError());
  int retries = -1;
  ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_NUM_RETRIES_FAILURE, "", retries);
  EXPECT_EQ(3, retries);
  std::string empty = "preset";
  ConfigLoader().GetProperty("EMPTY", "", empty);
  EXPECT_EQ("preset", empty);

  ASSERT_FALSE(ConfigLoader()
                   .SetProperty(CONFIGID_INDEXSERVER_EXCHANGE_WEEKLY_STATS_SYNC_TIME, "", 1700000000ul)
                   .IsError());
  ConfigStore::Instance().Reset();
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(path).IsError());
  unsigned long synced = 0;
  ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_EXCHANGE_WEEKLY_STATS_SYNC_TIME, "", synced);
  EXPECT_EQ(1700000000ul, synced);
  retries = -1;
  ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_LUCENE_NUM_RETRIES_FAILURE, "", retries);
  EXPECT_EQ(3, retries);
  std::remove(path);
}

TEST_F(ConfigTest, UnreadableFileIsAnError) {
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(ConfigStore::Instance().LoadFile("/nonexistent/settings")));
}

}  // namespace
