// The programs the tests start begin as from a terminal, however the test
// program itself was started.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "host/host_process.h"
#include "support/temp_dir.h"

namespace {

using I2::testing::TempDir;

// Ignores and blocks SIGINT and SIGTERM in the test, as a background job or
// a careful caller starts it, until it goes.
class IgnoredInterrupts {
 public:
  IgnoredInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &m_oldInt);
    sigaction(SIGTERM, &ignore, &m_oldTerm);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &m_oldMask);
  }
  ~IgnoredInterrupts() {
    pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    sigaction(SIGINT, &m_oldInt, nullptr);
  }
  IgnoredInterrupts(const IgnoredInterrupts&) = delete;
  IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;

 private:
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
  sigset_t m_oldMask{};
};

// A signal mask of /proc/<pid>/status ("SigIgn", "SigBlk"), or all ones
// when the line is missing.
uint64_t StatusMask(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
  }
  return ~uint64_t{0};
}

uint64_t Bit(int signal) { return uint64_t{1} << (signal - 1); }

TEST(RunProgramTest, TheProgramStartsWithNoSignalIgnoredOrBlockedThatTheTestIgnores) {
  TempDir tmp("host_process_test");
  const std::string out = tmp.str() + "/status";
  {
    IgnoredInterrupts ignored;
    ASSERT_EQ(RunProgram("/bin/cat", {"/proc/self/status"}, out, tmp.str() + "/err"), 0);
  }
  const std::string status = ReadWholeFile(out);
  for (const char* mask : {"SigIgn", "SigBlk"}) {
    for (int signal : {SIGINT, SIGTERM}) {
      EXPECT_EQ(StatusMask(status, mask) & Bit(signal), 0u)
          << mask << " holds signal " << signal << " in\n" << status;
    }
  }
}

}  // namespace
