// One received request as the index server hands it to a handler: the
// request message, the 64-bit handle of the requester's session and the
// network server that owns the session.
//
// Ownership: the parameter owns its message and deletes it with itself.
// Which code deletes the parameter follows the request-ownership rules of the
// handlers (the work item that serves a queued request, or the handler that
// drops or serves it at once).
//
// A parameter may instead be given a maker of its message: the message is
// then made on the first GetMessage(), so that a request queued for later
// holds little more than what it is made from until it is served.
//
// While the session is acquired, GetNetwork() is its sender. A parameter that
// is destroyed while it still holds its session releases it. From its making
// to its end the parameter counts as a request in progress on its session
// (CKwNetworkServer::RequestStarted, RequestEnded).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/net/kw_network.h"
#include "platform/message/lx_message_base.h"
#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace I2 {

// Makes the message of a parameter when it is first asked for.
class MessageMaker {
 public:
  virtual ~MessageMaker() = default;
  virtual std::unique_ptr<LxMessageBase> Make() const = 0;
};

class MsgHandlerParam {
 public:
  // Takes ownership of message. Requests made inside the system pass handle 0
  // and no server; they have no session to acquire.
  MsgHandlerParam(LxMessageBase* message, int64_t sessionHandle, CKwNetworkServer* server);
  // Takes ownership of maker, which makes the message on the first
  // GetMessage() and is deleted then.
  MsgHandlerParam(std::unique_ptr<MessageMaker> maker, int64_t sessionHandle,
                  CKwNetworkServer* server);
  ~MsgHandlerParam();
  MsgHandlerParam(const MsgHandlerParam&) = delete;
  MsgHandlerParam& operator=(const MsgHandlerParam&) = delete;

  // The message. A parameter given a maker has it made by the first call.
  // Like the rest of the parameter, it is used by one thread at a time.
  LxMessageBase* GetMessage() const;
  int64_t GetSessionHandle() const { return m_sessionHandle; }
  CKwNetworkServer* GetNetworkServer() const { return m_server; }
  // The session's sender; null unless the session is acquired.
  CKwNetwork* GetNetwork() const { return m_network; }

  // Binds the request's session. Error 22 when there is no server, or the
  // server refuses (unknown, closed or failing session). Acquiring an
  // acquired session again changes nothing.
  CUrError AcquireSession();
  // Unbinds it; error 22 when it is not acquired or the server refuses.
  CUrError ReleaseSession();

  // For tests: parameters alive in the process, so that a test can tell
  // whether a handler deleted the parameter it was given.
  static int64_t LiveCount();

 private:
  // Mutable: a maker's message is made by the first GetMessage(), a reader.
  mutable std::unique_ptr<LxMessageBase> m_message;
  mutable std::unique_ptr<MessageMaker> m_maker;  // until the message is made
  int64_t m_sessionHandle;
  CKwNetworkServer* m_server;   // not owned
  CKwNetwork* m_network = nullptr;  // owned by m_server; set while acquired

  static std::atomic<int64_t> s_live;
};

}  // namespace I2

#pragma GCC visibility pop
