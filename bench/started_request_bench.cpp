// The time from starting a small request to its answer when the connection
// is not ready as Start returns: a server addressed by a host name the
// resolver must look up (each request on a new transport, as after the
// name cache expired), and a TLS server that closes each connection after
// one answer (a handshake for each request). The head and body then leave
// from the caller's later calls; each figure is bound well below the
// kernel's 200 ms ceiling on a held cork, so a cork kept on fails the goal.
#include <benchmark/benchmark.h>

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/support/bench_report.h"
#include "platform/net/http/curl_transport.h"
#include "support/loopback_http_server.h"
#include "support/loopback_tls_server.h"

namespace {

// Bound on the time to the answer: a loopback round trip and a handshake
// take a few milliseconds; a cork held to the kernel's ceiling takes 200.
constexpr double kAnswerBoundMs = 50;

// A name of this machine its resolver gives as 127.0.0.1 (libcurl answers
// "localhost" itself, without the resolver); "localhost" when none is.
std::string LoopbackName() {
  char name[256] = {0};
  if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return "localhost";
  const bool loopback =
      ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) == 0x7f000001;
  freeaddrinfo(found);
  return loopback ? name : "localhost";
}

I2::Http::HttpRequest SmallPost(const std::string& url) {
  I2::Http::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = "<add><doc><field name=\"id\">1</field></doc></add>";
  request.verifyPeer = false;  // the TLS server's certificate is its own
  request.idempotent = true;   // as the Solr client's posts are: the TLS server drops each
                               // connection after one answer
  return request;
}

// Starts `request` on the transport `next` gives for each iteration, and
// reports the mean time to its answer.
template <typename NextTransport>
void MeasureAnswers(benchmark::State& state, const I2::Http::HttpRequest& request,
                    NextTransport next) {
  std::chrono::duration<double, std::milli> total{0};
  for (auto _ : state) {
    I2::Http::CurlHttpTransport& curl = next();
    const auto begin = std::chrono::steady_clock::now();
    std::unique_ptr<I2::Http::StartedRequest> started = curl.Start(request);
    started->Advance();
    const I2::Http::HttpResponse answer = started->Await();
    total += std::chrono::steady_clock::now() - begin;
    if (!answer.Succeeded()) {
      state.SkipWithError(("no answer: " + answer.error).c_str());
      break;
    }
  }
  state.counters["answer_ms"] = total.count() / static_cast<double>(state.iterations());
}

void BM_StartedRequestToAHostName(benchmark::State& state) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "application/xml", "<response/>", {}};
  });
  server.ForgetRequests();
  const I2::Http::HttpRequest request = SmallPost(
      "http://" + LoopbackName() + ":" + std::to_string(server.Port()) + "/solr/c/update");
  std::unique_ptr<I2::Http::CurlHttpTransport> curl;
  MeasureAnswers(state, request, [&]() -> I2::Http::CurlHttpTransport& {
    curl = std::make_unique<I2::Http::CurlHttpTransport>();  // the name resolved again
    return *curl;
  });
}
BENCHMARK(BM_StartedRequestToAHostName)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartedRequestOverTls(benchmark::State& state) {
  LoopbackTlsServer server;
  const I2::Http::HttpRequest request = SmallPost(server.Url("/solr/c/update"));
  I2::Http::CurlHttpTransport curl;
  MeasureAnswers(state, request, [&]() -> I2::Http::CurlHttpTransport& { return curl; });
}
BENCHMARK(BM_StartedRequestOverTls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv, {}, {},
      {{"started request to a host name, ms to the answer", "BM_StartedRequestToAHostName",
        "answer_ms", kAnswerBoundMs},
       {"started request over TLS, ms to the answer", "BM_StartedRequestOverTls", "answer_ms",
        kAnswerBoundMs}});
}
