/*
 * Scripts and records web-server exchanges in memory. Scripting calls store a handler under the
 * operation's name, and Exchange logs each call, picks a handler and lets it fill the reply or
 * return an error. Script, logs and fallback handler share one mutex, which is released before the
 * handler runs.
 */
#include "platform/services/recording_web_server.h"

namespace I2 {
namespace WebServer {

// m_installer is declared last, so it is built after the mutex and lists that incoming calls use,
// and destroyed before them.
RecordingService::RecordingService() : m_installer(*this) {}

RecordingService::~RecordingService() = default;

void RecordingService::Reply(const std::string& operation, const LxMessageBase& reply) {
  // Cloned once, so the caller may change or drop its message afterwards; every copy of the
  // handler shares this clone and only reads it.
  std::shared_ptr<const LxMessageBase> copy(reply.Clone());
  Handle(operation, [copy](const LxMessageBase&, LxMessageBase* out) {
    // A call that reads no answer still fails on one that carries an
    // error, as on the wire.
    if (out == nullptr) {
      return ReadAnswer(copy->ToXml(), std::string("recorded ") + copy->GetClassName(), nullptr);
    }
    // The assignment below needs both messages to be of one type, so a mismatch ends in error 22
    // with the caller's message untouched.
    if (out->getTagID() != copy->getTagID()) {
      return FXERR(22, "Scripted reply [%s] where [%s] was expected", copy->GetClassName(),
                   out->GetClassName());
    }
    *out = *copy;
    return CUrError::Success();
  });
}

void RecordingService::Fail(const std::string& operation, const CUrError& error) {
  Handle(operation, [error](const LxMessageBase&, LxMessageBase*) { return error; });
}

void RecordingService::Handle(const std::string& operation, Handler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script[operation].push_back(std::move(handler));
}

void RecordingService::HandleOthers(Handler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_others = std::move(handler);
}

std::vector<ClientInfo> RecordingService::Clients() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clients;
}

std::vector<RecordingService::Call> RecordingService::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<RecordingService::Call> RecordingService::Calls(const std::string& operation) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Call> out;
  for (const Call& c : m_calls) {
    if (c.operation == operation) out.push_back(c);
  }
  return out;
}

void RecordingService::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clients.clear();
  m_calls.clear();
  m_script.clear();
  m_others = nullptr;
}

void RecordingService::ClientMade(const ClientInfo& client) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clients.push_back(client);
}

CUrError RecordingService::Exchange(const ClientInfo& client, const std::string& operation,
                                    const LxMessageBase& request, LxMessageBase* reply) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Logged before a handler is chosen, so calls that go on to fail are counted too.
    m_calls.push_back(Call{client, operation, reply != nullptr,
                           std::shared_ptr<const LxMessageBase>(request.Clone())});
    auto it = m_script.find(operation);
    if (it != m_script.end() && !it->second.empty()) {
      // Copied, not moved: the last handler has to stay in the list, and the copy outlives a Clear
      // made while it runs.
      handler = it->second.front();
      // With A and B scripted, the first call takes A and erases it; the second and later calls
      // find one entry, B, and leave it.
      if (it->second.size() > 1) it->second.erase(it->second.begin());
    } else {
      handler = m_others;
    }
  }
  // Outside the lock: a handler may itself look at the calls.
  return handler ? handler(request, reply) : CUrError::Success();
}

}  // namespace WebServer
}  // namespace I2
