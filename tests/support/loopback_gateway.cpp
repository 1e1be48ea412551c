/*
 * Plays the web server's index gateway for tests by routing each request on its target: metainfo
 * selects, gateway operations or a 404. Answer runs on the server's threads: it calls the request
 * hook, reads the message back, records it and then builds the reply, with StatusAnswer counting
 * polls per request id. The setters and getters run on the test's side, so the shared state is
 * touched under m_mutex, and hooks are called with it released.
 */
#include "support/loopback_gateway.h"

#include <utility>

#include "platform/messages/app.h"

namespace {

const char kGatewayPath[] = "/ws";
const char kMetainfoPath[] = "/solr/metainfo";
const char kStatsOperation[] = "Office365/PopulateIdxStats";
const char kNoDocuments[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>"
    "<lst name=\"responseHeader\"><int name=\"status\">0</int></lst>"
    "<result name=\"response\" numFound=\"0\" start=\"0\"></result></response>";
constexpr int kRunning = 2;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

LoopbackHttpServer::Reply Xml(const std::string& body) {
  return LoopbackHttpServer::Reply{200, "text/xml", body, {}};
}

}  // namespace

// The server starts its thread while it is constructed, so it must be the last member: a request
// can then find the other state ready.
LoopbackGateway::LoopbackGateway()
    : m_server([this](const LoopbackHttpServer::Request& r) { return Answer(r); }) {}

LoopbackGateway::~LoopbackGateway() = default;

std::string LoopbackGateway::WebServerUrl() const { return m_server.Url(kGatewayPath); }

std::string LoopbackGateway::MetainfoUrl() const { return m_server.Url(kMetainfoPath); }

void LoopbackGateway::ForgetRequests() {
  m_server.ForgetRequests();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_forget = true;
}

// The caller must hold m_mutex; it is not recursive, so locking it here again would deadlock.
void LoopbackGateway::KeepLocked(Received received) {
  if (!m_forget) m_received.push_back(std::move(received));
}

void LoopbackGateway::SetPendingPolls(int polls) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pendingPolls = polls;
}

void LoopbackGateway::SetFinalStatus(int status, int errorCode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_finalStatus = status;
  m_finalErrorCode = errorCode;
}

void LoopbackGateway::SetSubmitError(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_submitError = text;
}

void LoopbackGateway::OnStatusPoll(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_statusHook = std::move(hook);
}

void LoopbackGateway::OnEveryRequest(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requestHook = std::move(hook);
}

std::vector<LoopbackGateway::Received> LoopbackGateway::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received;
}

std::vector<std::string> LoopbackGateway::Operations() const {
  std::vector<std::string> operations;
  // Requests() returns a copy, so the loop runs without the lock.
  for (const Received& r : Requests()) operations.push_back(r.operation);
  return operations;
}

std::vector<std::string> LoopbackGateway::GatewayOperations() const {
  std::vector<std::string> operations;
  for (const Received& r : Requests()) {
    if (r.operation != "select") operations.push_back(r.operation);
  }
  return operations;
}

std::vector<std::string> LoopbackGateway::OneCollect() {
  return {"SubmitCollectRequest", "GetCollectStatus", "GetCollectStatus", "DeleteCollectResponse"};
}

size_t LoopbackGateway::Count(const std::string& operation) const {
  size_t count = 0;
  for (const Received& r : Requests()) count += r.operation == operation ? 1 : 0;
  return count;
}

std::vector<std::string> LoopbackGateway::LogPaths(const std::string& operation) const {
  std::vector<std::string> paths;
  for (const Received& r : Requests()) {
    if (r.operation == operation && r.message != nullptr) {
      paths.push_back(r.message->GetString(App::KWCentralIndexItemReq::kLogPath));
    }
  }
  return paths;
}

// Poll counts go too, so a request id polled again starts with its pending polls; hooks, statuses
// and the HTTP server's own record stay.
void LoopbackGateway::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_received.clear();
  m_polls.clear();
}

void LoopbackGateway::CallHook(const std::function<void()>& hook) const {
  std::function<void()> copy;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied under the lock so that another thread may replace the hook while this call runs.
    copy = hook;
  }
  if (copy) copy();
}

std::string LoopbackGateway::StatusAnswer(const LxMessageBase& request) {
  CallHook(m_statusHook);
  std::lock_guard<std::mutex> lock(m_mutex);
  // A new id starts at 0, so its first poll is 1. With one pending poll, poll 1 answers running
  // and poll 2 the final status; with none, poll 1 is already final.
  const int poll = ++m_polls[request.GetString(App::KWCentralIndexItemReq::kRequestId)];
  App::GenericAsyncResp answer;
  if (poll <= m_pendingPolls) {
    answer.SetInt64(App::GenericAsyncResp::kStatus, kRunning);
  } else {
    answer.SetInt64(App::GenericAsyncResp::kStatus, m_finalStatus);
    if (m_finalErrorCode != 0) answer.SetInt64(App::GenericAsyncResp::kErrorCode, m_finalErrorCode);
  }
  return answer.ToXml();
}

LoopbackHttpServer::Reply LoopbackGateway::Answer(const LoopbackHttpServer::Request& request) {
  CallHook(m_requestHook);
  if (StartsWith(request.target, kMetainfoPath)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    KeepLocked(Received{"select", request.target, nullptr});
    return Xml(kNoDocuments);
  }
  // The slash belongs to the prefix, so "/ws" alone or "/wsx" gets the 404.
  const std::string prefix = std::string(kGatewayPath) + "/";
  if (!StartsWith(request.target, prefix)) {
    return LoopbackHttpServer::Reply{404, "text/plain", "", {}};
  }
  const std::string operation = request.target.substr(prefix.size());
  std::unique_ptr<LxMessageBase> message;
  // A body that cannot be parsed is answered with 400 and is not recorded here.
  if (ParseAnyMessage(request.body, message).IsError()) {
    return LoopbackHttpServer::Reply{400, "text/plain", "unreadable request", {}};
  }
  // Shared ownership lets the records that Requests() copies out keep the message after Clear().
  std::shared_ptr<const LxMessageBase> kept(std::move(message));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    KeepLocked(Received{operation, request.target, kept});
  }
  // StatusAnswer takes m_mutex itself and calls a hook, so the lock above must have been released.
  if (operation == "GetCollectStatus") return Xml(StatusAnswer(*kept));
  if (operation == "SubmitCollectRequest") {
    App::KWCentralIndexItemResp reply;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A collect submitted again under a request id starts over.
    m_polls.erase(kept->GetString(App::KWCentralIndexItemReq::kRequestId));
    if (!m_submitError.empty()) {
      reply.GetMessage(App::KWCentralIndexItemResp::kError)
          .SetString(App::GenericResp::kErrorMessage, m_submitError);
    }
    return Xml(reply.ToXml());
  }
  if (operation == kStatsOperation) return Xml(App::GenericResp().ToXml());
  return Xml("");
}
