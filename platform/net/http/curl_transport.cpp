#include "platform/net/http/curl_transport.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/config_loader.h"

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

static_assert(kStoppedCode == CURLE_ABORTED_BY_CALLBACK, "the stop code is libcurl's");

// libcurl asks this about once a second even while the server is silent, so
// a raised stop flag ends the transfer within about a second.
int CheckStopFlag(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

size_t MaxReplyBytes() {
  unsigned long limit = CurlHttpTransport::kDefaultMaxReplyBytes;
  Utils::ConfigLoader().GetProperty(CurlHttpTransport::kMaxReplyBytesKey, "", limit);
  return limit < 1 ? CurlHttpTransport::kDefaultMaxReplyBytes : static_cast<size_t>(limit);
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
  for (const auto& header : request.headers) {
    const std::string line = header.first + ": " + header.second;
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

void SetMethodAndBody(CURL* handle, const HttpRequest& request) {
  if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (request.method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.method == "POST" || !request.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
}

void SetTransportRules(CURL* handle, const HttpRequest& request) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  if (request.stopFlag != nullptr) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CheckStopFlag);
    void* flag = const_cast<std::atomic<bool>*>(request.stopFlag);  // only read
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, flag);
  }
}

}  // namespace

CurlHttpTransport::CurlHttpTransport() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpTransport::Send(const HttpRequest& request) {
  HttpResponse refusal = RefusalOf(request);
  if (refusal.curlCode != 0) return refusal;
  CurlEasy handle(curl_easy_init());
  if (!handle) return Failure(CURLE_FAILED_INIT, "cannot create a transfer handle");
  CurlList headers;
  if (!BuildHeaders(request, headers)) {
    return Failure(CURLE_OUT_OF_MEMORY, "cannot build the request headers");
  }

  HttpResponse response;
  BodySink sink{&response.body, MaxReplyBytes(), false};
  char errorText[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  SetTransportRules(h, request);
  SetMethodAndBody(h, request);

  const CURLcode code = curl_easy_perform(h);
  if (sink.exceeded) {
    return Failure(CURLE_FILESIZE_EXCEEDED, "the reply is larger than " +
                                                std::to_string(sink.limit) + " bytes (" +
                                                kMaxReplyBytesKey + ")");
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return Failure(code, "transfer stopped by its stop flag (service shutdown)");
  }
  if (code != CURLE_OK) {
    return Failure(code, errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace Http
}  // namespace I2
