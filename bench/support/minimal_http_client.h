// The least an HTTP/1.1 client can do to post a body and read the answer:
// one kept TCP connection, the request's head and body handed to the
// kernel in one writev, the answer's head read up to its Content-Length and
// its body read through. No time-outs, no retries, no checks beyond the
// status: the baseline a client's own cost is set against. Only plain
// http://host:port/path URLs with a numeric IPv4 host are taken.
#pragma once

#include <string>
#include <vector>

#include "platform/net/http/http_transport.h"

class MinimalHttpClient {
 public:
  MinimalHttpClient() = default;
  ~MinimalHttpClient();
  MinimalHttpClient(const MinimalHttpClient&) = delete;
  MinimalHttpClient& operator=(const MinimalHttpClient&) = delete;

  // Sends the request and reads the whole answer; true on a 2xx status. The
  // connection is made on first use and kept; after a failure it is closed,
  // and the next request makes a fresh one.
  bool RoundTrip(const I2::Http::HttpRequest& request);

 private:
  bool Connect(const std::string& url, std::string& target);
  bool ReadAnswer();
  void Close();

  int m_fd = -1;
  std::string m_head;    // the request's head, made anew for each request
  std::string m_answer;  // what has been read of the answer
};
