/*
 * Thin wrappers that turn a URL, and for a POST a body, into an HttpRequest and the answer into an
 * int result. Get and Post build the request, a wrapper adds what its caller asked for (a token
 * header, a size bound, a sink), and Exchange sends it and fills the outputs. No state is kept
 * between calls.
 */
#include "platform/net/http/http_helpers.h"

#include <utility>

#include "platform/net/http/http_transport.h"

namespace {

using I2::Http::HttpRequest;
using I2::Http::HttpResponse;

// A 404 gives -404; -1 cannot be mistaken for a status, since HTTP statuses have three digits.
int ResultOf(const HttpResponse& response) {
  if (!response.Answered()) return -1;
  if (response.Succeeded()) return 0;
  return static_cast<int>(-response.status);
}

// Sends the request and hands back the result, the body and the status.
int Exchange(HttpRequest request, std::string& reply, int* httpCode) {
  HttpResponse response = I2::Http::SendHttpRequest(std::move(request));
  // Overwrites whatever the caller's string held, also on failure. Moving the body out leaves the
  // status and curlCode that the lines below still read.
  reply = response.Answered() ? std::move(response.body) : std::string();
  if (httpCode != nullptr) *httpCode = response.Answered() ? static_cast<int>(response.status) : 0;
  return ResultOf(response);
}

HttpRequest Get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  return request;
}

// The request is not marked idempotent, so the libcurl transport does not repeat it when a kept
// connection breaks after it went out.
HttpRequest Post(const std::string& url, const std::string& body, const std::string& contentType) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = body;
  request.headers.emplace_back("Content-Type",
                               contentType.empty() ? I2::Http::kXmlContentType : contentType);
  return request;
}

}  // namespace

int HttpGet(const std::string& url, std::string& reply) {
  return Exchange(Get(url), reply, nullptr);
}

int HttpsGetRespCheck(int, int, const std::string& url, std::string& reply, int& httpCode) {
  return Exchange(Get(url), reply, &httpCode);
}

int GetCurlResponse6(const std::string& url, const std::string& requestText,
                     const std::string& contentType, std::string& reply,
                     const std::string& authToken) {
  // A bound of 0 leaves only the transport's own reply limit.
  return I2::GetCurlResponseWithin(url, requestText, contentType, reply, authToken, 0);
}

int HttpPost(const std::string& url, const std::string& body, const std::string& contentType,
             std::string& reply, int* httpCode) {
  return Exchange(Post(url, body, contentType), reply, httpCode);
}

namespace I2 {

int SendHttpsReq(const std::string& url, std::string& reply, bool) {
  return Exchange(Get(url), reply, nullptr);
}

int GetCurlResponseWithin(const std::string& url, const std::string& requestText,
                          const std::string& contentType, std::string& reply,
                          const std::string& authToken, size_t maxReplyBytes) {
  HttpRequest request = Post(url, requestText, contentType);
  if (!authToken.empty()) request.headers.emplace_back("Authtoken", authToken);
  request.maxReplyBytes = maxReplyBytes;
  return Exchange(std::move(request), reply, nullptr);
}

int HttpGetWithin(const std::string& url, size_t maxReplyBytes, std::string& reply) {
  HttpRequest request = Get(url);
  // Bounds a 2xx body only; an error body is cut to kErrorTextBytes whatever is passed here.
  request.maxReplyBytes = maxReplyBytes;
  return Exchange(std::move(request), reply, nullptr);
}

int HttpsGetRespCheckToSink(const std::string& url,
                            const std::function<bool(const char* data, size_t size)>& sink,
                            std::string& reply, int& httpCode) {
  HttpRequest request = Get(url);
  // An empty function counts as no sink, and the 2xx body then lands in `reply`.
  request.bodySink = sink;
  return Exchange(std::move(request), reply, &httpCode);
}

}  // namespace I2
