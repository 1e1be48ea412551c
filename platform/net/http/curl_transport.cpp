#include "platform/net/http/curl_transport.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/config_loader.h"
#include "platform/base/decimal_text.h"
#include "platform/net/http/rate_floor.h"
#include "platform/runtime/thread_start.h"

namespace I2 {
namespace Http {

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
typedef std::unique_ptr<CURL, CurlEasyDeleter> CurlEasy;
typedef std::unique_ptr<CURLM, CurlMultiDeleter> CurlMulti;
typedef std::unique_ptr<curl_slist, CurlListDeleter> CurlList;

// Where a reply body goes, and how much of it is accepted: the request's
// bound within the transport's limit (ReplyBound).
struct BodySink {
  std::string* body;
  size_t limit;
  bool exceeded;
  CURL* handle = nullptr;           // whose status tells a 2xx body
  const HttpRequest* request = nullptr;
  bool cut = false;                 // an error text was cut at its bound
  bool outOfMemory = false;         // the body could not be kept
};

// Appends to a body; false when memory ran out (nothing may be thrown
// through libcurl).
bool Kept(std::string& body, const char* data, size_t bytes) {
  try {
    body.append(data, bytes);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  BodySink* sink = static_cast<BodySink*>(target);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status >= 200 && status < 300;
  const size_t limit = ReplyBound(*sink->request, sink->limit, success);
  if (bytes > limit - std::min(limit, sink->body->size())) {
    // An error text needs no more than its start: the rest is not read.
    if (!success) {
      sink->cut = Kept(*sink->body, data, limit - sink->body->size());
      sink->outOfMemory = !sink->cut;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    sink->exceeded = true;
    sink->limit = limit;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  if (!Kept(*sink->body, data, bytes)) {
    sink->outOfMemory = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  return bytes;
}

// Where the body of a request with a body sink goes: a 2xx body to the
// sink, the body of any other answer into the response as usual.
struct StreamTarget {
  CURL* handle;
  const HttpRequest* request;
  BodySink* kept;
  bool refused;
  bool headChecked = false;  // the answer's head was looked at
  bool unmarked = false;     // refused: the answer's end would not be told
};

// Whether the answer on `handle`, once its head has come, ends only where
// its connection does: an HTTP/1 2xx answer with a body but neither a
// length nor chunks. A cut one then reads as whole.
bool EndUnmarked(CURL* handle, const HttpRequest& request) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300 || status == 204 || request.method == "HEAD") return false;
  long version = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
  // HTTP/2 and later end every stream in their own framing.
  if (version >= CURL_HTTP_VERSION_2_0) return false;
  curl_off_t length = -1;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) return false;
  curl_header* coding = nullptr;
  if (curl_easy_header(handle, "Transfer-Encoding", 0, CURLH_HEADER, -1, &coding) == CURLHE_OK &&
      coding != nullptr && coding->value != nullptr) {
    std::string value(coding->value);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (value.find("chunked") != std::string::npos) return false;
  }
  return true;
}

constexpr const char kUnmarkedEndText[] =
    "the answer's end is not marked (no Content-Length, not chunked): a cut answer could not "
    "be told from a whole one";

size_t StreamBody(char* data, size_t size, size_t count, void* target) {
  StreamTarget* stream = static_cast<StreamTarget*>(target);
  long status = 0;
  curl_easy_getinfo(stream->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return AppendBody(data, size, count, stream->kept);
  const size_t bytes = size * count;
  // Refused before its body is read: a whole one would be thrown away too.
  if (!stream->headChecked && stream->request->endMustBeMarked) {
    stream->headChecked = true;
    if (EndUnmarked(stream->handle, *stream->request)) {
      stream->unmarked = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
  }
  bool taken = false;
  try {
    taken = stream->request->bodySink(data, bytes);
  } catch (const std::bad_alloc&) {
    // A sink out of memory refuses the rest; nothing is thrown through
    // libcurl.
  }
  if (!taken) {
    stream->refused = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  return bytes;
}

static_assert(kStoppedCode == CURLE_ABORTED_BY_CALLBACK, "the stop code is libcurl's");
static_assert(kTooLargeCode == CURLE_FILESIZE_EXCEEDED, "the too-large code is libcurl's");
static_assert(kUnmarkedEndCode == CURLE_PARTIAL_FILE, "the unmarked-end code is libcurl's");

// What libcurl's progress calls look at during a transfer.
struct Progress {
  const std::atomic<bool>* stopFlag;          // may be null
  const std::function<void()>* whileAwaiting;  // may be null or empty
  bool awaited;                               // whileAwaiting has run
  RateFloor floor;                            // the answer's rate floor
  // The server's time: since `start`, or, when given, the time a thread
  // has waited on the exchange.
  std::chrono::steady_clock::time_point start;
  const std::chrono::steady_clock::duration* waited;
  bool tooSlow = false;  // the floor ended the transfer
};

bool Awaits(const HttpRequest& request) {
  return static_cast<bool>(request.whileAwaiting);
}

// libcurl asks this about once a second even while the server is silent, so
// a raised stop flag, or an answer below its rate floor, ends the transfer
// within about a second. It asks as well as soon as the whole body has
// gone out, before it waits for the answer: the time for the request's
// waiting work.
int OnProgress(void* target, curl_off_t, curl_off_t downNow, curl_off_t upTotal,
               curl_off_t upNow) {
  Progress* progress = static_cast<Progress*>(target);
  if (!progress->awaited && progress->whileAwaiting != nullptr && upTotal > 0 &&
      upNow >= upTotal) {
    progress->awaited = true;
    (*progress->whileAwaiting)();
  }
  if (progress->floor.active()) {
    const auto had = progress->waited != nullptr
                         ? *progress->waited
                         : std::chrono::steady_clock::now() - progress->start;
    if (!progress->floor.Holds(std::chrono::duration_cast<std::chrono::milliseconds>(had),
                               static_cast<int64_t>(downNow))) {
      progress->tooSlow = true;
      return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
  }
  return progress->stopFlag != nullptr && progress->stopFlag->load() ? 1 : 0;
}

// Asked of the settings store itself: the loader would build an error for
// the usual absent setting on every request.
size_t MaxReplyBytes() {
  std::string text;
  uint64_t limit = 0;
  if (!Utils::ConfigStore::Instance().Lookup(CurlHttpTransport::kMaxReplyBytesKey, text) ||
      !Utils::ReadUInt64(text, limit) || limit < 1) {
    return CurlHttpTransport::kDefaultMaxReplyBytes;
  }
  return static_cast<size_t>(limit);
}

HttpResponse Failure(int code, const std::string& text) {
  HttpResponse response;
  response.curlCode = code;
  response.error = text;
  return response;
}

// Builds the header list (RefusalOf checked them); false when memory ran
// out.
bool BuildHeaders(const HttpRequest& request, CurlList& list) {
  std::string line;
  for (const auto& header : request.headers) {
    line.assign(header.first).append(": ").append(header.second);
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
  }
  if (request.method == "POST") {
    // Send the body at once instead of waiting for "100 Continue".
    curl_slist* grown = curl_slist_append(list.get(), "Expect:");
    if (grown == nullptr) return false;
    list.release();
    list.reset(grown);
  }
  return true;
}

// What happens each time libcurl is about to send the request on the
// connection it chose.
//
// A request that must go out once counts the times: libcurl sends a
// request again on its own, on a fresh connection, when a kept connection
// gave no answer at all, even after the whole request went out and the
// server may have carried it out; a kept connection already closed when the
// request is due is seen before this and replaced, without a second call.
//
// A started request corks its connection, so that the head and as much of
// the body as goes out at once leave together: a server woken by the head
// alone would wait for the body and be woken again, while the caller has
// gone on with other work. The run of libcurl that corked lets go once it
// returns: a cork left on holds a short tail up to the kernel's 200 ms.
struct BeforeSend {
  // The open sockets of the handle; when given, the connection is corked.
  const std::vector<curl_socket_t>* sockets;
  bool once;
  int sends;
  bool refused;
  curl_socket_t corked;
  bool connected;  // the request has had a connection to go out on
};

void SetCork(curl_socket_t socket, int on) {
  setsockopt(socket, IPPROTO_TCP, TCP_CORK, &on, sizeof(on));
}

// The socket of `sockets` whose local port is `port`; CURL_SOCKET_BAD when
// none is.
curl_socket_t SocketOfPort(const std::vector<curl_socket_t>& sockets, int port) {
  for (curl_socket_t socket : sockets) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    int local = -1;
    if (address.ss_family == AF_INET) {
      local = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    } else if (address.ss_family == AF_INET6) {
      local = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    if (local == port) return socket;
  }
  return CURL_SOCKET_BAD;
}

int OnBeforeSend(void* target, char*, char*, int, int localPort) {
  BeforeSend* state = static_cast<BeforeSend*>(target);
  state->connected = true;
  if (state->sockets != nullptr && state->corked == CURL_SOCKET_BAD) {
    const curl_socket_t socket = SocketOfPort(*state->sockets, localPort);
    if (socket != CURL_SOCKET_BAD) {
      SetCork(socket, 1);
      state->corked = socket;
    }
  }
  if (!state->once || ++state->sends == 1) return CURL_PREREQFUNC_OK;
  state->refused = true;
  return CURL_PREREQFUNC_ABORT;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

// The handle keeps the last request's method and body: every request sets
// all three of them.
void SetMethodAndBody(CURL* handle, const HttpRequest& request) {
  const bool plainGet = request.method == "GET" && request.body.empty();
  const bool post = request.method == "POST";
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST,
                   plainGet || post ? nullptr : request.method.c_str());
  if (post || !request.body.empty()) {
    if (post) curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    return;
  }
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
}

// What no request changes: set once on a new handle.
void SetFixedRules(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
}

// Every option a request may change, each set again for each request, so
// nothing of the last request's stays on the handle.
void SetTransportRules(CURL* handle, const HttpRequest& request, Progress& progress) {
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  const bool watched = request.stopFlag != nullptr || Awaits(request) || progress.floor.active();
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, watched ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, watched ? &progress : nullptr);
}

// The calling thread's transfer handle, keeping its open connections and
// the fixed rules across requests (a reset would free and remake all its
// settings for each); null when none can be made.
CURL* ThreadHandle() {
  thread_local CurlEasy handle([] {
    CURL* made = curl_easy_init();
    if (made != nullptr) SetFixedRules(made);
    return made;
  }());
  return handle.get();
}

// Whether a failure means the request never got an answer on a connection
// that was already open before it: the server dropped an idle connection.
bool BrokenKeptConnection(CURL* handle, CURLcode code, const std::string& body) {
  if (code != CURLE_SEND_ERROR && code != CURLE_RECV_ERROR && code != CURLE_GOT_NOTHING) {
    return false;
  }
  long opened = 0;
  curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &opened);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return opened == 0 && status == 0 && body.empty();
}

bool SafeToRepeat(const HttpRequest& request) {
  return request.idempotent || (request.method == "GET" && request.body.empty());
}

// Whether a request that is not safe to repeat may still use a kept
// connection, guarded by OnBeforeSend. A redirect sends a request
// again on purpose, so such a request takes a fresh connection.
bool GuardedOnKeptConnection(const HttpRequest& request) {
  return !SafeToRepeat(request) && !request.followRedirects;
}

// Everything libcurl points at while one request is carried out on a
// handle: it stays in place from Prepare to Finish.
class Transfer {
 public:
  // With `sockets`, the open sockets of the handle, the connection is
  // corked before the request goes out, until Uncork. With `waited`, the
  // time a thread has waited on the exchange is the server's time for the
  // rate floor; without, the time since Prepare.
  Transfer(const HttpRequest& request, bool awaited,
           const std::vector<curl_socket_t>* sockets = nullptr,
           const std::chrono::steady_clock::duration* waited = nullptr)
      : m_request(request),
        m_sink{&m_response.body, MaxReplyBytes(), false},
        m_stream{nullptr, &request, &m_sink, false},
        m_progress{request.stopFlag,
                   Awaits(request) ? &request.whileAwaiting : nullptr,
                   awaited,
                   RateFloor(request.lowSpeedBytes, request.lowSpeedSeconds),
                   {},
                   waited},
        m_beforeSend{sockets, GuardedOnKeptConnection(request), 0, false, CURL_SOCKET_BAD,
                     false} {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets the request on `h`; `fresh` forbids reusing a kept connection.
  // False, with the failure, when the request cannot be set.
  bool Prepare(CURL* h, bool fresh, HttpResponse& failure);
  // The answer once libcurl ended the transfer with `code`; lets go of what
  // the handle points at here. Sets brokenKept when it failed only because
  // a kept connection was broken.
  HttpResponse Finish(CURL* h, CURLcode code, bool& brokenKept);
  // Whether the request's waiting work has run.
  bool awaited() const { return m_progress.awaited; }
  // Whether libcurl has had a connection for the request to go out on.
  bool connected() const { return m_beforeSend.connected; }
  // Ends the transfer, once libcurl's has ended, as failed for `text`
  // rather than for what libcurl says.
  void FailWith(std::string text) { m_ownError = std::move(text); }
  // Lets what the cork held go out.
  void Uncork() {
    const curl_socket_t corked = std::exchange(m_beforeSend.corked, CURL_SOCKET_BAD);
    if (corked == CURL_SOCKET_BAD) return;
    // libcurl may have closed it since, and its number may be another's.
    const std::vector<curl_socket_t>& open = *m_beforeSend.sockets;
    if (std::find(open.begin(), open.end(), corked) != open.end()) SetCork(corked, 0);
  }

 private:
  const HttpRequest& m_request;
  bool m_fresh = false;
  CurlList m_headers;
  HttpResponse m_response;
  BodySink m_sink;
  StreamTarget m_stream;
  Progress m_progress;
  char m_errorText[CURL_ERROR_SIZE] = {0};
  std::string m_ownError;
  // libcurl itself sends a request again when a reused connection gives no
  // answer at all: a request that is not safe to repeat goes on a reused
  // connection only under the guard that refuses that.
  BeforeSend m_beforeSend;
};

bool Transfer::Prepare(CURL* h, bool fresh, HttpResponse& failure) {
  m_fresh = fresh;
  if (!BuildHeaders(m_request, m_headers)) {
    failure = Failure(CURLE_OUT_OF_MEMORY, "cannot build the request headers");
    return false;
  }
  const bool guarded = m_beforeSend.once;
  const bool before = guarded || m_beforeSend.sockets != nullptr;
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, before ? OnBeforeSend : nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, before ? &m_beforeSend : nullptr);
  const bool reuse = !fresh && (SafeToRepeat(m_request) || guarded);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, reuse ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_URL, m_request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorText);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_headers.get());
  m_stream.handle = h;
  m_sink.handle = h;
  m_progress.start = std::chrono::steady_clock::now();
  m_sink.request = &m_request;
  if (m_request.bodySink) {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, StreamBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_stream);
  } else {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_sink);
  }
  SetTransportRules(h, m_request, m_progress);
  SetMethodAndBody(h, m_request);
  return true;
}

HttpResponse Transfer::Finish(CURL* h, CURLcode code, bool& brokenKept) {
  brokenKept = false;
  Uncork();
  // The handle outlives this transfer, its progress and its buffer.
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (m_stream.unmarked) return Failure(kUnmarkedEndCode, kUnmarkedEndText);
  if (m_stream.refused) return Failure(CURLE_WRITE_ERROR, "the body sink refused the reply");
  if (m_sink.exceeded) {
    return Failure(CURLE_FILESIZE_EXCEEDED, "the reply is larger than " +
                                                std::to_string(m_sink.limit) + " bytes (" +
                                                CurlHttpTransport::kMaxReplyBytesKey +
                                                " or what the request may read)");
  }
  if (m_sink.outOfMemory) {
    return Failure(CURLE_OUT_OF_MEMORY, "out of memory while the reply arrived");
  }
  if (m_sink.cut) {
    // The answer came; only the rest of its error text was left unread.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &m_response.status);
    return std::move(m_response);
  }
  if (m_beforeSend.refused) {
    return Failure(CURLE_GOT_NOTHING,
                   "the kept connection closed without an answer after the request went out; "
                   "not sent again");
  }
  if (m_progress.tooSlow) return Failure(CURLE_OPERATION_TIMEDOUT, m_progress.floor.why());
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return Failure(code, "transfer stopped by its stop flag (service shutdown)");
  }
  if (!m_ownError.empty()) return Failure(code, m_ownError);
  if (code != CURLE_OK) {
    HttpResponse failure =
        Failure(code, m_errorText[0] != '\0' ? m_errorText : curl_easy_strerror(code));
    brokenKept = !m_fresh && BrokenKeptConnection(h, code, m_response.body);
    return failure;
  }
  if (m_request.endMustBeMarked && EndUnmarked(h, m_request)) {
    return Failure(kUnmarkedEndCode, kUnmarkedEndText);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &m_response.status);
  return std::move(m_response);
}

