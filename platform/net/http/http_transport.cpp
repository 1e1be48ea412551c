#include "platform/net/http/http_transport.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>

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

HttpTransport& CurrentHttpTransport() {
  return g_seam.Current();
}

HttpResponse SendHttpRequest(HttpRequest request) { return SendHttpRequestInPlace(request); }

namespace {

HttpResponse SendWithRules(HttpRequest& request) {
  HttpResponse refusal = RefusalOf(request);
  if (refusal.curlCode != 0) return refusal;
  const std::atomic<bool>* shutdown = IdxLuceneDbManager::Instance()->GetShutdownFlag();
  // Work still queued when the service stops must not hold the stop up.
  if (shutdown->load()) return Refused(kStoppedCode, "not sent: the service is shutting down");
  const Services::HttpTimeouts timeouts = Services::ReadHttpTimeouts();
  request.connectTimeoutMs = timeouts.connectMs;
  // A download that fails when it stalls may take as long as it moves.
  const bool unlimited = request.lowSpeedSeconds > 0 && request.timeoutMs == 0;
  request.timeoutMs = unlimited ? 0 : timeouts.totalMs;
  request.stopFlag = shutdown;
  HttpResponse response = CurrentHttpTransport().Send(request);
  if (request.bodySink && response.Succeeded() && !response.body.empty()) {
    // The transport kept the body whole: it goes to the sink now.
    const bool taken = request.bodySink(response.body.data(), response.body.size());
    response.body.clear();
    if (!taken) return Refused(CURLE_WRITE_ERROR, "the body sink refused the reply");
  }
  return response;
}

}  // namespace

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
