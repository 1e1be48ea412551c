// The transport that sends requests with libcurl.
//
// Only http and https are spoken, also across redirects, which are followed
// only when a request asks for it (at most five). Certificates and host
// names are checked unless a request turns that off. No signals are used,
// so it works on any thread.
//
// Each thread keeps one transfer handle across its requests, and with it
// the connections it opened, so a thread talking to one server opens one
// connection and reuses it. A kept connection the server has closed while
// idle is seen before the request goes out and replaced by a fresh one.
// When a kept connection proves broken only after the request went out,
// before any answer came, a request that is safe to send twice (a GET, or
// one its caller marks idempotent) is sent again once on a fresh
// connection; any other request gets the failure (CURLE_GOT_NOTHING),
// since the server may have carried it out, and libcurl is kept from
// sending it again on its own. A request not safe to repeat that follows
// redirects goes on a fresh connection of its own.
//
// A reply body larger than the setting IDX_HTTP_MAX_REPLY_BYTES (default
// 256 MiB; read for every request, values below 1 take the default), or
// than the request's own bound (HttpRequest::maxReplyBytes), fails the
// request with CURLE_FILESIZE_EXCEEDED and no body as soon as it shows, so
// a server cannot make the process hold an unbounded reply; the body of an
// answer that is not 2xx is read up to its error text (kErrorTextBytes)
// and no further. Memory running out for a body fails the request with
// CURLE_OUT_OF_MEMORY. A request with a body sink streams a 2xx body into
// it instead, without those limits.
//
// A request started without waiting (Start) goes on a channel of its own:
// a transfer handle in a multi handle, driven by the thread that calls
// Start, Advance and Await, so no thread of the transport's stands between
// the caller and the wire. A body of 256 KiB or more is the exception:
// once its first 64 KiB are out, a thread of the request's own pushes the
// rest and takes the answer, since pushing it costs about what writing it
// did. The connection is corked from when libcurl is about to send until
// the end of the libcurl run that sends the head and the start of the
// body, whichever thread makes that run (Start, Advance, Await or the
// pushing thread), so the two leave together and the kernel holds nothing
// back for more. Channels are kept between requests, with their
// connections, up to a bound; a request takes the one given back last;
// the rules above hold on them alike.
//
// The time-outs are the request's. libcurl counts them from the start of
// a transfer whether or not anyone drives it, so a started request counts
// them itself instead, over the time a thread waits on it for the server
// (Await, or the pushing thread), reading what the server sends included,
// so a server that trickles an answer without end times out as a silent
// one does: the connect time-out until the request has a connection to go
// out on, the total one over the whole exchange, the connection included.
// An answer that came while the caller wrote its next batch waits in the
// socket and is taken when awaited, however late. A request with a stop
// flag ends with kStoppedCode within about a second of the flag being
// raised, also while the server says nothing.
#pragma once

#include <memory>

#include "platform/net/http/http_transport.h"

namespace I2 {
namespace Http {

class CurlHttpTransport : public HttpTransport {
 public:
  static constexpr const char* kMaxReplyBytesKey = "IDX_HTTP_MAX_REPLY_BYTES";
  static constexpr unsigned long kDefaultMaxReplyBytes = 256ul * 1024 * 1024;

  CurlHttpTransport();
  ~CurlHttpTransport() override;

  HttpResponse Send(const HttpRequest& request) override;
  std::unique_ptr<StartedRequest> Start(const HttpRequest& request) override;

  struct Channel;
  class Channels;

 private:
  std::unique_ptr<Channels> m_channels;
};

}  // namespace Http
}  // namespace I2
