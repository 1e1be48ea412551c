// The one seam all HTTP traffic of the process goes through.
//
// Callers build an HttpRequest and hand it to SendHttpRequest, which passes
// it to the installed transport: the libcurl transport by default, or a
// transport a test installs with ScopedHttpTransport to answer and record
// requests in process.
//
// SendHttpRequest is also the one place that decides how long a call may
// take and when it must give up: every request leaves with the connect and
// total time-outs of the service settings (INDEXSERVER_SERVICE_CONNECT_
// TIMEOUT_MS, INDEXSERVER_SERVICE_TIMEOUT_MS) and with the database
// manager's shutdown flag as its stop flag. Once the service shuts down,
// transfers in flight end within about a second and nothing more is sent.
// A request that finds no manager yet makes it; when the manager's pools
// cannot start their threads, the request is answered CURLE_FAILED_INIT,
// saying why, and is not sent.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/seam.h"

namespace I2 {
namespace Http {

struct HttpRequest {
  std::string method = "GET";  // "GET", "POST" or another method name
  std::string url;             // http:// or https:// only
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;            // sent when not empty, or always for POST
  // Set by SendHttpRequest from the settings, except that a request with a
  // rate floor (lowSpeedSeconds) asking for no total limit keeps 0; a
  // transport called directly uses what it finds here.
  // For a started request both count only the time a thread waits on it
  // for the server (see StartedRequest).
  long timeoutMs = 300000;     // whole exchange; 0: no limit
  long connectTimeoutMs = 30000;
  // When set, the body of a 2xx answer is handed here piece by piece as it
  // arrives instead of being kept in HttpResponse::body, so it is not bound
  // by the reply-size limit; returning false, or running out of memory
  // (std::bad_alloc), ends the transfer (CURLE_WRITE_ERROR). The bodies of
  // other answers are kept as usual.
  std::function<bool(const char* data, size_t size)> bodySink;
  // The answer's rate floor: lowSpeedBytes a second, judged over windows
  // of lowSpeedSeconds (0 seconds: no floor). Until its first byte the
  // answer may take one window; from then on each window must bring the
  // floor's bytes a second on average, or the transfer fails
  // (CURLE_OPERATION_TIMEDOUT, saying what it moved). The window counts
  // the server's time as the time-outs do.
  long lowSpeedBytes = 0;
  long lowSpeedSeconds = 0;
  // The answer's end must be marked by its framing: a 2xx HTTP/1 answer
  // with a body that has neither a Content-Length nor chunks ends only with
  // its connection, so one cut short reads as whole; it fails with
  // kUnmarkedEndCode, before its body reaches a body sink. Set it for a
  // body whose format has no end of its own. A transport whose answers
  // arrive whole by construction (in process) may leave it unread.
  bool endMustBeMarked = false;
  bool verifyPeer = true;      // check the server certificate and host name
  bool followRedirects = false;
  // Sending it twice does what sending it once does. A GET always is; a
  // request marked so may be sent again on a fresh connection when a kept
  // one turns out to be broken.
  bool idempotent = false;
  // When set, the transfer ends with kStoppedCode within about a second of
  // the flag being raised. Not owned; it must outlive the request.
  const std::atomic<bool>* stopFlag = nullptr;
  // The most bytes of a 2xx body the caller reads: what its request can
  // bring back. A larger body fails the request with kTooLargeCode as soon
  // as it shows, and no byte of it reaches the caller; 0: the transport's
  // own limit alone. The body of any other answer is kept to its first
  // kErrorTextBytes whatever this says: its text is for the log and the
  // error. Bodies handed to a body sink are not bound by it.
  size_t maxReplyBytes = 0;
  // Work of the caller's that does not need the answer (freeing what an
  // earlier request left behind, say), done while the answer is awaited:
  // SendHttpRequest runs it once, through the transport once the body has
  // gone out, or itself before it returns. It must not throw.
  std::function<void()> whileAwaiting;
};

// The content type of the XML bodies the system posts.
constexpr const char kXmlContentType[] = "text/xml; charset=utf-8";

// A POST of `body` to `url` as XML (kXmlContentType).
HttpRequest XmlPost(const std::string& url, std::string body, bool idempotent);

// The curlCode of a request its stop flag ended or kept from going out
// (libcurl's CURLE_ABORTED_BY_CALLBACK).
constexpr int kStoppedCode = 42;

// The curlCode of a request whose 2xx body was larger than it may read
// (libcurl's CURLE_FILESIZE_EXCEEDED).
constexpr int kTooLargeCode = 63;

// The curlCode of a request whose answer's end was not marked though it
// had to be (libcurl's CURLE_PARTIAL_FILE, as for a cut body: the answer
// may be part of one).
constexpr int kUnmarkedEndCode = 18;

// What is kept of the body of an answer that is not 2xx: the start of an
// error text, which is all the log and the error show.
constexpr size_t kErrorTextBytes = 16 * 1024;

// The most bytes of an answer that carries a status and little else (an
// error code and its text, an operation id, the header of an update).
constexpr size_t kStatusAnswerBytes = 64 * 1024;

// The most bytes of a reply body a transport keeps for `request`, given
// its own limit `transportLimit`: for a 2xx body the request's bound within
// that limit, for another body kErrorTextBytes within it.
size_t ReplyBound(const HttpRequest& request, size_t transportLimit, bool success);

struct HttpResponse {
  long status = 0;        // HTTP status; 0 when no answer came
  std::string body;
  int curlCode = 0;       // 0, or the libcurl error when no answer came
  std::string error;      // the transport's text for curlCode
  bool Answered() const { return curlCode == 0 && status != 0; }
  bool Succeeded() const { return Answered() && status >= 200 && status < 300; }
  // Ended, or never sent, because the service is shutting down.
  bool Stopped() const { return curlCode == kStoppedCode; }
  // A 2xx body larger than the request may read came, and was dropped.
  bool TooLarge() const { return curlCode == kTooLargeCode; }
  // Set by a transport that ran the request's whileAwaiting.
  bool awaited = false;
};

// A request sent without waiting for its answer. The request it was
// started from must stay as it is until the answer is taken.
//
// Its time-outs bound how long the server keeps it waiting, never how long
// the caller takes to collect it: they count the time a thread waits on
// the exchange (in Await, or a transport's own thread that carries it
// on), so an answer that came while the caller did other work is taken
// whenever it is awaited, and a late Await never makes an answered
// request a failure (nor one its caller would send again).
class StartedRequest {
 public:
  // A request never awaited is awaited here and its answer dropped.
  virtual ~StartedRequest() = default;
  // Moves the exchange on as far as it goes without waiting (more of a
  // large body out, say): the transport works only when called.
  virtual void Advance() {}
  // Waits for the answer; called once.
  virtual HttpResponse Await() = 0;
};

// A started request whose answer is already there.
class AnsweredRequest : public StartedRequest {
 public:
  explicit AnsweredRequest(HttpResponse response) : m_response(std::move(response)) {}
  HttpResponse Await() override { return std::move(m_response); }

