// idxgateway: the loopback index-gateway responder (host/gateway_responder.h).

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/gateway_responder.h"
#include "platform/files/ur_file.h"

namespace {

const char kUsage[] =
    "usage: idxgateway --requests DIR [--port N] [--port-file FILE]\n"
    "\n"
    "Answers the index-gateway requests of the web-server client on\n"
    "127.0.0.1 (collect accepted, polled as processed, items, metadata and\n"
    "index statistics accepted), finds nothing for Solr selects below /solr/ and writes each\n"
    "request received into DIR as\n"
    "<sequence>-<operation>.xml. Runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --requests DIR    directory for the received requests (made when missing)\n"
    "  --port N          port to listen on (default 0: a free port)\n"
    "  --port-file FILE  write the port, once listening, to FILE\n"
    "  --help            this text\n";

// Returns the exit status, so main can return this call directly. Status 2 marks bad arguments;
// failures after parsing return 1.
int Usage(const char* error) {
  std::fprintf(stderr, "idxgateway: %s\nTry 'idxgateway --help'.\n", error);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string requests;
  std::string portFile;
  unsigned long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Names are checked before a value is looked for, so what reaches the last else below can only
    // be --port.
    if (arg != "--requests" && arg != "--port" && arg != "--port-file") {
      return Usage(("unknown argument [" + arg + "]").c_str());
    }
    if (i + 1 >= argc) return Usage(("option " + arg + " needs a value").c_str());
    // The next argument is consumed whatever it looks like: "--requests --port" names a directory
    // "--port".
    const std::string value = argv[++i];
    if (arg == "--requests") {
      requests = value;
    } else if (arg == "--port-file") {
      portFile = value;
    } else {
      char* end = nullptr;
      port = std::strtoul(value.c_str(), &end, 10);
      // An empty value needs its own test, as strtoul then stops on the terminator just as after a
      // whole number. "80x" stops at the x, and an overflow yields a value above 65535.
      if (value.empty() || *end != '\0' || port > 65535) {
        return Usage(("--port needs a number from 0 to 65535, got [" + value + "]").c_str());
      }
    }
  }
  if (requests.empty()) return Usage("--requests DIR is needed");

  // The signals are taken by one thread of our own, never by a worker.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads inherit the mask of the thread that makes them, so this has to come before the waiter
  // and the connection threads are started.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  I2::GatewayResponder responder(requests);
  CUrError err = responder.Start(static_cast<uint16_t>(port));
  if (err.IsError()) {
    std::fprintf(stderr, "idxgateway: %s\n", err.AsString().c_str());
    return 1;
  }
  // Written after Start, as a port of 0 gets its real number at the bind.
  if (!portFile.empty()) {
    // The port appears whole; a link at the file's or its temporary's name
    // is replaced, not followed.
    err = CUrFile::ReplaceWhole(portFile, std::to_string(responder.Port()) + "\n",
                                portFile + ".part");
    if (err.IsError()) {
      std::fprintf(stderr, "idxgateway: cannot write [%s]: %s\n", portFile.c_str(),
                   FXErrorUtil::GetMessage(err).c_str());
      return 1;
    }
  }
  std::printf("idxgateway listening on 127.0.0.1:%u, requests in %s\n", responder.Port(),
              requests.c_str());
  // Standard output into a pipe or file is buffered, and a script waiting for this line would
  // otherwise not see it.
  std::fflush(stdout);

  std::thread waiter([&responder, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    responder.Stop();
  });
  // Run returns once the waiter has called Stop. The join keeps the responder alive until that
  // call is over.
  responder.Run();
  waiter.join();
  return 0;
}