// Sends the request once on `h`, as Transfer says; `awaited` tells whether
// the request's waiting work has run, before and after.
HttpResponse Perform(CURL* h, const HttpRequest& request, bool fresh, bool& brokenKept,
                     bool& awaited) {
  brokenKept = false;
  Transfer transfer(request, awaited);
  HttpResponse failure;
  if (!transfer.Prepare(h, fresh, failure)) return failure;
  const CURLcode code = curl_easy_perform(h);
  awaited = transfer.awaited();
  return transfer.Finish(h, code, brokenKept);
}

}  // namespace

// A transfer handle in a multi handle of its own, which keeps the
// connections its transfers opened. One thread at a time drives it.
struct CurlHttpTransport::Channel {
  // Open, as libcurl made and closed them. First: the multi handle closes
  // its connections, and so asks to take them off, as it goes.
  std::vector<curl_socket_t> sockets;
  CurlMulti multi;
  CurlEasy easy;
};

namespace {

int RecordSocket(void* channel, curl_socket_t socket, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    static_cast<CurlHttpTransport::Channel*>(channel)->sockets.push_back(socket);
  }
  return CURL_SOCKOPT_OK;
}

int ForgetSocket(void* channel, curl_socket_t socket) {
  std::vector<curl_socket_t>& sockets = static_cast<CurlHttpTransport::Channel*>(channel)->sockets;
  sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
  return close(socket);
}

