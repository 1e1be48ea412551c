// The helper that starts a local Solr of a test's own hands the launcher its
// paths whole, whatever characters they hold: the state folder (under
// TMPDIR) and the launcher script itself. The launcher stops once a
// process it watches has ended, reaped or not.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/launched_solr.h"
#include "support/process_life.h"
#include "support/temp_dir.h"

extern char** environ;

namespace I2 {
namespace testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for as long as the object lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Asked to skip, the launcher starts nothing: what the test sees is where
// the helper's start and stop reached it.
TEST(LaunchedSolrTest, PathsWithBlanksAndQuotesReachTheLauncherWhole) {
  const TempDir scratch("idx launched 'solr' \"$HOME\"");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path& root = scratch.path();
  fs::create_directory(root / "tmp dir");
  fs::create_directory_symlink(fs::path(IDX_SOLR_SCRIPT).parent_path(), root / "scripts 'here'");
  {
    ScopedEnv skip("IDX_SKIP_SOLR", "1");
    ScopedEnv tmpdir("TMPDIR", (root / "tmp dir").string());
    {
      LaunchedSolr solr((root / "scripts 'here'" / "solr_cluster.sh").string(),
                        "--standalone --core x:fsindex");
      EXPECT_TRUE(solr.skipped()) << solr.line();
      // The state folder, and nothing beside it.
      EXPECT_EQ(Entries(root), (std::set<std::string>{"scripts 'here'", "tmp dir"}));
      EXPECT_EQ(Entries(root / "tmp dir").size(), 1u);
    }
    // The stop removed it.
    EXPECT_TRUE(fs::is_empty(root / "tmp dir"));
  }
}

// A `sleep` of the test's own, which the test ends when it chooses and
// reaps only when the object goes: ended before, it is left a zombie, as a
// first process that never reaps leaves whatever ends under it.
class UnreapedChild {
 public:
  UnreapedChild() {
    char program[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    if (posix_spawn(&m_pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) m_pid = -1;
  }
  ~UnreapedChild() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  UnreapedChild(const UnreapedChild&) = delete;
  UnreapedChild& operator=(const UnreapedChild&) = delete;

  // Not waited for: its pid stays its own, a zombie's. True once it is
  // seen as one (within 30 s).
  bool End() const {
    kill(m_pid, SIGKILL);
    return WaitUntil(std::chrono::seconds(30), [this] {
      const auto fields = process_life_internal::StatFieldsAfterName(
          process_life_internal::ProcOf(m_pid) / "stat");
      return !fields.empty() && fields[process_life_internal::kState] == "Z";
    });
  }
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

TEST(LaunchedSolrTest, ALauncherStopsWhenTheProcessItWatchesEndsUnreaped) {
  const UnreapedChild watched;
  ASSERT_GT(watched.pid(), 0);
  const LaunchedSolr solr(IDX_SOLR_SCRIPT,
                          "--standalone --watch-pid " + std::to_string(watched.pid()));
  if (solr.skipped()) GTEST_SKIP() << solr.line();
  ASSERT_TRUE(solr.ready()) << solr.line();
  std::ifstream noted(solr.state() + "/pid");
  const std::string launcher((std::istreambuf_iterator<char>(noted)),
                             std::istreambuf_iterator<char>());
  ASSERT_TRUE(NotedProcessRuns(launcher)) << "[" << launcher << "]";

  ASSERT_TRUE(watched.End()) << "the watched sleep " << watched.pid()
                             << " was not seen as a zombie 30 s after SIGKILL";
  // The launcher looks every half second, then stops its node: two
  // minutes guard against one that never stops.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (NotedProcessRuns(launcher) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(NotedProcessRuns(launcher)) << "the launcher watches a zombie as if it ran";
}

}  // namespace
}  // namespace testing
}  // namespace I2
