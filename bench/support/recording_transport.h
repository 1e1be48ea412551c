// Passes every HTTP request on to the transport in use before it, keeping a
// copy: what a piece of client code sent, for a baseline to send again.
#pragma once

#include <mutex>
#include <vector>

#include "platform/net/http/http_transport.h"

class RecordingTransport : public I2::Http::HttpTransport {
 public:
  RecordingTransport() : m_next(I2::Http::CurrentHttpTransport()) {}

  I2::Http::HttpResponse Send(const I2::Http::HttpRequest& request) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(request);
      // The caller's waiting work belongs to this sending, not to a replay.
      m_requests.back().whileAwaiting = nullptr;
    }
    return m_next.Send(request);
  }
  std::vector<I2::Http::HttpRequest> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  I2::Http::HttpTransport& m_next;
  std::mutex m_mutex;
  std::vector<I2::Http::HttpRequest> m_requests;
};
