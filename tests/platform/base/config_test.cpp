/*
 * Checks how settings are kept, converted, loaded from a file and written back. Short-lived loader
 * objects all work on one process-wide store, so a value set through one call is seen by the next,
 * and the fixtures empty the store around each test. Reads hand their result to a variable the
 * caller has preset, and the tests tell a refused read by that preset surviving. The file tests
 * compare the settings file byte by byte after a save, and run the failing saves in a child
 * process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/config_keys.h"
#include "platform/base/config_loader.h"
#include "platform/base/platform_info.h"

namespace {

using I2::Utils::ConfigLoader;
using I2::Utils::ConfigStore;

// The store outlives each test. Resetting it before a test drops what tests without this fixture
// left behind, and resetting it after keeps this test's values from reaching them.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ConfigStore::Instance().Reset(); }
  void TearDown() override { ConfigStore::Instance().Reset(); }
};

TEST_F(ConfigTest, KeyConstantsAreTheirNamesInDeclarationOrder) {
  std::vector<std::pair<std::string, std::string>> keys;
// Including the key list with this definition turns each entry into one emplace_back of its
// spelled name and its constant's value, in list order; the checks of the first and last key rely
// on that order.
#define IDX_CONFIG_KEY(name) keys.emplace_back(#name, CONFIGID_##name);
#include "platform/base/config_keys.def"
#undef IDX_CONFIG_KEY
  // Adding or removing a key in the list means changing this count too.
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

  // Setting a value does not count as a read: the count goes from 1 to 2 only through the second
  // GetProperty.
  ConfigStore::Instance().Set(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, "0");
  EXPECT_FALSE(ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, "", value).IsError());
  EXPECT_EQ(0, value);
  EXPECT_EQ(2u, ConfigStore::Instance().ReadCount(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS));
}

TEST_F(ConfigTest, ValuesConvertPerKindOrLeaveThePreset) {
  // The 64-bit signed kind is only read through TryGetProperty.
  struct Case {
    // A row gives the text and, for each kind, whether it converts and to what. The number beside
    // a false flag is not looked at, since the preset is expected then.
    const char* text;
    bool intOk;
    int intValue;
    bool u64Ok;
    unsigned long u64Value;
    bool i64Ok;
    long long i64Value;
  } cases[] = {
      {"5", true, 5, true, 5, true, 5},
      {"-2", true, -2, false, 0, true, -2},
      {"08", true, 8, true, 8, true, 8},
      {"010", true, 10, true, 10, true, 10},
      {"0x10", false, 0, false, 0, false, 0},
      {"+5", false, 0, false, 0, false, 0},
      {" 5", false, 0, false, 0, false, 0},
      {"5 ", false, 0, false, 0, false, 0},
      {"18446744073709551615", false, 0, true, 18446744073709551615ul, false, 0},
      {"4294967296", false, 0, true, 4294967296ul, true, 4294967296ll},
      {"9223372036854775807", false, 0, true, 9223372036854775807ul, true, 9223372036854775807ll},
      {"-9223372036854775808", false, 0, false, 0, true, -9223372036854775807ll - 1},
      {"9223372036854775808", false, 0, true, 9223372036854775808ul, false, 0},
      {"12abc", false, 0, false, 0, false, 0},
  };
  for (const Case& c : cases) {
    // Each row overwrites the same key, so its reads see only its own text.
    ConfigStore::Instance().Set("K", c.text);
    // No row converts to 77, so an output that still holds 77 was not written.
    int i = 77;
    unsigned long u = 77;
    long long l = 77;
    EXPECT_EQ(!c.intOk, ConfigLoader().GetProperty("K", "", i).IsError()) << c.text;
    EXPECT_EQ(c.intOk ? c.intValue : 77, i) << c.text;
    EXPECT_EQ(!c.u64Ok, ConfigLoader().GetProperty("K", "", u).IsError()) << c.text;
    EXPECT_EQ(c.u64Ok ? c.u64Value : 77ul, u) << c.text;
    EXPECT_EQ(c.i64Ok, ConfigLoader().TryGetProperty("K", l)) << c.text;
    EXPECT_EQ(c.i64Ok ? c.i64Value : 77ll, l) << c.text;
    // A string read hands back the text unchanged, even where the number reads refuse it: " 5"
    // keeps its blank.
    std::string s = "preset";
    ConfigLoader().GetProperty("K", "", s);
    EXPECT_EQ(c.text, s);
  }
}

TEST_F(ConfigTest, FileSettingsLoadAndSetPropertyWritesBack) {
  char path[] = "/tmp/idxcfgXXXXXX";
  // mkstemp fills in the X's and opens the new file; only the name is needed, so the descriptor is
  // closed at once.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path);
    // Blanks around a name and its value are dropped, and a line without "=" is passed over
    // without failing the load. The enclosing block closes the stream, so the text is on file
    // before LoadFile reads it.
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
  // Emptying the store first means the values read below can only have come from the file.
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
  // A file that cannot be opened gives 22, the same number that refused names and values give
  // further down.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(ConfigStore::Instance().LoadFile("/nonexistent/settings")));
}

// A settings file in a directory of its own, removed with the directory.
class SettingsFileTest : public ConfigTest {
 protected:
  // mkdtemp writes the chosen name into its argument, which is why the pattern is a local array
  // and not a literal.
  void SetUp() override {
    ConfigTest::SetUp();
    char pattern[] = "/tmp/idxcfgdirXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
    m_path = m_dir + "/settings";
  }
  // A test may have taken write permission off the directory, and an ordinary user could not
  // delete the file in it then, so the mode is restored before the removal.
  void TearDown() override {
    ::chmod(m_dir.c_str(), 0700);
    std::filesystem::remove_all(m_dir);
    ConfigTest::TearDown();
  }

  // Replaces the whole file. The stream closes on return, so a LoadFile that follows sees all of
  // the text.
  void Write(const std::string& text) {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Reads raw bytes, so that "\r\n" and a missing last line end take part in the comparisons.
  std::string Read() const {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in the directory besides the settings file.
  std::vector<std::string> Strays() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
      if (entry.path().filename() != "settings") names.push_back(entry.path().filename());
    }
    return names;
  }

  std::string m_dir;
  std::string m_path;
};

// Runs body in a child process; its result is the child's exit status, or
// -1 when the child did not exit normally.
int InChild(const std::function<int()>& body) {
  // Dropping the user id or lowering a hard limit cannot be undone by an ordinary process, so such
  // steps are taken in a child. An exit status keeps only 8 bits, so body must return 0 to 255.
  const pid_t pid = fork();
  // _exit skips exit handlers and stream flushing, so output buffered before the fork is not
  // written twice.
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SettingsFileTest, NumbersWithLeadingZerosReadAsDecimal) {
  // Read as octal, 08 would be malformed and 010 would be 8.
  Write("INDEXSERVER_CLEANUP_ACTIONLOGS=08\nRETRIES=010\n");
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(m_path).IsError());
  int cleanup = 1;
  ASSERT_FALSE(ConfigLoader().GetProperty(CONFIGID_INDEXSERVER_CLEANUP_ACTIONLOGS, "", cleanup).IsError());
  EXPECT_EQ(8, cleanup);
  unsigned long retries = 0;
  ASSERT_FALSE(ConfigLoader().GetProperty("RETRIES", "", retries).IsError());
  EXPECT_EQ(10ul, retries);
}

TEST_F(SettingsFileTest, SetPropertyChangesOnlyTheKeysOwnLines) {
  const std::string before =
      "# kept comment\n"
      "A=1\n"
      "   not a setting   \n"
      " K = 5 \r\n"
      "\n"
      "#K=commented out\n"
      "B = two words\n"
      "K=6";  // a second line of the key, without a line end
  Write(before);
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(m_path).IsError());
  // This key lives in the store alone; saving another key must not carry it into the file.
  ConfigStore::Instance().Set("IN_PROCESS_ONLY", "x");
  ASSERT_FALSE(ConfigLoader().SetProperty("K", "", 42).IsError());
  // Both lines of K are rewritten without their blanks, but each keeps its own ending: "\r\n" on
  // the first, none on the last. The commented-out K stays as it was.
  const std::string after =
      "# kept comment\n"
      "A=1\n"
      "   not a setting   \n"
      "K=42\r\n"
      "\n"
      "#K=commented out\n"
      "B = two words\n"
      "K=42";
  EXPECT_EQ(after, Read());

  ASSERT_FALSE(ConfigLoader().SetProperty("NEW", "", 7).IsError());
  // The last line had no line end, so one is added before the new key; otherwise the file would
  // read "K=42NEW=7".
  EXPECT_EQ(after + "\nNEW=7\n", Read());
  EXPECT_TRUE(Strays().empty());

  ConfigStore::Instance().Reset();
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(m_path).IsError());
  unsigned long k = 0;
  ConfigLoader().GetProperty("K", "", k);
  EXPECT_EQ(42ul, k);
  std::string inProcess = "preset";
  ConfigLoader().GetProperty("IN_PROCESS_ONLY", "", inProcess);
  EXPECT_EQ("preset", inProcess);
}

TEST_F(SettingsFileTest, SetPropertyKeepsThePermissionBits) {
  Write("A=1\n");
  // chmod sets the bits exactly, whereas the mode of a newly created file is cut down by the
  // umask.
  ASSERT_EQ(0, ::chmod(m_path.c_str(), 0640));
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(m_path).IsError());
  ASSERT_FALSE(ConfigLoader().SetProperty("A", "", 2).IsError());
  struct stat info;
  ASSERT_EQ(0, ::stat(m_path.c_str(), &info));
  // The mask takes the file type bits out of st_mode and leaves the permission bits.
  EXPECT_EQ(0640u, info.st_mode & 07777);
}

TEST_F(SettingsFileTest, LinesThatWouldNotReadBackAreRefused) {
  Write("A=1\n");
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(m_path).IsError());
  // A line break would start a second setting, "=" in a name would move the split, "#" would make
  // the line a comment, and a leading blank would be trimmed away. The explicit lengths keep the
  // text after a NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"K", "v\nINJECTED=1"},
      {"K", "v\rINJECTED=1"},
      {"K", std::string("v\0w", 3)},
      {"K\nINJECTED", "1"},
      {std::string("K\0J", 3), "1"},
      {"K=J", "1"},
      {"#K", "1"},
      {"", "1"},
      {" K", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.first) + " " + testing::PrintToString(c.second));
    // A refusal must leave both places alone: the store is checked here for each row, the file
    // once after the loop.
    EXPECT_EQ(22, FXErrorUtil::GetErrNo(ConfigStore::Instance().Store(c.first, c.second)));
    std::string value = "preset";
    ConfigLoader().GetProperty(c.first, "", value);
    EXPECT_EQ("preset", value);
  }
  EXPECT_EQ("A=1\n", Read());
  std::string injected = "preset";
  ConfigLoader().GetProperty("INJECTED", "", injected);
  EXPECT_EQ("preset", injected);
}

TEST_F(SettingsFileTest, NulInASettingNeverReachesTheCaller) {
  Write(std::string("A=/data\0/x\nB=ok\n", 17));
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(m_path).IsError());
  std::string a = "preset";
  ConfigLoader().GetProperty("A", "", a);
  EXPECT_EQ("preset", a);  // the line is skipped
  std::string b;
  ConfigLoader().GetProperty("B", "", b);
  EXPECT_EQ("ok", b);

  // Set accepts a value with a NUL, so the refusal has to come from the read.
  ConfigStore::Instance().Set("C", std::string("/data\0/x", 8));
  std::string c = "preset";
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(ConfigLoader().GetProperty("C", "", c)));
  EXPECT_EQ("preset", c);
  // Handed on as a C string, this path would end at the NUL and name "/tmp" instead.
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(
                    ConfigStore::Instance().LoadFile(std::string("/tmp\0/x", 7))));
}

TEST_F(SettingsFileTest, FailedWriteIntoReadOnlyDirectoryLeavesTheOldFile) {
  const std::string before = "# settings\nA=1\n";
  Write(before);
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(m_path).IsError());
  // With mode 0555 an ordinary user can read the directory but not create, rename or delete names
  // in it.
  ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0555));
  // The group is given up before the user, since setgid would no longer be permitted after setuid.
  // The results 100 and 101 stand apart from the expected EACCES.
  const int result = InChild([] {
    // The superuser writes anywhere; the check needs an ordinary user.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
    const CUrError err = ConfigLoader().SetProperty("A", "", 2);
    std::string value;
    ConfigLoader().GetProperty("A", "", value);
    if (value != "1") return 101;  // the process must not take the value either
    return static_cast<int>(FXErrorUtil::GetErrNo(err));
  });
  EXPECT_EQ(EACCES, result);
  EXPECT_EQ(before, Read());
  EXPECT_TRUE(Strays().empty());
}

TEST_F(SettingsFileTest, WriteCutShortLeavesTheOldFile) {
  std::string before = "# settings\n";
  for (int i = 0; i < 100; ++i) before += "KEY_" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  Write(before);
  ASSERT_FALSE(ConfigStore::Instance().LoadFile(m_path).IsError());
  // The text is 11 + 10 * 8 + 90 * 10 = 991 bytes, so the limit is 495 and a full rewrite runs
  // into it about halfway.
  const rlim_t limit = before.size() / 2;
  // By default SIGXFSZ ends the process; ignoring it lets the write return its error instead.
  const int result = InChild([limit] {
    // Writes past the limit fail with EFBIG, as a full disk fails them.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 100;
    return static_cast<int>(
        FXErrorUtil::GetErrNo(ConfigLoader().SetProperty("KEY_50", "", 123456789ul)));
  });
  EXPECT_EQ(EFBIG, result);
  EXPECT_EQ(before, Read());
  EXPECT_TRUE(Strays().empty());
}

// Registry numbers are settings named "<section>/<name>"; anything but a
// plain unsigned number leaves the caller's preset.
TEST(PlatformInfoTest, ARegistryNumberReplacesThePresetOnlyWhenReadable) {
  struct Case {
    const char* setting;  // null: absent
    int result;
    uint64_t value;
  } cases[] = {{nullptr, -1, 9}, {"200", 0, 200}, {"0", 0, 0}, {"-5", -1, 9}, {"x", -1, 9}};
  // The same setting as the section and name passed to getNumber, joined by a slash.
  const char kKey[] = "Stowhost/RetentionUsersBatchCnt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "absent");
    if (c.setting != nullptr) {
      I2::Utils::ConfigStore::Instance().Set(kKey, c.setting);
    } else {
      I2::Utils::ConfigStore::Instance().Clear(kKey);
    }
    // No row's setting is 9, so a 9 afterwards means the output was left alone.
    uint64_t value = 9;
    EXPECT_EQ(KWPlatformInfo::getNumber("Stowhost", "RetentionUsersBatchCnt", &value), c.result);
    EXPECT_EQ(value, c.value);
  }
  // No fixture resets the store here, so the test removes its own key. The null output below is
  // therefore tried with the setting absent.
  I2::Utils::ConfigStore::Instance().Clear(kKey);
  EXPECT_EQ(KWPlatformInfo::getNumber("Stowhost", "RetentionUsersBatchCnt", nullptr), -1);
}

}  // namespace
