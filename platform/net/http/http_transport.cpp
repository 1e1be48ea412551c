#include "platform/net/http/http_transport.h"

#include <atomic>

#include "platform/net/http/curl_transport.h"

namespace I2 {
namespace Http {

namespace {

HttpTransport& DefaultTransport() {
  static CurlHttpTransport transport;
  return transport;
}

std::atomic<HttpTransport*> g_installed{nullptr};

}  // namespace

HttpTransport& CurrentHttpTransport() {
  HttpTransport* installed = g_installed.load();
  return installed != nullptr ? *installed : DefaultTransport();
}

HttpResponse SendHttpRequest(const HttpRequest& request) {
  return CurrentHttpTransport().Send(request);
}

ScopedHttpTransport::ScopedHttpTransport(HttpTransport& transport)
    : m_previous(g_installed.exchange(&transport)) {}

ScopedHttpTransport::~ScopedHttpTransport() { g_installed.store(m_previous); }

}  // namespace Http
}  // namespace I2
