// Running the host programs as child processes, for the tests of the host
// path: the host and the gateway responder are separate programs, started
// the way a person starts them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs program with args, standard output and error into the two files,
// every signal at its default disposition and none blocked;
// the exit status, or -1 when it could not run or did not exit normally.
// In the tests, a program that exits with the sanitizers' status fails the
// test, as does a gateway that stops with it.
// peakRssKb, when given, receives the program's peak resident size in KiB.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& outFile, const std::string& errFile,
               long* peakRssKb = nullptr);

std::string ReadWholeFile(const std::string& path);

// The loopback gateway responder, started with a request directory and
// stopped (SIGTERM, then waited for) when the object goes.
class GatewayProcess {
 public:
  GatewayProcess(const std::string& program, const std::string& workDir);
  ~GatewayProcess();
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // 0 when it did not come up.
  unsigned Port() const { return m_port; }
  const std::string& RequestDir() const { return m_requestDir; }
  // The files of the requests received, in arrival order.
  std::vector<std::string> RequestFiles() const;
  // Sends SIGTERM and waits: the exit status, or -1 when it did not exit
  // normally (or was already stopped).
  int Stop();

 private:
  pid_t m_pid = -1;
  unsigned m_port = 0;
  std::string m_program;
  std::string m_requestDir;
  std::string m_errFile;
};
