// The host: what the index server does around the library, for one run of
// idxhost. It loads the library, hands each request to a new application
// object of the request's application type, waits for the work the library
// queued and reports what came of it.
//
// Each request gets a session of its own on the host's network server;
// once the request's work is done, the replies the library sent on it are
// printed as XML under the request's label and the session is closed, so
// the host holds nothing per request it has finished. Notices to the log
// manager and job ends come from the database manager's records and are
// printed at the end; a failed job's end is followed by the lines the
// library logged for the job at level -1, where it says why (each text
// once, the first texts only, as JobErrorLines keeps them). At most kMaxRequestsInProgress requests are in the
// library's hands at a time; the next one waits for one of them to finish,
// as a requester waits on a busy server, so a run of any length holds
// about as much as a short one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/job_error_lines.h"
#include "host/library_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/message/lx_message_base.h"
#include "platform/net/kw_network.h"

namespace I2 {

// The handler a request goes to, by the class of its message.
enum class RequestKind { kPlayback, kBrowse, kDataAging, kLiveUpdate, kReconstruction };

// The kind of the message, or error 22 for a class no handler takes.
CUrError KindOfRequest(const LxMessageBase& message, RequestKind& kind);

// The application type a request names (a browse request: the type of its
// header, else its entity's application id); false when it names none.
bool AppTypeOfRequest(const LxMessageBase& message, unsigned long& appType);

class IdxHost {
 public:
  static constexpr size_t kMaxRequestsInProgress = 64;

  // out receives the request lines, replies and job ends.
  explicit IdxHost(FILE* out);
  // Waits until both pools are idle, so no request ends and reaches the
  // host once it is gone; the pools themselves keep running (the database
  // manager owns them).
  ~IdxHost();
  IdxHost(const IdxHost&) = delete;
  IdxHost& operator=(const IdxHost&) = delete;

  CUrError Load(const std::string& libraryFile);

  // Hands one request to the handler of its kind. appType 0: the type the
  // request names. Error 22 when no
  // type is known or no application class serves it; a handler's refusal is
  // printed and counted, not returned.
  CUrError Submit(std::unique_ptr<LxMessageBase> message, const std::string& label,
                  unsigned long appType);

  // Stages the job directory and submits its playback requests in order.
  // appType 0: the type the job's stream names; any other type is written
  // into the stream of every request, so the job is played as that type's.
  // Errors reading or staging the job are returned before anything is sent.
  CUrError PlayJob(const std::string& dir, unsigned long appType);

  // Waits until both pools are idle, printing the replies of the requests
  // that finish meanwhile.
  void WaitForAllWork();

  // Waits for all work, prints the replies of the sessions still open, the
  // notices to the log manager and the job ends (a failed job's with its
  // error lines), then a summary line.
  // The process's exit status: 0, or 1 when a handler refused a request or
  // a job ended failed. Whether the output could be written: OutputErrno.
  int Report();

  // The error number of the first write to `out` that failed (the final
  // flush of Report included); 0 when none did.
  int OutputErrno() const { return m_outputErrno; }

 private:
  // Waits until both pools are idle; false when they were not within
  // `timeoutMs`.
  static bool PoolsIdle(int timeoutMs);
  // Prints the replies of each session whose request finished, and closes
  // it.
  void PrintFinishedSessions();
  // Waits until fewer than kMaxRequestsInProgress requests are in progress,
  // or until no work is left that could finish one.
  void WaitForRoom();
  void PrintSession(int64_t handle, const std::string& label);
  // The lines of level -1 the library logged for the job, indented under
  // its end: each text once with how often it came, the first
  // JobErrorLines::kShownTexts texts and a count of the other lines.
  void PrintErrorLines(uint64_t jobId);
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void NoteOutputError();

  FILE* m_out;
  JobErrorLines m_errorLines;
  // Made first but for its table, so it sees everything the library logs
  // while the host lives.
  EvDebugCapture m_errorCapture{-1, [this](const EvLogLine& line) { m_errorLines.Add(line); }};
  LoadedLibrary m_library;
  CKwNetworkServer m_server;
  int64_t m_nextHandle = 0;
  std::map<int64_t, std::string> m_open;  // sessions not yet printed: label
  uint64_t m_requests = 0;
  uint64_t m_replies = 0;
  unsigned m_refused = 0;
  int m_outputErrno = 0;
  std::mutex m_finishedMutex;
  std::condition_variable m_sessionFinished;
  std::vector<int64_t> m_finished;  // told by the server, not yet printed
};

}  // namespace I2