// Keeps the channel's list of open sockets.
void SetChannelRules(CurlHttpTransport::Channel& channel) {
  CURL* easy = channel.easy.get();
  SetFixedRules(easy);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, RecordSocket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &channel);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, ForgetSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &channel);
}

}  // namespace

// The channels of requests started without waiting, idle between them: a
// request takes one (and its kept connections) for its exchange and gives
// it back once answered, whatever thread it was started on.
class CurlHttpTransport::Channels {
 public:
  // An idle channel, the last given back first, or a new one; null when
  // none can be made.
  std::unique_ptr<Channel> Take() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_idle.empty()) {
        std::unique_ptr<Channel> channel = std::move(m_idle.back());
        m_idle.pop_back();
        return channel;
      }
    }
    auto channel = std::make_unique<Channel>();
    channel->multi.reset(curl_multi_init());
    channel->easy.reset(curl_easy_init());
    if (channel->multi == nullptr || channel->easy == nullptr) return nullptr;
    SetChannelRules(*channel);
    return channel;
  }
  // Keeps a channel whose transfer has ended; past the bound it is closed.
  void Give(std::unique_ptr<Channel> channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_idle.size() < kMostIdle) m_idle.push_back(std::move(channel));
  }

 private:
  // More idle channels than threads that start requests at once would
  // only hold connections open.
  static constexpr size_t kMostIdle = 64;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Channel>> m_idle;
};

