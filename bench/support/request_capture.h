// The request a piece of client code sends, caught instead of sent: the
// baseline of a client benchmark posts the very same bytes itself.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

#include "bench/support/kept_connection.h"
#include "platform/net/http/http_transport.h"

// Runs `send` with a transport that keeps the last request and answers it
// with HTTP 200 and `answer`; returns that request.
inline I2::Http::HttpRequest CaptureRequest(const std::function<void()>& send,
                                            const std::string& answer) {
  class Capture : public I2::Http::HttpTransport {
   public:
    explicit Capture(const std::string& answer) : m_answer(answer) {}
    I2::Http::HttpResponse Send(const I2::Http::HttpRequest& request) override {
      captured = request;
      I2::Http::HttpResponse response;
      response.status = 200;
      response.body = m_answer;
      return response;
    }
    I2::Http::HttpRequest captured;

   private:
    const std::string& m_answer;
  };
  Capture capture(answer);
  I2::Http::ScopedHttpTransport use(capture);
  send();
  return capture.captured;
}

// The baseline loop: posts the request's body to its URL as plain HTTP over
// one kept connection, `items` items a post.
inline void PostPlainly(benchmark::State& state, const I2::Http::HttpRequest& request,
                        int64_t items) {
  KeptConnection connection;
  for (auto _ : state) {
    if (!connection.RoundTrip(request)) {
      state.SkipWithError("post failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * items);
}
