#include "platform/net/http/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "platform/net/http/curl_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/services/service_settings.h"

namespace I2 {
namespace Http {

namespace {

HttpTransport& DefaultTransport() {
  static CurlHttpTransport transport;
  return transport;
}

Seam<HttpTransport> g_seam(&DefaultTransport);

// The C library's span scan stops at a line break or at a NUL, the
// string's own terminator or one inside it, many bytes at a time: this
// runs over every URL and header sent.
bool IsSafeRequestText(const std::string& text) {
  return strcspn(text.c_str(), "\r\n") == text.size();
}

HttpResponse Refused(int code, const char* why) {
  HttpResponse response;
  response.curlCode = code;
  response.error = why;
  return response;
}

}  // namespace

HttpResponse RefusalOf(const HttpRequest& request) {
  if (!IsSafeRequestText(request.url)) {
    return Refused(CURLE_URL_MALFORMAT, "the URL holds a NUL character or line break");
  }
  if (request.method.empty() || !IsSafeRequestText(request.method)) {
    return Refused(CURLE_BAD_FUNCTION_ARGUMENT, "invalid request method");
  }
  for (const auto& header : request.headers) {
    if (header.first.empty() || !IsSafeRequestText(header.first) ||
        !IsSafeRequestText(header.second)) {
      return Refused(CURLE_BAD_FUNCTION_ARGUMENT, "invalid request header");
    }
  }
  return HttpResponse();
}

size_t ReplyBound(const HttpRequest& request, size_t transportLimit, bool success) {
  const size_t own = success ? request.maxReplyBytes : kErrorTextBytes;
  return own == 0 ? transportLimit : std::min(own, transportLimit);
}

HttpRequest XmlPost(const std::string& url, std::string body, bool idempotent) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = std::move(body);
  request.headers.emplace_back("Content-Type", kXmlContentType);
  request.idempotent = idempotent;
  return request;
}

HttpTransport& CurrentHttpTransport() {
  return g_seam.Current();
}

HttpResponse SendHttpRequest(HttpRequest request) { return SendHttpRequestInPlace(request); }

std::unique_ptr<StartedRequest> HttpTransport::Start(const HttpRequest& request) {
  return std::make_unique<AnsweredRequest>(Send(request));
}

namespace {

// Sets the time-outs and the stop flag a request leaves with; false, with
// the answer it gets, when it must not go.
bool ReadyToSend(HttpRequest& request, HttpResponse& refusal) {
  refusal = RefusalOf(request);
  if (refusal.curlCode != 0) return false;
  const std::atomic<bool>* shutdown = nullptr;
  try {
    shutdown = IdxLuceneDbManager::Instance()->GetShutdownFlag();
  } catch (const std::system_error& e) {
    // The first request may be what makes the service's manager; a manager
    // that cannot start its pools fails the request, not the process.
    refusal = Refused(CURLE_FAILED_INIT, (std::string("not sent: ") + e.what()).c_str());
    return false;
  }
  // Work still queued when the service stops must not hold the stop up.
  if (shutdown->load()) {
    refusal = Refused(kStoppedCode, "not sent: the service is shutting down");
    return false;
  }
  const Services::HttpTimeouts timeouts = Services::ReadHttpTimeouts();
  request.connectTimeoutMs = timeouts.connectMs;
  // A download that fails when it stalls may take as long as it moves.
  const bool unlimited = request.lowSpeedSeconds > 0 && request.timeoutMs == 0;
  request.timeoutMs = unlimited ? 0 : timeouts.totalMs;
  request.stopFlag = shutdown;
  return true;
}

// The answer as the request may read it, whatever the transport kept:
// a 2xx body past the request's bound is a failure, another answer's body
// is cut to its error text.
HttpResponse Bounded(const HttpRequest& request, HttpResponse response) {
  if (!response.Answered()) return response;
  const bool success = response.Succeeded();
  if (success && request.bodySink) return response;
  const size_t bound = ReplyBound(request, std::numeric_limits<size_t>::max(), success);
  if (response.body.size() <= bound) return response;
  if (!success) {
    response.body.resize(bound);
    return response;
  }
  return Refused(kTooLargeCode, ("the reply is larger than the " + std::to_string(bound) +
                                 " bytes the request may read").c_str());
}

// The answer, within the request's bounds, with a body the transport kept
// whole handed to the request's sink.
HttpResponse Delivered(const HttpRequest& request, HttpResponse received) {
  HttpResponse response = Bounded(request, std::move(received));
  if (request.bodySink && response.Succeeded() && !response.body.empty()) {
    bool taken = false;
    try {
      taken = request.bodySink(response.body.data(), response.body.size());
    } catch (const std::bad_alloc&) {
      // As over the wire: a sink out of memory refuses the body.
    }
    response.body.clear();
    if (!taken) return Refused(CURLE_WRITE_ERROR, "the body sink refused the reply");
  }
  return response;
}

HttpResponse SendWithRules(HttpRequest& request) {
  HttpResponse refusal;
  if (!ReadyToSend(request, refusal)) return refusal;
  return Delivered(request, CurrentHttpTransport().Send(request));
}

// A started request whose answer goes through Delivered, as every answer
// does.
class DeliveringRequest : public StartedRequest {
 public:
  DeliveringRequest(const HttpRequest& request, std::unique_ptr<StartedRequest> started)
      : m_request(request), m_started(std::move(started)) {}
  void Advance() override { m_started->Advance(); }
  HttpResponse Await() override { return Delivered(m_request, m_started->Await()); }

 private:
  const HttpRequest& m_request;
  std::unique_ptr<StartedRequest> m_started;
};

}  // namespace

std::unique_ptr<StartedRequest> StartHttpRequest(HttpRequest& request) {
  HttpResponse refusal;
  if (!ReadyToSend(request, refusal)) {
    if (request.whileAwaiting) request.whileAwaiting();
    return std::make_unique<AnsweredRequest>(refusal);
  }
  // The waiting work runs here, once, whatever the transport does while
  // it starts the request.
  std::function<void()> waitingWork = std::move(request.whileAwaiting);
  request.whileAwaiting = nullptr;
  std::unique_ptr<StartedRequest> started = CurrentHttpTransport().Start(request);
  request.whileAwaiting = std::move(waitingWork);
  if (request.whileAwaiting) request.whileAwaiting();
  return std::make_unique<DeliveringRequest>(request, std::move(started));
}

HttpResponse SendHttpRequestInPlace(HttpRequest& request) {
  HttpResponse response = SendWithRules(request);
  // The transport may have run it while it waited.
  if (request.whileAwaiting && !response.awaited) request.whileAwaiting();
  response.awaited = false;
  return response;
}

ScopedHttpTransport::ScopedHttpTransport(HttpTransport& transport) : m_scope(g_seam, transport) {}

ScopedHttpTransport::~ScopedHttpTransport() = default;

}  // namespace Http
}  // namespace I2