namespace {

// A request on a channel of its own, carried on by the calling thread:
// Start sends what the socket takes at once, Advance and Await the rest.
//
// libcurl counts a request's time-outs from its start whether or not
// anyone drives the transfer, and looks at them before it reads: an answer
// that came in time and waits in the socket while the caller writes its
// next batch would be thrown away as timed out once collected. So libcurl
// gets no time-outs here; the request counts them itself, over the time a
// thread waits on the exchange (in Await, or the thread that pushes a
// large body), which is the time the server keeps it waiting, whether the
// thread waits for the socket or reads what the server trickles. The connect
// time-out holds until the request has a connection to go out on, the
// total one over the whole exchange.
//
// Pushing a body through a socket costs the sender about as much CPU as
// writing the body did, so a large body is carried on by a thread of the
// request's own once its start is out: one thread start per such body is
// small beside the pushing, and the caller goes on writing meanwhile. A
// smaller body never waits for another thread.
class CurlStartedRequest : public StartedRequest {
 public:
  CurlStartedRequest(CurlHttpTransport::Channels& channels,
                     std::unique_ptr<CurlHttpTransport::Channel> channel,
                     const HttpRequest& request)
      : m_channels(channels), m_channel(std::move(channel)), m_request(request) {
    Begin(false);
  }
  ~CurlStartedRequest() override {
    if (!m_awaited) Await();
  }

