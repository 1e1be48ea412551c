// An in-process HTTP transport for tests: answers from a script keyed by
// URL and records every request. While it exists it serves all HTTP
// traffic of the process (it installs itself on construction).
//
//   HttpRecorder http;
//   http.Reply("http://solr/select?q=x", 200, "<response/>");
//   ... code under test ...
//   EXPECT_EQ(1u, http.Count("http://solr/select?q=x"));
//
// A URL without a scripted reply gets the default answer: no answer at all
// (a connection failure) unless SetDefault says otherwise, or, after
// PassOn, the answer of the transport that was in use before the recorder
// (the real one, unless another was installed): the recorder then only
// watches the traffic.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/http/http_transport.h"

class HttpRecorder : public I2::Http::HttpTransport {
 public:
  HttpRecorder();
  ~HttpRecorder() override;

  // Answers `url` with the status and body. Replies queued for one URL are
  // used in order; the last one then answers every further request.
  void Reply(const std::string& url, long status, const std::string& body);
  // Makes requests to `url` fail without an answer (libcurl code, default
  // "could not connect").
  void Fail(const std::string& url, int curlCode = 7);
  // The answer to URLs without a script.
  void SetDefault(const I2::Http::HttpResponse& response);
  // URLs without a script go on to the transport in use before.
  void PassOn();

  std::vector<I2::Http::HttpRequest> Requests() const;
  std::vector<std::string> Urls() const;
  size_t Count(const std::string& url) const;
  // The last request; a default request when there was none.
  I2::Http::HttpRequest Last() const;
  void Clear();

  I2::Http::HttpResponse Send(const I2::Http::HttpRequest& request) override;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<I2::Http::HttpResponse>> m_script;
  I2::Http::HttpResponse m_default;
  bool m_passOn = false;
  std::vector<I2::Http::HttpRequest> m_requests;
  I2::Http::HttpTransport& m_next;  // taken before the recorder installs itself
  I2::Http::ScopedHttpTransport m_installer;
};
