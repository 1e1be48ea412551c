// The time from starting a small request to its answer when the connection
// is not ready as Start returns: a server addressed by a host name the
// resolver must look up (each request on a new transport, as after the
// name cache expired), and a TLS server that closes each connection after
// one answer (a handshake for each request). The head and body then leave
// from the caller's later calls; each figure is bound well below the
// kernel's 200 ms ceiling on a held cork, so a cork kept on fails the goal.
//
// The same for what users meet after a quiet spell: the first request, and
// the Solr client's first batch (sent at its bound, then flushed), on a
// connection the server closed after its last answer (as a server closes
// an idle kept connection), each to 127.0.0.1 and to a host name; each
// transport is kept, as the library keeps it. Over TLS only the single
// request above is measured (a handshake for each).
#include <benchmark/benchmark.h>

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/support/bench_report.h"
#include "platform/base/config_loader.h"
#include "platform/net/http/curl_transport.h"
#include "platform/services/solr_engine.h"
#include "support/loopback_http_server.h"
#include "support/loopback_name.h"
#include "support/loopback_tls_server.h"

namespace {

// Bound on the time to the answer: a loopback round trip and a handshake
// take a few milliseconds; a cork held to the kernel's ceiling takes 200.
constexpr double kAnswerBoundMs = 50;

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
  server.WaitWithoutBound();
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

// A server that answers as Solr does and closes each connection after its
// answer, without saying so.
class ClosingSolr {
 public:
  ClosingSolr()
      : m_server([](const LoopbackHttpServer::Request&) {
          return LoopbackHttpServer::Reply{200, "application/xml", kSolrOk, {}};
        }) {
    m_server.KeepConnections(1);
    m_server.WaitWithoutBound();
    m_server.ForgetRequests();
  }
  std::string Url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(m_server.Port()) + path;
  }

 private:
  static constexpr const char* kSolrOk =
      "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0"
      "</int><int name=\"QTime\">1</int></lst></response>";
  LoopbackHttpServer m_server;
};

// Each request on the transport kept for the run: its connection was closed
// by the server after the answer before.
void FirstRequestAfterAnIdleClose(benchmark::State& state, const std::string& host) {
  ClosingSolr server;
  const I2::Http::HttpRequest request = SmallPost(server.Url(host, "/solr/c/update"));
  I2::Http::CurlHttpTransport curl;
  MeasureAnswers(state, request, [&]() -> I2::Http::CurlHttpTransport& { return curl; });
}
void BM_FirstRequestAfterAnIdleClose(benchmark::State& state) {
  FirstRequestAfterAnIdleClose(state, "127.0.0.1");
}
void BM_FirstRequestAfterAnIdleCloseToAHostName(benchmark::State& state) {
  FirstRequestAfterAnIdleClose(state, LoopbackName());
}
BENCHMARK(BM_FirstRequestAfterAnIdleClose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstRequestAfterAnIdleCloseToAHostName)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr int kDocsPerBatch = 20;

// One batch of the Solr client sent at its bound (started, not awaited),
// then flushed: the time from its first document to the flush's return.
// False when a document or the flush failed.
bool FirstBatch(SolrEngine& engine, std::chrono::duration<double, std::milli>& total) {
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < kDocsPerBatch; ++i) {
    const std::string id = "doc-" + std::to_string(i);
    SolrXmlDocument* doc = engine.CreateDocument(id.c_str(), SolrEngine::DOC_BY_ID, false);
    if (doc == nullptr) return false;
    doc->AddTextField("subject", "Quarterly budget review");
    if (!engine.SubmitDocument(doc, false, true)) return false;
  }
  const bool flushed = engine.SubmitDocument(nullptr, true, true);
  total += std::chrono::steady_clock::now() - begin;
  return flushed;
}

void MeasureFirstBatches(benchmark::State& state, const std::string& collectionUrl) {
  I2::Utils::ConfigStore& config = I2::Utils::ConfigStore::Instance();
  config.Set(SolrEngine::kMaxPendingDocsKey, std::to_string(kDocsPerBatch));
  std::chrono::duration<double, std::milli> total{0};
  {
    I2::Http::CurlHttpTransport curl;
    I2::Http::ScopedHttpTransport use(curl);
    SolrEngine engine(1);
    if (engine.InitForUrl(collectionUrl, 50, false, nullptr, 1, false) != 0) {
      state.SkipWithError("cannot set up the client");
    } else {
      engine.SetUrlExtension("update");
      for (auto _ : state) {
        if (!FirstBatch(engine, total)) {
          state.SkipWithError("a batch failed");
          break;
        }
      }
    }
  }
  config.Clear(SolrEngine::kMaxPendingDocsKey);
  state.counters["batch_ms"] = total.count() / static_cast<double>(state.iterations());
}

void BM_FirstBatchAfterAnIdleClose(benchmark::State& state) {
  ClosingSolr server;
  MeasureFirstBatches(state, server.Url("127.0.0.1", "/solr/c"));
}
void BM_FirstBatchAfterAnIdleCloseToAHostName(benchmark::State& state) {
  ClosingSolr server;
  MeasureFirstBatches(state, server.Url(LoopbackName(), "/solr/c"));
}
BENCHMARK(BM_FirstBatchAfterAnIdleClose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstBatchAfterAnIdleCloseToAHostName)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv, {}, {},
      {{"started request to a host name, ms to the answer", "BM_StartedRequestToAHostName",
        "answer_ms", kAnswerBoundMs},
       {"started request over TLS, ms to the answer", "BM_StartedRequestOverTls", "answer_ms",
        kAnswerBoundMs},
       {"first request after an idle close, ms to the answer",
        "BM_FirstRequestAfterAnIdleClose", "answer_ms", kAnswerBoundMs},
       {"first request after an idle close to a host name, ms",
        "BM_FirstRequestAfterAnIdleCloseToAHostName", "answer_ms", kAnswerBoundMs},
       {"first batch after an idle close, ms to the flush", "BM_FirstBatchAfterAnIdleClose",
        "batch_ms", kAnswerBoundMs},
       {"first batch after an idle close to a host name, ms",
        "BM_FirstBatchAfterAnIdleCloseToAHostName", "batch_ms", kAnswerBoundMs}});
}
