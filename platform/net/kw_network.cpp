#include "platform/net/kw_network.h"

#include <cerrno>
#include <string>

#include "platform/base/recent_records.h"
#include "platform/message/lx_message_base.h"

struct CKwNetworkServer::Session {
  Session(CKwNetworkServer* server, int64_t handle) : network(server, handle) {}

  CKwNetwork network;
  KwSessionStats stats;
  KwSessionFault fault = KwSessionFault::kNone;
  I2::RecentRecords<std::shared_ptr<const LxMessageBase>> sent;
};

CUrError CKwNetwork::SendXMLMessage(const LxMessageBase& message, uint32_t /*flags*/,
                                    uint32_t timeoutSeconds, bool& timedOut) {
  timedOut = false;
  CUrError err = m_server->Send(m_handle, message, timeoutSeconds, timedOut);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

CKwNetworkServer::CKwNetworkServer()
    : m_sentLimit(I2::RecentRecords<std::shared_ptr<const LxMessageBase>>::kDefaultLimit) {}
CKwNetworkServer::~CKwNetworkServer() = default;

CUrError CKwNetworkServer::OpenSession(int64_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_sessions.count(handle) != 0) {
    return FXERR(22, "Session handle [%ld] is already in use", static_cast<long>(handle));
  }
  auto session = std::make_unique<Session>(this, handle);
  session->stats.known = true;
  session->stats.open = true;
  session->sent.SetLimit(m_sentLimit);
  m_sessions.emplace(handle, std::move(session));
  return CUrError::Success();
}

CUrError CKwNetworkServer::CloseSession(int64_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  if (it == m_sessions.end() || !it->second->stats.open) {
    return FXERR(22, "No open session with handle [%ld]", static_cast<long>(handle));
  }
  it->second->stats.open = false;
  DropIfDone(it);
  return CUrError::Success();
}

void CKwNetworkServer::DropIfDone(std::map<int64_t, std::unique_ptr<Session>>::iterator it) {
  if (!it->second->stats.open && it->second->stats.holds == 0) m_sessions.erase(it);
}

std::function<void(int64_t)> CKwNetworkServer::FinishHandlerIfDone(const Session& session) const {
  const KwSessionStats& stats = session.stats;
  if (stats.open && stats.requests == 0 && stats.holds == 0) return m_finishHandler;
  return {};
}

void CKwNetworkServer::RequestStarted(int64_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  if (it != m_sessions.end()) ++it->second->stats.requests;
}

void CKwNetworkServer::RequestEnded(int64_t handle) {
  std::function<void(int64_t)> finished;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sessions.find(handle);
    if (it == m_sessions.end() || it->second->stats.requests == 0) return;
    --it->second->stats.requests;
    finished = FinishHandlerIfDone(*it->second);
  }
  if (finished) finished(handle);
}

void CKwNetworkServer::SetFinishHandler(std::function<void(int64_t)> handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_finishHandler = std::move(handler);
}

CUrError CKwNetworkServer::AcquireSession(int64_t handle, CKwNetwork*& network) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  if (it == m_sessions.end() || !it->second->stats.open) {
    return FXERR(22, "No open session with handle [%ld]", static_cast<long>(handle));
  }
  Session& session = *it->second;
  if (session.fault == KwSessionFault::kAcquireFails) {
    return FXERR(22, "Session [%ld] could not be acquired", static_cast<long>(handle));
  }
  ++session.stats.holds;
  ++session.stats.acquires;
  network = &session.network;
  return CUrError::Success();
}

CUrError CKwNetworkServer::ReleaseSession(int64_t handle) {
  std::function<void(int64_t)> finished;
  bool fails = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sessions.find(handle);
    if (it == m_sessions.end() || it->second->stats.holds == 0) {
      return FXERR(22, "Session [%ld] is not acquired", static_cast<long>(handle));
    }
    Session& session = *it->second;
    --session.stats.holds;
    ++session.stats.releases;
    fails = session.fault == KwSessionFault::kReleaseFails;
    finished = FinishHandlerIfDone(session);
    DropIfDone(it);
  }
  if (finished) finished(handle);
  if (fails) return FXERR(22, "Session [%ld] could not be released", static_cast<long>(handle));
  return CUrError::Success();
}

CUrError CKwNetworkServer::Send(int64_t handle, const LxMessageBase& message,
                                uint32_t timeoutSeconds, bool& timedOut) {
  // Written before taking the lock: the copy kept is the message as sent.
  std::string xml;
  CUrError written = message.Serialize(xml);
  std::shared_ptr<const LxMessageBase> copy = message.Clone();

  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  if (it == m_sessions.end() || it->second->stats.holds == 0) {
    return FXERR(22, "Session [%ld] is not acquired; nothing sent", static_cast<long>(handle));
  }
  Session& session = *it->second;
  ++session.stats.sendAttempts;
  if (!session.stats.open) {
    return FXERR(22, "Session [%ld] is closed; nothing sent", static_cast<long>(handle));
  }
  if (written.IsError()) return FXPUSH(written);
  switch (session.fault) {
    case KwSessionFault::kSendFails:
      return FXERR(22, "Sending [%s] on session [%ld] failed", message.GetClassName(),
                   static_cast<long>(handle));
    case KwSessionFault::kSendTimesOut:
      timedOut = true;
      return FXERR(ETIMEDOUT, "Sending [%s] on session [%ld] timed out after %u seconds",
                   message.GetClassName(), static_cast<long>(handle), timeoutSeconds);
    default:
      break;
  }
  session.sent.Add(std::move(copy));
  return CUrError::Success();
}

std::vector<std::shared_ptr<const LxMessageBase>> CKwNetworkServer::SentMessages(
    int64_t handle) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  if (it == m_sessions.end()) return {};
  return it->second->sent.Snapshot();
}

std::vector<std::shared_ptr<const LxMessageBase>> CKwNetworkServer::TakeSentMessages(
    int64_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  if (it == m_sessions.end()) return {};
  return it->second->sent.Take();
}

void CKwNetworkServer::SetSentMessageLimit(size_t limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sentLimit = limit;
  for (auto& entry : m_sessions) entry.second->sent.SetLimit(limit);
}

CUrError CKwNetworkServer::SetFault(int64_t handle, KwSessionFault fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  if (it == m_sessions.end()) {
    return FXERR(22, "No session with handle [%ld]", static_cast<long>(handle));
  }
  it->second->fault = fault;
  return CUrError::Success();
}

KwSessionStats CKwNetworkServer::GetStats(int64_t handle) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  if (it == m_sessions.end()) return KwSessionStats();
  KwSessionStats stats = it->second->stats;
  stats.sentDropped = it->second->sent.Dropped();
  return stats;
}