 private:
  HttpResponse m_response;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one request and waits for its answer. Must be safe to call from
  // several threads at once. A transport that does not stream may answer a
  // request with a body sink like any other: SendHttpRequest then hands
  // the body to the sink. A transport may run whileAwaiting once, once
  // the request is out, and says so in HttpResponse::awaited; otherwise
  // SendHttpRequest runs it when the transport is done.
  virtual HttpResponse Send(const HttpRequest& request) = 0;
  // Sends a request and returns before its answer comes, where the
  // transport can: the calling thread does the transport's work in Start,
  // Advance and Await, except that a transport may carry a large body's
  // rest and its answer on a thread of the request's own (the libcurl
  // transport does from 256 KiB), so that pushing it does not cost the
  // caller. The request must outlive what is returned. By default the
  // request is sent at once with Send and its answer kept. Safe to call
  // from several threads at once; each started request is used by one
  // thread at a time.
  virtual std::unique_ptr<StartedRequest> Start(const HttpRequest& request);
};

// The transport in use.
HttpTransport& CurrentHttpTransport();
// Sends through the transport in use, with the time-outs and the stop flag
// described above. A request RefusalOf refuses is not handed to the
// transport and gets that refusal; once the service is shutting down no
// request is handed to it and each gets a failure with kStoppedCode. A
// request handed over as an rvalue is sent without copying its body.
HttpResponse SendHttpRequest(HttpRequest request);
// The same, leaving the request with the caller, with the time-outs and the
// stop flag it was sent with: a caller that sends request after request
// keeps the memory of its body for the next.
HttpResponse SendHttpRequestInPlace(HttpRequest& request);

// Starts a request through the transport in use, with the time-outs and
// the stop flag SendHttpRequest gives it, and refused as SendHttpRequest
// refuses; its waiting work runs once it has started. The request stays
// with the caller and must be left as it is until the answer is taken.
std::unique_ptr<StartedRequest> StartHttpRequest(HttpRequest& request);

// The answer to a request that must not be sent, or a response with
// curlCode 0 when it may be. A URL holding a NUL, CR or LF is refused with
// CURLE_URL_MALFORMAT (libcurl would send the URL cut at the NUL); an empty
// method or header name, or a NUL, CR or LF in the method or a header, with
// CURLE_BAD_FUNCTION_ARGUMENT (it would cut the request head or add to it).
HttpResponse RefusalOf(const HttpRequest& request);

// While it exists, `transport` serves every request of the process; the
// transport in use before is restored on destruction. Installers nest;
// they must be destroyed in reverse order of creation, and the transport
// must outlive every request sent through it.
class ScopedHttpTransport {
 public:
  explicit ScopedHttpTransport(HttpTransport& transport);
  ~ScopedHttpTransport();
  ScopedHttpTransport(const ScopedHttpTransport&) = delete;
  ScopedHttpTransport& operator=(const ScopedHttpTransport&) = delete;

 private:
  Seam<HttpTransport>::Scoped m_scope;
};

}  // namespace Http
}  // namespace I2
