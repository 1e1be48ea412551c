// The baseline HTTP client of the benchmarks: one libcurl handle kept for
// every request, so the connection to the server is opened once and reused.
// It does only what a bare round trip needs; nothing of the library's own
// transport is in it (no time-outs, stop flag, reply limit or send guard),
// and no signal handling around each transfer either.
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/http/http_transport.h"

class KeptConnection {
 public:
  KeptConnection();
  ~KeptConnection();
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  // Sends the request's method, URL, headers and body; true on a 2xx answer.
  bool RoundTrip(const I2::Http::HttpRequest& request);
  // Sends each request in order; false at the first that fails.
  bool RoundTrips(const std::vector<I2::Http::HttpRequest>& requests);
  // Why the last round trip that failed did: libcurl's error or the
  // answer's status.
  const std::string& failure() const { return m_failure; }

 private:
  CURL* m_curl;
  std::string m_reply;
  std::string m_failure;
};

// The bare baseline of a playback: every iteration of `state` sends
// `requests` in order over one kept connection, the same for every run on
// the calling thread, and counts `logs` logs; the counters are this
// process's CPU time per item (a server in the process included) and the
// time per item the thread did not wait for a core. An
// empty list (nothing was recorded) or a failed round trip skips with an
// error.
void MeasureBareRoundTrips(benchmark::State& state,
                           const std::vector<I2::Http::HttpRequest>& requests, int64_t logs);

// The same baseline for a program measured as a process of its own: each
// iteration sends `requests` from a child process forked for it, over one
// kept connection, so its round trips cross between processes as the
// program's do (a client inside the server's own process switches no
// address space when the two hand over, and is faster than any client
// process could be). The iteration's time is the child's own time of the
// round trips (manual time: the benchmark must UseManualTime); starting and
// ending the child are not in it. The counter "cpu_us_per_item" is the
// child's whole CPU time (its start and end included, as a program's are)
// per item.
void MeasureBareRoundTripsFromAProcessOfItsOwn(benchmark::State& state,
                                               const std::vector<I2::Http::HttpRequest>& requests,
                                               int64_t logs);
