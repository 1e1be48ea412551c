// The host: what the index server does around the library, for one run of
// idxhost. It loads the library, hands each request to a new application
// object of the request's application type, waits for the work the library
// queued and reports what came of it.
//
// Each request gets a session of its own on the host's network server;
// replies the library sends on it are printed, after all work is done, as
// XML under the request's label. Notices to the log manager and job ends
// come from the database manager's records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/library_loader.h"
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
  // out receives the request lines, replies and job ends.
  explicit IdxHost(FILE* out);
  // Waits for the queued work, then stops the pools before the library goes.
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

  // Waits until both pools are idle.
  void WaitForAllWork();

  // Prints every session's replies, the notices to the log manager and the
  // job ends, then a summary line.
  // The process's exit status: 0, or 1 when a handler refused a request or
  // a job ended failed.
  int Report();

 private:
  struct Sent {
    int64_t handle;
    std::string label;
  };

  FILE* m_out;
  LoadedLibrary m_library;
  CKwNetworkServer m_server;
  int64_t m_nextHandle = 0;
  std::vector<Sent> m_sent;
  unsigned m_refused = 0;
};

}  // namespace I2
