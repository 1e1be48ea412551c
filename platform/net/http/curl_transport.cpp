#include "platform/net/http/curl_transport.h"

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/config_loader.h"
#include "platform/base/decimal_text.h"

namespace I2 {
namespace Http {

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
typedef std::unique_ptr<CURL, CurlEasyDeleter> CurlEasy;
typedef std::unique_ptr<curl_slist, CurlListDeleter> CurlList;

// Where a reply body goes, and how much of it is accepted.
struct BodySink {
  std::string* body;
  size_t limit;
  bool exceeded;
};

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  BodySink* sink = static_cast<BodySink*>(target);
  const size_t bytes = size * count;
  if (bytes > sink->limit - sink->body->size()) {
    sink->exceeded = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->body->append(data, bytes);
  return bytes;
}

// Where the body of a request with a body sink goes: a 2xx body to the
// sink, the body of any other answer into the response as usual.
struct StreamTarget {
  CURL* handle;
  const HttpRequest* request;
  BodySink* kept;
  bool refused;
};

size_t StreamBody(char* data, size_t size, size_t count, void* target) {
  StreamTarget* stream = static_cast<StreamTarget*>(target);
  long status = 0;
  curl_easy_getinfo(stream->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return AppendBody(data, size, count, stream->kept);
  const size_t bytes = size * count;
  if (!stream->request->bodySink(data, bytes)) {
    stream->refused = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  return bytes;
}

static_assert(kStoppedCode == CURLE_ABORTED_BY_CALLBACK, "the stop code is libcurl's");

// What libcurl's progress calls look at during a transfer.
struct Progress {
  const std::atomic<bool>* stopFlag;          // may be null
  const std::function<void()>* whileAwaiting;  // may be null or empty
  bool awaited;                               // whileAwaiting has run
};

bool Awaits(const HttpRequest& request) {
  return static_cast<bool>(request.whileAwaiting);
}

// libcurl asks this about once a second even while the server is silent, so
// a raised stop flag ends the transfer within about a second. It asks as
// well as soon as the whole body has gone out, before it waits for the
// answer: the time for the request's waiting work.
int OnProgress(void* target, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow) {
  Progress* progress = static_cast<Progress*>(target);
  if (!progress->awaited && progress->whileAwaiting != nullptr && upTotal > 0 &&
      upNow >= upTotal) {
    progress->awaited = true;
    (*progress->whileAwaiting)();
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

// Counts the times libcurl is about to send a request that must go out
// once. libcurl sends a request again on its own, on a fresh connection,
// when a kept connection gave no answer at all, even after the whole
// request went out and the server may have carried it out; a kept
// connection already closed when the request is due is seen before this
// and replaced, without a second call.
struct SendOnce {
  int sends;
  bool refused;
};

int AllowFirstSendOnly(void* guard, char*, char*, int, int) {
  SendOnce* once = static_cast<SendOnce*>(guard);
  if (++once->sends == 1) return CURL_PREREQFUNC_OK;
  once->refused = true;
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
  const bool watched = request.stopFlag != nullptr || Awaits(request);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, watched ? 0L : 1L);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, watched ? &progress : nullptr);
  const bool stallCheck = request.lowSpeedSeconds > 0;
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, stallCheck ? request.lowSpeedBytes : 0L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallCheck ? request.lowSpeedSeconds : 0L);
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
// connection, guarded by AllowFirstSendOnly. A redirect sends a request
// again on purpose, so such a request takes a fresh connection.
bool GuardedOnKeptConnection(const HttpRequest& request) {
  return !SafeToRepeat(request) && !request.followRedirects;
}

// Sends the request once on `h`; `fresh` forbids reusing a kept connection.
// Sets brokenKept when it failed only because a kept connection was broken.
// `awaited` tells whether the request's waiting work has run, before and
// after.
HttpResponse Perform(CURL* h, const HttpRequest& request, bool fresh, bool& brokenKept,
                     bool& awaited) {
  brokenKept = false;
  CurlList headers;
  if (!BuildHeaders(request, headers)) {
    return Failure(CURLE_OUT_OF_MEMORY, "cannot build the request headers");
  }

  HttpResponse response;
  BodySink sink{&response.body, MaxReplyBytes(), false};
  char errorText[CURL_ERROR_SIZE] = {0};
  // libcurl itself sends a request again when a reused connection gives no
  // answer at all: a request that is not safe to repeat goes on a reused
  // connection only under the guard that refuses that.
  SendOnce once{0, false};
  const bool guarded = GuardedOnKeptConnection(request);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, guarded ? AllowFirstSendOnly : nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, guarded ? &once : nullptr);
  const bool reuse = !fresh && (SafeToRepeat(request) || guarded);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, reuse ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  StreamTarget stream{h, &request, &sink, false};
  if (request.bodySink) {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, StreamBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);
  } else {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  }
  Progress progress{request.stopFlag, Awaits(request) ? &request.whileAwaiting : nullptr, awaited};
  SetTransportRules(h, request, progress);
  SetMethodAndBody(h, request);

  const CURLcode code = curl_easy_perform(h);
  // The handle outlives this call and `progress`.
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  awaited = progress.awaited;
  // The handle outlives this call and its buffer.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (stream.refused) return Failure(CURLE_WRITE_ERROR, "the body sink refused the reply");
  if (sink.exceeded) {
    return Failure(CURLE_FILESIZE_EXCEEDED, "the reply is larger than " +
                                                std::to_string(sink.limit) + " bytes (" +
                                                CurlHttpTransport::kMaxReplyBytesKey + ")");
  }
  if (once.refused) {
    return Failure(CURLE_GOT_NOTHING,
                   "the kept connection closed without an answer after the request went out; "
                   "not sent again");
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return Failure(code, "transfer stopped by its stop flag (service shutdown)");
  }
  if (code != CURLE_OK) {
    HttpResponse failure =
        Failure(code, errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
    brokenKept = !fresh && BrokenKeptConnection(h, code, response.body);
    return failure;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace

CurlHttpTransport::CurlHttpTransport() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