  void Advance() override {
    // A thread of its own carries it on: nothing here is the caller's until
    // joined.
    if (m_pusher.joinable()) return;
    if (m_transfer != nullptr && !m_done) SendWhatGoes(kWholeBody);
  }
  HttpResponse Await() override;

 private:
  // What the caller sends itself as a request starts, and what must be
  // left of the body after that to carry it on on a thread of its own.
  static constexpr curl_off_t kCallerBytes = 64 << 10;
  static constexpr curl_off_t kHandOverBytes = 192 << 10;
  static constexpr curl_off_t kWholeBody = -1;

  // Sets the request on the channel and sends what goes out at once; false,
  // with m_failure, when it cannot start.
  bool Begin(bool fresh);
  // Does libcurl's work; with `wait`, waits for the sockets until the
  // transfer ended.
  void Drive(bool wait);
  // Does libcurl's work until the body is out, the socket takes no more or
  // `most` bytes of the body went out (kWholeBody: no bound); what went.
  curl_off_t SendWhatGoes(curl_off_t most);
  // Carries the transfer on on a thread of its own; on the caller's when
  // none can be made.
  void HandOver();
  // Waits for the transfer to end, on whichever thread carries it.
  void RunToEnd();
  // How long a wait may still last, in ms: -1 when nothing bounds it, 0
  // when a time-out has run out.
  long WaitLeftMs() const;
  // Ends the transfer as timed out.
  void TimeOut();
  // The answer of the ended transfer; the handle leaves the multi handle.
  HttpResponse End(bool& brokenKept);

