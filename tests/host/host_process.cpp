/*
 * Starts programs as child processes with their output sent to files, and reaps them. RunProgram
 * waits for its child to end, while GatewayProcess leaves one running, learns its port by polling
 * a file and ends it in Stop. Both start through Spawn, and RunProgram and Stop hand a normal exit
 * status to Checked. A positive m_pid means a gateway not yet reaped.
 */
#include "host/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/signals_as_from_terminal.h"

#ifdef IDX_SANITIZER_EXIT_STATUS
#include <gtest/gtest.h>
#endif

extern char** environ;

namespace {

// A sanitizer's report in the program fails the test that ran it, whatever
// the test makes of the status (the tests set the sanitizers' exit status,
// tests/CMakeLists.txt; the benchmarks do not).
int Checked(const std::string& program, const std::string& errFile, int status) {
#ifdef IDX_SANITIZER_EXIT_STATUS
  if (status == IDX_SANITIZER_EXIT_STATUS) {
    // ADD_FAILURE does not return, so the caller still gets the status.
    ADD_FAILURE() << "a sanitizer reported in " << program << " (exit status " << status
                  << "); its standard error, " << errFile << ":\n"
                  << ReadWholeFile(errFile);
  }
#else
  (void)program;
  (void)errFile;
#endif
  return status;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& outFile, const std::string& errFile) {
  std::vector<char*> argv;
  // The pointers borrow from program and args, which outlive the spawn call; the null pointer ends
  // the list.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const I2::testing::SignalsAsFromTerminal attrs;
  pid_t pid = -1;
  // posix_spawn returns its error rather than setting errno, and does not search PATH, so program
  // must be a path.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, attrs.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& outFile, const std::string& errFile, long* peakRssKb) {
  const pid_t pid = Spawn(program, args, outFile, errFile);
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this child alone; RUSAGE_CHILDREN would give the largest of all
  // children reaped so far. A child killed by a signal gives -1 and leaves peakRssKb unwritten.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  if (peakRssKb != nullptr) *peakRssKb = usage.ru_maxrss;
  return Checked(program, errFile, WEXITSTATUS(status));
}

// A file that cannot be opened reads as empty, which the wait for the gateway's port relies on.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

GatewayProcess::GatewayProcess(const std::string& program, const std::string& workDir)
    : m_program(program), m_requestDir(workDir + "/gateway"), m_errFile(workDir + "/gateway.err") {
  const std::string portFile = workDir + "/gateway.port";
  m_pid = Spawn(program, {"--requests", m_requestDir, "--port-file", portFile},
                workDir + "/gateway.out", m_errFile);
  // The gateway writes its port once listening, or exits: the wait ends on
  // either, however slow the machine. The bound only keeps a gateway that
  // does neither from holding the test for ever.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // A failed spawn skips the loop and leaves the port 0. When the time runs out m_pid stays set,
  // so Stop still ends the child.
  while (m_pid > 0 && std::chrono::steady_clock::now() < giveUp) {
    const std::string text = ReadWholeFile(portFile);
    if (!text.empty()) {
      m_port = static_cast<unsigned>(std::stoul(text));
      return;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;  // it ended without listening: nothing to stop
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

GatewayProcess::~GatewayProcess() { Stop(); }

int GatewayProcess::Stop() {
  if (m_pid <= 0) return -1;
  kill(m_pid, SIGTERM);
  int status = 0;
  const pid_t waited = waitpid(m_pid, &status, 0);
  // Once reaped, the pid may be given to another process; clearing it keeps a second Stop, or the
  // destructor after Stop, from signalling that one.
  m_pid = -1;
  return waited > 0 && WIFEXITED(status) ? Checked(m_program, m_errFile, WEXITSTATUS(status)) : -1;
}

std::vector<std::string> GatewayProcess::RequestFiles() const {
  std::vector<std::string> files;
  std::error_code ec;
  // With ec given, a directory that cannot be opened yields an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(m_requestDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') files.push_back(entry.path().string());
  }
  // Directory order is unspecified, so arrival order rests on the names sorting that way as text.
  std::sort(files.begin(), files.end());
  return files;
}
