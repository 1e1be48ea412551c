// The tests' own waits: each keeps the time it names, on the clock, however
// long one look takes, and a check of a process the test has just ended
// waits for that end.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/process_life.h"
#include "support/signals_as_from_terminal.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

extern char** environ;

namespace I2 {
namespace testing {
namespace {

using std::chrono::milliseconds;

// A look costs at least its sleep, whatever the machine, and a busy one
// only makes it dearer: a wait of `limit` on the clock makes at most
// limit / cost + 1 looks, where one counted in turns makes as many as its
// count says, stretching the wait by each look's cost.
TEST(WaitUntilTest, KeepsTheTimeItNamesHoweverLongALookTakes) {
  const milliseconds limit(200);
  const milliseconds cost(50);
  int looks = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitUntil(limit, [&] {
    ++looks;
    std::this_thread::sleep_for(cost);
    return false;
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, limit);
  EXPECT_LE(looks, limit / cost + 1);
}

TEST(WaitUntilTest, EndsAtTheLookThatFindsItHolds) {
  int looks = 0;
  EXPECT_TRUE(WaitUntil(std::chrono::minutes(1), [&] { return ++looks == 3; }));
  EXPECT_EQ(looks, 3);
}

// A bash of the test's own that handles SIGTERM as `onTerm` says, once it
// has set that up; killed and reaped when the object goes.
class TrappingShell {
 public:
  TrappingShell(const std::string& onTerm, const std::filesystem::path& ready) {
    const std::string script = "trap '" + onTerm + "' TERM; : >\"$0\"; while :; do sleep 0.05; done";
    char* argv[] = {const_cast<char*>("bash"), const_cast<char*>("-c"),
                    const_cast<char*>(script.c_str()), const_cast<char*>(ready.c_str()), nullptr};
    // A script cannot trap a signal ignored at its start.
    const SignalsAsFromTerminal attrs;
    if (posix_spawn(&m_pid, "/bin/bash", nullptr, attrs.get(), argv, environ) != 0) m_pid = -1;
    if (m_pid > 0 &&
        WaitUntil(std::chrono::seconds(30), [&ready] { return std::filesystem::exists(ready); })) {
      m_noted = Noted(m_pid);
    }
  }
  ~TrappingShell() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  TrappingShell(const TrappingShell&) = delete;
  TrappingShell& operator=(const TrappingShell&) = delete;

  // Empty when it did not start, or did not get as far as its trap.
  const std::string& noted() const { return m_noted; }

 private:
  pid_t m_pid = -1;
  std::string m_noted;
};

// The process is our child and left unreaped: it has ended once it is a
// zombie, as EndNotedProcess takes it.
TEST(EndNotedProcessTest, WaitsBoundedForTheEndOfWhatItSignals) {
  const struct {
    const char* name;
    const char* onTerm;
    int signal;
    milliseconds limit;
    bool ends;
  } cases[] = {
      {"killed", "", SIGKILL, std::chrono::seconds(30), true},
      // Still running for a second after kill() returns.
      {"ending a second after SIGTERM", "sleep 1; exit", SIGTERM, std::chrono::seconds(30), true},
      {"ignoring SIGTERM: the wait ends at its limit", "", SIGTERM, milliseconds(300), false},
  };
  const TempDir dir("end_noted_process");
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TrappingShell shell(c.onTerm, dir.path() / std::to_string(++made));
    ASSERT_TRUE(NotedProcessRuns(shell.noted())) << "[" << shell.noted() << "]";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EndNotedProcess(shell.noted(), c.signal, c.limit), c.ends);
    EXPECT_EQ(NotedProcessRuns(shell.noted()), !c.ends);
    if (!c.ends) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, c.limit);
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace I2
