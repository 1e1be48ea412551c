// The seam of the web-server client: one exchange of a request message for
// an answer message with the web server or the index gateway.
//
// KwWebSrvrClient builds the requests, batches items and runs the polls;
// each exchange goes to the service in use: the HTTP service below by
// default, or a service a test or the host installs with ScopedService
// (RecordingService in recording_web_server.h records and scripts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/seam.h"
#include "platform/base/ur_error.h"
#include "platform/message/lx_message_base.h"
#include "platform/services/kw_web_srvr_client_mode.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace WebServer {

// Who asks: how the client was made and where it sends.
struct ClientInfo {
  enum Made { kByMode, kByModeAndClient, kByUrl };
  Made made = kByMode;
  KwWebSrvrClientInitMode mode = KWWEBSRVR_INIT_MODE_0;
  uint64_t clientId = 0;
  unsigned value = 0;     // the constructor's last value
  std::string baseUrl;    // the URL the client sends to; empty: none known
  uint64_t instance = 0;  // distinguishes clients of one process
};

class Service {
 public:
  virtual ~Service() = default;
  // Told when a client is made.
  virtual void ClientMade(const ClientInfo&) {}
  // Sends `request` to `operation` and, when `reply` is given, reads the
  // answer into it. An error when no answer came, the answer was not 2xx,
  // or it cannot be read; without `reply` (or when the answer is not of
  // the reply's class), an answer of any class that carries an error (a
  // non-zero "errorCode" or a non-empty "errorMessage") is an error too.
  virtual CUrError Exchange(const ClientInfo& client, const std::string& operation,
                            const LxMessageBase& request, LxMessageBase* reply) = 0;
  // As Exchange, doing whileAwaiting (work that does not need the answer;
  // it must not throw) once while the answer is awaited. A service that
  // does not wait on a wire does it first.
  virtual CUrError ExchangeAwaiting(const ClientInfo& client, const std::string& operation,
                                    const LxMessageBase& request, LxMessageBase* reply,
                                    const std::function<void()>& whileAwaiting) {
    if (whileAwaiting) whileAwaiting();
    return Exchange(client, operation, request, reply);
  }
};

// The wire path: an HTTP POST of the request's XML to the client's base
// URL, "/", and the operation name (each of its "/"-separated segments
// percent-encoded), with the connect and total time-outs of the settings.
// The answer is the reply message's XML. A text XML cannot carry (a control
// character, a byte that is not UTF-8) is sent as U+FFFD and logged.
// An answer is read within what the request can bring back: a status and
// what it says of the request (64 KiB and six times the request's bytes),
// a search's within what its page may hold (SearchAnswerBytes); and never
// past what the message parser takes (kMaxXmlBytes); a larger one is
// error 22. A search answer that lists more result items than its page
// size (kMaxSearchPageSize where it names none) is error 22 too, found
// before it is parsed.
// Every operation may use a kept connection; one that only asks (OnlyAsks)
// travels as safe to repeat, so it is sent again once when that connection
// was broken, and every other one is sent once at most.
class HttpService : public Service {
 public:
  CUrError Exchange(const ClientInfo& client, const std::string& operation,
                    const LxMessageBase& request, LxMessageBase* reply) override;
  // whileAwaiting runs once the request has gone out.
  CUrError ExchangeAwaiting(const ClientInfo& client, const std::string& operation,
                            const LxMessageBase& request, LxMessageBase* reply,
                            const std::function<void()>& whileAwaiting) override;
};

// Reads the body of an answer from url as HttpService does: into reply
// (attributes its class does not know are skipped, as for every peer's
// answer), or, without a reply, only checked for a generic error answer.
CUrError ReadAnswer(const std::string& answer, const std::string& url, LxMessageBase* reply);

// The most bytes the answer to the search `request` may take: a status
// part of kStatusAnswerBytes and, per result item its page asks for (its
// page size; where it names none, kMaxSearchPageSize), every field of an
// item at its longest, each text the longest term the index keeps written
// escaped, with one custom name-value pair per field its response field
// list names (where it names none, as many as an item has fields of its
// own). Saturates at SIZE_MAX; HttpService reads no more than the parser
// takes whatever this says.
size_t SearchAnswerBytes(const LxMessageBase& request);

// The URL an operation goes to.
std::string OperationUrl(const std::string& baseUrl, const std::string& operation);

// Whether the web server only answers `operation` and changes nothing for
// it (the status polls, the search and the browse conversion): sending it
// twice does what sending it once does.
bool OnlyAsks(const std::string& operation);

// An HTTP POST of body, an XML text, to url with the connect and total
// time-outs of the settings: the wire under HttpService and the export
// download. On a 2xx answer, answer receives its body; no answer, or
// another status, is error 22; a call the service's shutdown ended or kept
// from going out is error 1003. Posts may travel on a kept connection; one
// marked repeatable is sent again once when that connection was broken,
// one that is not is sent once at most.
CUrError PostXml(const std::string& url, std::string body, std::string& answer,
                 bool repeatable = false);

// As PostXml, for a file download: a 2xx answer's body goes to sink piece
// by piece as it arrives (a false return fails the call), with no size cap
// and no total time-out; the download fails once it moves below the rate
// floor of the settings (kDownloadMinRateKey over kDownloadWindowKey), and
// an answer whose end is not marked by its framing (neither a length nor
// chunks: a cut one would read as whole) is refused before its body.
CUrError PostXmlToSink(const std::string& url, std::string body,
                       const std::function<bool(const char* data, size_t size)>& sink);

Service& CurrentService();

class ScopedService {
 public:
  explicit ScopedService(Service& service);
  ~ScopedService();
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Seam<Service>::Scoped m_scope;
};

}  // namespace WebServer
}  // namespace I2

#pragma GCC visibility pop
