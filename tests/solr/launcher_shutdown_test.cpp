// A launcher that shuts down is no longer ready: it removes its ready file
// first, before it stops its cluster, so that a start beside it
// (scripts/solr_cluster.sh) takes it for one that shuts down, never for a
// Solr to use. The order is seen, not guessed from how soon things happen:
// strace holds the thread that removes the ready file for a minute after
// the removal, and meanwhile the cluster that the launcher has yet to stop
// still listens (its ZooKeeper, which it stops last; the nodes' own Jetty
// servers may stop beside it on the signal).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/launched_solr.h"
#include "support/process_life.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

extern char** environ;

namespace I2 {
namespace testing {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The inodes of the sockets the process `pid` has open.
std::set<std::string> SocketsOf(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (fs::directory_iterator fd(fs::path("/proc") / std::to_string(pid) / "fd", ec), end;
       !ec && fd != end; fd.increment(ec)) {
    std::error_code unreadable;
    const std::string target = fs::read_symlink(fd->path(), unreadable).string();
    if (!unreadable && target.rfind("socket:[", 0) == 0) {
      inodes.insert(target.substr(8, target.size() - 9));
    }
  }
  return inodes;
}

// Whether the process `pid` listens on a TCP port: a socket of its own in
// the LISTEN state (0A) of its network's tables.
bool Listens(pid_t pid) {
  const std::set<std::string> own = SocketsOf(pid);
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "net" / table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "0A" && own.count(inode) != 0) return true;
    }
  }
  return false;
}

// strace, attached to every thread of a process for as long as the object
// lives, holding each thread that removes the file `path` for a minute
// after the removal. Its own errors go to a file of its own.
class HeldRemoval {
 public:
  HeldRemoval(pid_t pid, const std::string& path) : m_errors(m_scratch / "strace.err") {
    const std::string pidText = std::to_string(pid);
    std::vector<std::string> words = {"strace", "-f", "-qq", "-o", "/dev/null",
                                      "-e", "trace=unlink,unlinkat",
                                      "-e", "inject=unlink,unlinkat:delay_exit=60000000",
                                      "-P", path, "-p", pidText};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = posix_spawnp(&m_pid, "strace", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
      m_pid = -1;
      m_spawnError = std::strerror(failed);
    }
  }
  // SIGTERM detaches strace, letting the held thread go on.
  ~HeldRemoval() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  HeldRemoval(const HeldRemoval&) = delete;
  HeldRemoval& operator=(const HeldRemoval&) = delete;

  // Whether every thread of the process `pid` is traced by this strace.
  bool Attached(pid_t pid) const {
    if (m_pid <= 0) return false;
    std::error_code ec;
    bool any = false;
    for (fs::directory_iterator task(fs::path("/proc") / std::to_string(pid) / "task", ec), end;
         !ec && task != end; task.increment(ec)) {
      std::ifstream status(task->path() / "status");
      std::string line;
      while (std::getline(status, line) && line.rfind("TracerPid:", 0) != 0) {
      }
      if (line != "TracerPid:\t" + std::to_string(m_pid)) return false;
      any = true;
    }
    return any;
  }
  // Why it is not attached, as far as it says.
  std::string Errors() const {
    if (m_pid <= 0) return "strace could not be started (" + m_spawnError + ")";
    return "strace says: [" + FileText(m_errors) + "]";
  }

 private:
  TempDir m_scratch{"idx-held-removal"};
  fs::path m_errors;
  pid_t m_pid = -1;
  std::string m_spawnError;
};

TEST(LauncherShutdownTest, ItsReadyFileGoesBeforeItsClusterStops) {
  const LaunchedSolr solr(IDX_SOLR_SCRIPT, "--nodes 2");
  if (solr.skipped()) GTEST_SKIP() << solr.line();
  ASSERT_TRUE(solr.ready()) << solr.line();
  const fs::path ready = fs::path(solr.state()) / "ready";
  const std::string launcher = FileText(fs::path(solr.state()) / "pid");
  ASSERT_TRUE(NotedProcessRuns(launcher)) << "[" << launcher << "]";
  const pid_t pid = static_cast<pid_t>(std::stol(launcher));
  ASSERT_TRUE(Listens(pid)) << "the launcher of a ready cluster listens on no port";

  const HeldRemoval held(pid, ready.string());
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(60), [&] { return held.Attached(pid); }))
      << "strace is not attached to every thread of the launcher; it needs the right to trace "
         "a process of the test's own user (ptrace; in a container, a seccomp profile that "
         "allows it). "
      << held.Errors();
  kill(pid, SIGTERM);
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(60), [&] { return !fs::exists(ready); }))
      << "the launcher kept its ready file a minute after SIGTERM";
  EXPECT_TRUE(NotedProcessRuns(launcher)) << "the launcher ended as its ready file went";
  EXPECT_TRUE(Listens(pid))
      << "the ready file went only once the launcher's cluster had stopped: until then a start "
         "beside the launcher would take it for a ready one";
}

}  // namespace
}  // namespace testing
}  // namespace I2
