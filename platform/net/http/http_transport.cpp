#include "platform/net/http/http_transport.h"

#include <curl/curl.h>

#include <atomic>

#include "platform/net/http/curl_transport.h"

namespace I2 {
namespace Http {

namespace {

HttpTransport& DefaultTransport() {
  static CurlHttpTransport transport;
  return transport;
}

Seam<HttpTransport> g_seam(&DefaultTransport);

bool IsSafeRequestText(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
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

HttpResponse SendHttpRequest(const HttpRequest& request) {
  HttpResponse refusal = RefusalOf(request);
  if (refusal.curlCode != 0) return refusal;
  HttpResponse response = CurrentHttpTransport().Send(request);
  if (request.bodySink && response.Succeeded() && !response.body.empty()) {
    // The transport kept the body whole: it goes to the sink now.
    const bool taken = request.bodySink(response.body.data(), response.body.size());
    response.body.clear();
    if (!taken) return Refused(CURLE_WRITE_ERROR, "the body sink refused the reply");
  }
  return response;
}

ScopedHttpTransport::ScopedHttpTransport(HttpTransport& transport) : m_scope(g_seam, transport) {}

ScopedHttpTransport::~ScopedHttpTransport() = default;

}  // namespace Http
}  // namespace I2
