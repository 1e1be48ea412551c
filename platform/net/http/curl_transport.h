// The transport that sends requests with libcurl.
//
// Only http and https are spoken, also across redirects, which are followed
// only when a request asks for it (at most five). Certificates and host
// names are checked unless a request turns that off. No signals are used,
// so it works on any thread; each request uses a handle of its own.
#pragma once

#include "platform/net/http/http_transport.h"

namespace I2 {
namespace Http {

class CurlHttpTransport : public HttpTransport {
 public:
  CurlHttpTransport();
  ~CurlHttpTransport() override = default;

  HttpResponse Send(const HttpRequest& request) override;
};

}  // namespace Http
}  // namespace I2
