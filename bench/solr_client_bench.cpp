// Solr documents per second through the Solr client to a local responder,
// beside plain HTTP posts of the very bytes the client sends over one kept
// connection, in one run. The ratio of the two rates is what the client's
// own work (documents, encoding, answer checks) and its transport cost over
// the least any client could do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/bench_report.h"
#include "bench/support/request_capture.h"
#include "platform/net/http/http_transport.h"
#include "platform/services/solr_engine.h"
#include "support/loopback_http_server.h"

namespace {

constexpr int kDocsPerFlush = 100;
const char kExtension[] = "solr/usermbx0/update";
const char kOk[] =
    "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
    "<int name=\"QTime\">1</int></lst></response>";

LoopbackHttpServer& Responder() {
  static LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply{200, "application/xml", kOk, {}};
  });
  static const bool kept = (server.KeepConnections(), true);
  (void)kept;
  return server;
}

// A mail item's worth of fields.
void FillDocument(SolrXmlDocument* doc, int i) {
  const std::string n = std::to_string(i);
  doc->AddIntegerField("cistate", 1);
  doc->AddIntegerField("datatype", 2);
  doc->AddTextField("subject", ("Quarterly budget review " + n + " & follow-up <draft>").c_str());
  doc->AddTextField("from", "Ann Example <ann@example.com>");
  doc->AddTextField("to", "bob@example.com");
  doc->AddTextField("to", "carol@example.com");
  doc->AddTextField("folder", "\\Top of Information Store\\Inbox\\Projects");
  doc->AddTextField("lnks", "0A1B2C3D4E5F60718293A4B5C6D7E8F9\\1F2E3D4C5B6A79881726354453627180");
  doc->AddDateTimeField("bktm", 1700000000 + i);
  doc->AddDateTimeField("mtm", 1690000000 + i);
  doc->AddUInt64Field("szkb", 48ull + i, SKIP_NEVER);
  doc->AddUInt64Field("jid", 4711, SKIP_NEVER);
}

void SendBatch(SolrEngine& engine, int batch) {
  for (int i = 0; i < kDocsPerFlush; ++i) {
    const std::string id = "doc-" + std::to_string(batch) + "-" + std::to_string(i);
    SolrXmlDocument* doc = engine.CreateDocument(id.c_str(), SolrEngine::DOC_BY_ID, false);
    FillDocument(doc, i);
    engine.SubmitDocument(doc, false, true);
  }
}

bool InitEngine(SolrEngine& engine) {
  if (engine.Init("127.0.0.1", static_cast<unsigned>(Responder().Port()), 50, false, nullptr, 0,
                  false) != 0) {
    return false;
  }
  engine.SetUrlExtension(kExtension);
  return true;
}

// The one request a batch makes, caught without sending it.
const I2::Http::HttpRequest& BatchRequest() {
  static const I2::Http::HttpRequest request = CaptureRequest(
      [] {
        SolrEngine engine(1);
        InitEngine(engine);
        SendBatch(engine, 0);
        engine.SubmitDocument(nullptr, true, true);
      },
      kOk);
  return request;
}

void BM_SolrClientDocuments(benchmark::State& state) {
  SolrEngine engine(1);
  if (!InitEngine(engine)) {
    state.SkipWithError("cannot set up the client");
    return;
  }
  int batch = 0;
  for (auto _ : state) {
    SendBatch(engine, ++batch);
    if (!engine.SubmitDocument(nullptr, true, true)) {
      state.SkipWithError("flush failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocsPerFlush);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(BatchRequest().body.size()));
}
BENCHMARK(BM_SolrClientDocuments)->UseRealTime();

void BM_PlainHttpPostOfTheSameBytes(benchmark::State& state) {
  const I2::Http::HttpRequest& request = BatchRequest();
  PostPlainly(state, request, kDocsPerFlush);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.body.size()));
}
BENCHMARK(BM_PlainHttpPostOfTheSameBytes)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"Solr documents/s: client vs plain posts", "BM_SolrClientDocuments",
        "BM_PlainHttpPostOfTheSameBytes", "items_per_second", true}});
}
