// The baseline HTTP client of the benchmarks: one libcurl handle kept for
// every request, so the connection to the server is opened once and reused.
// It does only what a bare round trip needs; nothing of the library's own
// transport is in it.
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/net/http/http_transport.h"

class KeptConnection {
 public:
  KeptConnection();
  ~KeptConnection();
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  // Sends the request's method, URL, headers and body; true on a 2xx answer.
  bool RoundTrip(const I2::Http::HttpRequest& request);

 private:
  CURL* m_curl;
  std::string m_reply;
};
