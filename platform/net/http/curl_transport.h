// The transport that sends requests with libcurl.
//
// Only http and https are spoken, also across redirects, which are followed
// only when a request asks for it (at most five). Certificates and host
// names are checked unless a request turns that off. No signals are used,
// so it works on any thread.
//
// Each thread keeps one transfer handle across its requests, and with it
// the connections it opened, so a thread talking to one server opens one
// connection and reuses it for every request that is safe to send twice: a
// GET, or a request its caller marks idempotent. When a kept connection
// proves broken before any answer came (the server closed it while idle),
// such a request is sent again once on a fresh connection. Any other
// request goes on a fresh connection of its own, so that a server which
// took it and then dropped the connection never gets it twice.
//
// A reply body larger than the setting IDX_HTTP_MAX_REPLY_BYTES (default
// 256 MiB; read for every request, values below 1 take the default) fails
// the request with CURLE_FILESIZE_EXCEEDED and no body, so a server cannot
// make the process hold an unbounded reply. A request with a body sink
// streams a 2xx body into it instead, without that limit.
#pragma once

#include "platform/net/http/http_transport.h"

namespace I2 {
namespace Http {

class CurlHttpTransport : public HttpTransport {
 public:
  static constexpr const char* kMaxReplyBytesKey = "IDX_HTTP_MAX_REPLY_BYTES";
  static constexpr unsigned long kDefaultMaxReplyBytes = 256ul * 1024 * 1024;

  CurlHttpTransport();
  ~CurlHttpTransport() override = default;

  HttpResponse Send(const HttpRequest& request) override;
};

}  // namespace Http
}  // namespace I2
