/*
 * Stands in for the network in tests: Send stores a copy of the request, then picks the answer
 * from the queue for its URL, else from the default or the transport that was current before.
 * Reply and Fail fill those queues, while Count, Urls and Last read the record. One mutex guards
 * the script, the default, the flag and the record, so threads under test may send while the test
 * reads.
 */
#include "support/http_recorder.h"

using I2::Http::HttpRequest;
using I2::Http::HttpResponse;

namespace {

HttpResponse NoAnswer(int curlCode, const std::string& text) {
  HttpResponse response;
  response.curlCode = curlCode;
  response.error = text;
  return response;
}

// A 2xx body past what the request may read fails as the transport fails
// it: the code under test meets the bound it set.
HttpResponse WithinBound(const HttpRequest& request, HttpResponse response) {
  // A request with a body sink, a bound of 0 or a reply that did not succeed passes through
  // unchanged. The bound itself is still allowed: with maxReplyBytes 10 a 10-byte body passes and
  // an 11-byte one becomes a failure with no body.
  if (request.bodySink || request.maxReplyBytes == 0 || !response.Succeeded() ||
      response.body.size() <= request.maxReplyBytes) {
    return response;
  }
  HttpResponse failure;
  failure.curlCode = I2::Http::kTooLargeCode;
  failure.error = "the reply is larger than " + std::to_string(request.maxReplyBytes) + " bytes";
  return failure;
}

}  // namespace

HttpRecorder::HttpRecorder()
    : m_default(NoAnswer(7, "no scripted reply")),
      m_next(I2::Http::CurrentHttpTransport()),
      m_installer(*this) {}

HttpRecorder::~HttpRecorder() = default;

void HttpRecorder::Reply(const std::string& url, long status, const std::string& body) {
  HttpResponse response;
  response.status = status;
  response.body = body;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script[url].push_back(response);
}

void HttpRecorder::Fail(const std::string& url, int curlCode) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script[url].push_back(NoAnswer(curlCode, "scripted failure"));
}

void HttpRecorder::SetDefault(const HttpResponse& response) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_default = response;
}

void HttpRecorder::PassOn() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_passOn = true;
}

std::vector<HttpRequest> HttpRecorder::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::vector<std::string> HttpRecorder::Urls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> urls;
  for (const HttpRequest& r : m_requests) urls.push_back(r.url);
  return urls;
}

size_t HttpRecorder::Count(const std::string& url) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t count = 0;
  for (const HttpRequest& r : m_requests) count += r.url == url ? 1 : 0;
  return count;
}

HttpRequest HttpRecorder::Last() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests.empty() ? HttpRequest() : m_requests.back();
}

// The default answer and the PassOn setting survive; only the record and the scripted replies go.
void HttpRecorder::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.clear();
  m_script.clear();
}

HttpResponse HttpRecorder::Send(const HttpRequest& request) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
    // The caller's waiting work belongs to this sending, not to the record.
    m_requests.back().whileAwaiting = nullptr;
    auto it = m_script.find(request.url);
    if (it != m_script.end()) {
      std::vector<HttpResponse>& replies = it->second;
      HttpResponse response = replies.front();
      // The last reply is kept, so a queue in the script is never empty and front() stays valid.
      if (replies.size() > 1) replies.erase(replies.begin());
      return WithinBound(request, std::move(response));
    }
    if (!m_passOn) return WithinBound(request, m_default);
  }
  // Sent without the lock: requests of other threads go on meanwhile.
  return m_next.Send(request);
}