  CurlHttpTransport::Channels& m_channels;
  std::unique_ptr<CurlHttpTransport::Channel> m_channel;
  const HttpRequest& m_request;
  std::unique_ptr<Transfer> m_transfer;  // while the transfer runs
  HttpResponse m_failure;                // when it could not start
  bool m_done = false;
  CURLcode m_code = CURLE_OK;
  bool m_awaited = false;
  // The time a thread has waited on this exchange.
  std::chrono::steady_clock::duration m_waited{};
  // Drives the transfer to its end while it runs; the only user of the
  // channel and of the fields above until joined.
  std::thread m_pusher;
};

bool CurlStartedRequest::Begin(bool fresh) {
  CURL* easy = m_channel->easy.get();
  // Its waiting work is the caller's (StartHttpRequest runs it).
  m_transfer = std::make_unique<Transfer>(m_request, true, &m_channel->sockets, &m_waited);
  if (!m_transfer->Prepare(easy, fresh, m_failure)) {
    m_transfer.reset();
    return false;
  }
  // The request keeps its own time (above). libcurl takes 0 for its
  // default connect time-out, so it gets one no exchange reaches.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  m_waited = std::chrono::steady_clock::duration::zero();
  if (curl_multi_add_handle(m_channel->multi.get(), easy) != CURLM_OK) {
    bool brokenKept = false;
    m_transfer->Finish(easy, CURLE_FAILED_INIT, brokenKept);
    m_transfer.reset();
    m_failure = Failure(CURLE_FAILED_INIT, "cannot start the transfer");
    return false;
  }
  m_done = false;
  const curl_off_t body = static_cast<curl_off_t>(m_request.body.size());
  const bool large = body >= kCallerBytes + kHandOverBytes;
  const curl_off_t sent = SendWhatGoes(large ? kCallerBytes : kWholeBody);
  if (!m_done && large && body - sent >= kHandOverBytes) HandOver();
  return true;
}

curl_off_t CurlStartedRequest::SendWhatGoes(curl_off_t most) {
  // libcurl sends a buffer's worth of the body each time it is called.
  const curl_off_t body = static_cast<curl_off_t>(m_request.body.size());
  curl_off_t before = -1;
  for (;;) {
    Drive(false);
    curl_off_t sent = 0;
    curl_easy_getinfo(m_channel->easy.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
    if (m_done || sent >= body || sent == before || (most != kWholeBody && sent >= most)) {
      return sent;
    }
    before = sent;
  }
}

void CurlStartedRequest::HandOver() {
  std::error_code refused;
  // Without a thread the caller carries it on, in Advance and Await.
  (void)StartThread(m_pusher, [this] { Drive(true); }, refused);
}

void CurlStartedRequest::RunToEnd() {
  if (m_pusher.joinable()) m_pusher.join();
  if (!m_done) Drive(true);
}

void CurlStartedRequest::Drive(bool wait) {
  CURLM* multi = m_channel->multi.get();
  for (;;) {
    int running = 0;
    // Reading what the server sends is waiting on it as much as polling
    // is: a server that trickles an answer without end keeps libcurl busy
    // here and never lets the poll wait.
    const auto performing = std::chrono::steady_clock::now();
    const CURLMcode performed = curl_multi_perform(multi, &running);
    m_waited += std::chrono::steady_clock::now() - performing;
    // The run that corked the connection has sent the head and what goes
    // of the body with it; whatever thread ran it, nothing more is held.
    m_transfer->Uncork();
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      m_done = true;
      m_code = message->data.result;
    }
    if (m_done) return;
    if (performed != CURLM_OK) {
      m_done = true;
      m_code = CURLE_OUT_OF_MEMORY;
      return;
    }
    if (!wait) return;
    const long allowed = WaitLeftMs();
    if (allowed == 0) {
      TimeOut();
      return;
    }
    // At most a second between libcurl's runs, as curl_easy_perform does,
    // so that its progress call sees a raised stop flag.
    const int pollMs = allowed < 0 ? 1000 : static_cast<int>(std::min(allowed, 1000L));
    const auto before = std::chrono::steady_clock::now();
    const CURLMcode polled = curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);
    m_waited += std::chrono::steady_clock::now() - before;
    if (polled != CURLM_OK) {
      m_done = true;
      m_code = CURLE_OUT_OF_MEMORY;
      return;
    }
  }
}

