#include "platform/net/msg_handler_param.h"

#include <utility>

namespace I2 {

std::atomic<int64_t> MsgHandlerParam::s_live{0};

MsgHandlerParam::MsgHandlerParam(LxMessageBase* message, int64_t sessionHandle,
                                 CKwNetworkServer* server)
    : m_message(message), m_sessionHandle(sessionHandle), m_server(server) {
  if (m_server != nullptr) m_server->RequestStarted(m_sessionHandle);
  s_live.fetch_add(1, std::memory_order_relaxed);
}

MsgHandlerParam::MsgHandlerParam(std::unique_ptr<MessageMaker> maker, int64_t sessionHandle,
                                 CKwNetworkServer* server)
    : MsgHandlerParam(static_cast<LxMessageBase*>(nullptr), sessionHandle, server) {
  m_maker = std::move(maker);
}

MsgHandlerParam::~MsgHandlerParam() {
  if (m_network != nullptr) m_server->ReleaseSession(m_sessionHandle);  // nobody to tell
  if (m_server != nullptr) m_server->RequestEnded(m_sessionHandle);
  s_live.fetch_sub(1, std::memory_order_relaxed);
}

LxMessageBase* MsgHandlerParam::GetMessage() const {
  if (m_maker) {
    m_message = m_maker->Make();
    m_maker.reset();
  }
  return m_message.get();
}

CUrError MsgHandlerParam::AcquireSession() {
  if (m_network != nullptr) return CUrError::Success();
  if (m_server == nullptr) {
    return FXERR(22, "Request with session handle [%ld] has no network server",
                 static_cast<long>(m_sessionHandle));
  }
  CKwNetwork* network = nullptr;
  CUrError err = m_server->AcquireSession(m_sessionHandle, network);
  if (err.IsError()) return FXPUSH(err);
  m_network = network;
  return err;
}

CUrError MsgHandlerParam::ReleaseSession() {
  if (m_network == nullptr) {
    return FXERR(22, "Session [%ld] of the request is not acquired",
                 static_cast<long>(m_sessionHandle));
  }
  m_network = nullptr;
  CUrError err = m_server->ReleaseSession(m_sessionHandle);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

int64_t MsgHandlerParam::LiveCount() { return s_live.load(std::memory_order_relaxed); }

}  // namespace I2
