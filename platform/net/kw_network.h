// Sessions with requesters and the sender that replies on them.
//
// A CKwNetworkServer holds the open sessions of the index server, each named
// by a 64-bit handle. The host opens a session for every connection that
// brings requests; handlers acquire it (through I2::MsgHandlerParam or a
// browse session), send replies with CKwNetwork::SendXMLMessage and release
// it. Every message delivered on a session is kept, as a copy and in order,
// until the host takes it (TakeSentMessages); tests read them the same way.
// Only the newest messages not yet taken are kept (1000 per session unless
// SetSentMessageLimit says otherwise): a host that never takes them does not
// grow without bound; the dropped ones are counted in the session's stats.
//
// A request parameter (I2::MsgHandlerParam) counts as a request in progress
// on its session from its making to its end. Once an open session has no
// request in progress and nobody holds it, the finish handler, when one is
// set, is told its handle, so the host can print the session's replies and
// close it while the service goes on.
//
// For tests and the host a session can be given a fault: acquiring or
// releasing it fails, or every send fails or runs into its time-out.
//
// Error numbers: 22 for an unknown, closed or unacquired session, an injected
// failure or a message that cannot be written as XML; 110 (ETIMEDOUT) for a
// send that timed out, which also sets the caller's timed-out flag.
//
// All operations are thread-safe. The server must outlive every request
// parameter, browse session and sender that refers to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

class LxMessageBase;
class CKwNetworkServer;

// The sender of one session. Its server makes and owns it; a pointer handed
// out by CKwNetworkServer::AcquireSession stays valid until the matching
// ReleaseSession.
class CKwNetwork {
 public:
  CKwNetwork(const CKwNetwork&) = delete;
  CKwNetwork& operator=(const CKwNetwork&) = delete;

  // Sends message as XML on the session and waits at most timeoutSeconds
  // for it to go out. timedOut is set when the time-out ran out (the result
  // is then an error too) and cleared otherwise. flags are reserved (pass 0).
  CUrError SendXMLMessage(const LxMessageBase& message, uint32_t flags, uint32_t timeoutSeconds,
                          bool& timedOut);

  int64_t GetSessionHandle() const { return m_handle; }

 private:
  friend class CKwNetworkServer;
  CKwNetwork(CKwNetworkServer* server, int64_t handle) : m_server(server), m_handle(handle) {}

  CKwNetworkServer* m_server;
  int64_t m_handle;
};

enum class KwSessionFault {
  kNone,
  kAcquireFails,   // AcquireSession answers 22
  kReleaseFails,   // ReleaseSession answers 22 (the hold is still dropped)
  kSendFails,      // SendXMLMessage answers 22, nothing is delivered
  kSendTimesOut,   // SendXMLMessage sets timedOut and answers 110
};

// What happened on one session so far.
struct KwSessionStats {
  bool known = false;      // the handle names a session of this server
  bool open = false;       // not yet closed
  int holds = 0;           // acquisitions not yet released
  int requests = 0;        // request parameters alive that name it
  uint64_t acquires = 0;   // successful acquisitions
  uint64_t releases = 0;   // releases of a held session (failed ones included)
  uint64_t sendAttempts = 0;
  uint64_t sentDropped = 0;  // delivered messages dropped for the limit
};

class CKwNetworkServer {
 public:
  CKwNetworkServer();
  ~CKwNetworkServer();
  CKwNetworkServer(const CKwNetworkServer&) = delete;
  CKwNetworkServer& operator=(const CKwNetworkServer&) = delete;

  // Host side: a new open session under handle (error 22 when the handle is
  // already in use), and the end of one. A closed session refuses acquiring
  // and sending; it is forgotten, with its messages, once nobody holds it.
  CUrError OpenSession(int64_t handle);
  CUrError CloseSession(int64_t handle);

  // Binds the session for sending and hands out its sender. A session may be
  // held several times; each acquisition needs its own release.
  CUrError AcquireSession(int64_t handle, CKwNetwork*& network);
  CUrError ReleaseSession(int64_t handle);

  // A request naming the session begins and ends (MsgHandlerParam calls
  // these); an unknown handle is ignored.
  void RequestStarted(int64_t handle);
  void RequestEnded(int64_t handle);
  // Called with the handle of each open session whose last request ended
  // and that nobody holds, on the thread that let it go (outside the
  // server's lock, so a handler just replaced may still be running). An
  // empty handler stops the calls.
  void SetFinishHandler(std::function<void(int64_t)> handler);

  // Copies of the messages delivered on the session, in sending order;
  // TakeSentMessages also forgets them. Empty for an unknown handle.
  std::vector<std::shared_ptr<const LxMessageBase>> SentMessages(int64_t handle) const;
  std::vector<std::shared_ptr<const LxMessageBase>> TakeSentMessages(int64_t handle);

  // How many delivered messages each session keeps (at least 1); applies
  // to the open sessions and those opened later.
  void SetSentMessageLimit(size_t limit);

  // Error 22 for an unknown handle.
  CUrError SetFault(int64_t handle, KwSessionFault fault);
  KwSessionStats GetStats(int64_t handle) const;

 private:
  friend class CKwNetwork;
  struct Session;

  CUrError Send(int64_t handle, const LxMessageBase& message, uint32_t timeoutSeconds,
                bool& timedOut);
  // Forgets a closed session nobody holds. Caller holds m_mutex.
  void DropIfDone(std::map<int64_t, std::unique_ptr<Session>>::iterator it);
  // The finish handler when the session has just finished, else an empty
  // one. Caller holds m_mutex.
  std::function<void(int64_t)> FinishHandlerIfDone(const Session& session) const;

  mutable std::mutex m_mutex;
  std::map<int64_t, std::unique_ptr<Session>> m_sessions;
  size_t m_sentLimit;
  std::function<void(int64_t)> m_finishHandler;
};

#pragma GCC visibility pop