long CurlStartedRequest::WaitLeftMs() const {
  const long waited = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(m_waited).count());
  long left = -1;
  if (m_request.timeoutMs > 0) left = std::max(0L, m_request.timeoutMs - waited);
  if (!m_transfer->connected()) {
    // libcurl's own default when none is given.
    const long bound = m_request.connectTimeoutMs > 0 ? m_request.connectTimeoutMs : 300000L;
    const long connectLeft = std::max(0L, bound - waited);
    left = left < 0 ? connectLeft : std::min(left, connectLeft);
  }
  return left;
}

void CurlStartedRequest::TimeOut() {
  const long waited = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(m_waited).count());
  m_done = true;
  m_code = CURLE_OPERATION_TIMEDOUT;
  m_transfer->FailWith("timed out after waiting " + std::to_string(waited) + " ms " +
                       (m_transfer->connected() ? "for the answer" : "for a connection"));
}

HttpResponse CurlStartedRequest::End(bool& brokenKept) {
  CURL* easy = m_channel->easy.get();
  curl_multi_remove_handle(m_channel->multi.get(), easy);
  HttpResponse response = m_transfer->Finish(easy, m_code, brokenKept);
  m_transfer.reset();
  return response;
}

HttpResponse CurlStartedRequest::Await() {
  m_awaited = true;
  if (m_transfer == nullptr) return m_failure;
  RunToEnd();
  bool brokenKept = false;
  HttpResponse response = End(brokenKept);
  if (brokenKept && SafeToRepeat(m_request)) {
    if (Begin(true)) {
      RunToEnd();
      response = End(brokenKept);
    } else {
      response = m_failure;
    }
  }
  m_channels.Give(std::move(m_channel));
  return response;
}

}  // namespace

CurlHttpTransport::CurlHttpTransport() : m_channels(std::make_unique<Channels>()) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttpTransport::~CurlHttpTransport() = default;

std::unique_ptr<StartedRequest> CurlHttpTransport::Start(const HttpRequest& request) {
  HttpResponse refusal = RefusalOf(request);
  if (refusal.curlCode != 0) return std::make_unique<AnsweredRequest>(std::move(refusal));
  std::unique_ptr<Channel> channel = m_channels->Take();
  if (channel == nullptr) {
    return std::make_unique<AnsweredRequest>(
        Failure(CURLE_FAILED_INIT, "cannot create a transfer handle"));
  }
  return std::make_unique<CurlStartedRequest>(*m_channels, std::move(channel), request);
}

HttpResponse CurlHttpTransport::Send(const HttpRequest& request) {
  HttpResponse refusal = RefusalOf(request);
  if (refusal.curlCode != 0) return refusal;
  CURL* handle = ThreadHandle();
  if (handle == nullptr) return Failure(CURLE_FAILED_INIT, "cannot create a transfer handle");
  bool brokenKept = false;
  bool awaited = false;
  HttpResponse response = Perform(handle, request, false, brokenKept, awaited);
  if (brokenKept && SafeToRepeat(request)) {
    response = Perform(handle, request, true, brokenKept, awaited);
  }
  response.awaited = awaited;
  return response;
}

}  // namespace Http
}  // namespace I2
