#include "bench/support/kept_connection.h"

#include "bench/support/process_cpu.h"
#include "bench/support/thread_times.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

size_t Collect(char* data, size_t size, size_t count, void* reply) {
  static_cast<std::string*>(reply)->append(data, size * count);
  return size * count;
}

// A pipe whose ends close with it.
struct Pipe {
  Pipe() {
    if (pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  bool ok() const { return fds[0] >= 0; }
  int fds[2];
};

// In the child: sends the requests and writes the seconds they took (a
// negative number when one failed) to `out`; never returns.
[[noreturn]] void RoundTripsInChild(const std::vector<I2::Http::HttpRequest>& requests, int out) {
  double seconds = -1;
  {
    KeptConnection connection;
    const auto start = std::chrono::steady_clock::now();
    if (connection.RoundTrips(requests)) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const bool written = write(out, &seconds, sizeof(seconds)) == sizeof(seconds);
  _exit(written ? 0 : 1);  // nothing of the parent's runs at exit
}

// The seconds a forked child took for the requests; negative when it failed.
// `cpuSeconds` is set to the child's whole CPU time, user and system.
double RoundTripsInAChild(const std::vector<I2::Http::HttpRequest>& requests,
                          double& cpuSeconds) {
  Pipe channel;
  if (!channel.ok()) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) RoundTripsInChild(requests, channel.fds[1]);
  double seconds = -1;
  if (read(channel.fds[0], &seconds, sizeof(seconds)) != sizeof(seconds)) seconds = -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return seconds;
}

// Frees a header list at the end of a round trip.
struct HeaderList {
  ~HeaderList() { curl_slist_free_all(list); }
  curl_slist* list = nullptr;
};

}  // namespace

KeptConnection::KeptConnection() : m_curl(curl_easy_init()) {
  if (m_curl == nullptr) abort();
  // Without this libcurl sets and restores the SIGPIPE handler around every
  // transfer (eight system calls a request); its sends ignore SIGPIPE anyway.
  curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_reply);
}

KeptConnection::~KeptConnection() { curl_easy_cleanup(m_curl); }

bool KeptConnection::RoundTrip(const I2::Http::HttpRequest& request) {
  HeaderList headers;
  // libcurl would ask leave to send a body first ("Expect: 100-continue")
  // and wait for the answer: a round trip more than a post needs.
  headers.list = curl_slist_append(headers.list, "Expect:");
  for (const auto& header : request.headers) {
    headers.list = curl_slist_append(headers.list, (header.first + ": " + header.second).c_str());
  }
  m_reply.clear();
  curl_easy_setopt(m_curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers.list);
  if (request.method == "POST") {
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode code = curl_easy_perform(m_curl);
  if (code != CURLE_OK) {
    m_failure = curl_easy_strerror(code);
    return false;
  }
  long status = 0;
  curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status < 300) return true;
  m_failure = "HTTP status " + std::to_string(status);
  return false;
}

bool KeptConnection::RoundTrips(const std::vector<I2::Http::HttpRequest>& requests) {
  for (const I2::Http::HttpRequest& request : requests) {
    if (!RoundTrip(request)) return false;
  }
  return true;
}

void MeasureBareRoundTrips(benchmark::State& state,
                           const std::vector<I2::Http::HttpRequest>& requests, int64_t logs) {
  if (requests.empty()) {
    state.SkipWithError("no requests recorded");
    return;
  }
  // Kept for the thread's life, as the library's transport keeps its
  // handle: no run pays a fresh connection the transport does not.
  thread_local KeptConnection connection;
  const double cpuStart = ProcessCpuSeconds();
  const ThreadTimes timesStart = ThreadTimes::Now();
  for (auto _ : state) {
    if (!connection.RoundTrips(requests)) {
      state.SkipWithError(("round trip failed: " + connection.failure()).c_str());
      return;
    }
  }
  const double active = ThreadTimes::Active(timesStart, ThreadTimes::Now());
  const double cpu = ProcessCpuSeconds() - cpuStart;
  state.SetItemsProcessed(state.iterations() * logs);
  const double items = static_cast<double>(state.iterations() * logs);
  state.counters["cpu_us_per_item"] = cpu * 1e6 / items;
  state.counters["active_us_per_item"] = active * 1e6 / items;
  state.counters["requests_per_job"] = static_cast<double>(requests.size());
}

void MeasureBareRoundTripsFromAProcessOfItsOwn(benchmark::State& state,
                                               const std::vector<I2::Http::HttpRequest>& requests,
                                               int64_t logs) {
  if (requests.empty()) {
    state.SkipWithError("no requests recorded");
    return;
  }
  double cpuSeconds = 0;
  for (auto _ : state) {
    double cpu = 0;
    const double seconds = RoundTripsInAChild(requests, cpu);
    if (seconds < 0) {
      state.SkipWithError("round trip failed");
      return;
    }
    cpuSeconds += cpu;
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * logs);
  state.counters["cpu_us_per_item"] =
      cpuSeconds * 1e6 / static_cast<double>(state.iterations() * logs);
  state.counters["requests_per_job"] = static_cast<double>(requests.size());
}
