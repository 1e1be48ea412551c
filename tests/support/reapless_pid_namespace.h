// A pid namespace whose first process is a `sleep` that never reaps, as a
// container whose first process is `sleep infinity` runs (so do the jobs
// of many CI systems): a process that ends there with no parent of its own
// left to wait for it is handed to that first process, and stays a zombie
// for good. The namespace has a /proc of its own; making it needs root
// with the right to make namespaces (why() says what is missing).
//
//   ReaplessPidNamespace ns;
//   ASSERT_TRUE(ns.made()) << ns.why();
//   const std::vector<std::string> command = ns.Enter({"/bin/sh", "-c", "..."});
//   RunProgram(command.front(), {command.begin() + 1, command.end()}, ...);
//
// It goes, with everything in it, when the object goes, and when the
// test program ends, however it ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/missing_right.h"
#include "support/process_life.h"

namespace I2 {
namespace testing {

class ReaplessPidNamespace {
 public:
  ReaplessPidNamespace() {
    // What unshare says on its standard error, read once it has ended
    // without a namespace (never waited for: nothing else need close it).
    int said[2];
    const bool heard = pipe2(said, O_CLOEXEC | O_NONBLOCK) == 0;
    const pid_t parent = getpid();
    m_unshare = fork();
    if (m_unshare == 0) {
      // unshare ends with this program, and the namespace with unshare
      // (--kill-child), however this program ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      if (heard) dup2(said[1], STDERR_FILENO);
      execl("/usr/bin/unshare", "unshare", "--pid", "--fork", "--mount-proc", "--kill-child",
            "sleep", "infinity", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (heard) close(said[1]);
    if (m_unshare > 0) m_first = FirstProcess();
    if (heard) {
      char text[512];
      const ssize_t n = m_first > 0 ? 0 : read(said[0], text, sizeof text);
      if (n > 0) m_said.assign(text, static_cast<size_t>(n));
      while (!m_said.empty() && m_said.back() == '\n') m_said.pop_back();
      close(said[0]);
    }
  }
  ~ReaplessPidNamespace() {
    if (m_unshare <= 0) return;
    kill(m_unshare, SIGKILL);
    waitpid(m_unshare, nullptr, 0);
  }
  ReaplessPidNamespace(const ReaplessPidNamespace&) = delete;
  ReaplessPidNamespace& operator=(const ReaplessPidNamespace&) = delete;

  // False when no namespace could be made (without root, or without the
  // right to make namespaces, unshare fails).
  bool made() const { return m_first > 0; }
  // Why none could be made: the right it needs, and what unshare said.
  std::string why() const {
    return MissingRight(kNamespaceRight, "no pid namespace could be made (unshare --pid)", m_said);
  }

  // The command (nsenter, a program and its arguments) that runs
  // `command` (the same) in the namespace, seeing its /proc.
  std::vector<std::string> Enter(const std::vector<std::string>& command) const {
    std::vector<std::string> args = {"/usr/bin/nsenter", "--target", std::to_string(m_first),
                                     "--pid", "--mount", "--"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }

  // Every process in the namespace but its first, zombies included, by
  // the pids this program sees.
  std::vector<pid_t> Others() const {
    std::vector<pid_t> others;
    const std::string own = NamespaceOf(m_first);
    for (const pid_t pid : EveryProcess()) {
      if (pid != m_first && !own.empty() && NamespaceOf(pid) == own) others.push_back(pid);
    }
    return others;
  }

 private:
  // unshare's child, the namespace's first process, once it runs `sleep`
  // (it mounts the namespace's /proc before); 0 when unshare ends without
  // one.
  pid_t FirstProcess() {
    const std::string children = "/proc/" + std::to_string(m_unshare) + "/task/" +
                                 std::to_string(m_unshare) + "/children";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
      pid_t first = 0;
      if (std::ifstream(children) >> first && first > 0 && NameOf(first) == "sleep") return first;
      if (waitpid(m_unshare, nullptr, WNOHANG) == m_unshare) {
        m_unshare = 0;
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  static std::string NamespaceOf(pid_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", ec).string();
  }

  pid_t m_unshare = -1;
  pid_t m_first = 0;
  std::string m_said;
};

}  // namespace testing
}  // namespace I2
