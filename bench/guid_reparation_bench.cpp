// The GUID repair of an import job at 1,000, 10,000 and 100,000 entries of
// kinds 2, 4, 32, 8 and 16: the filing while the job plays, and the run at
// its commit through the Solr client and HttpGet against a local responder
// that answers as Solr does (no folders in the index, one message per
// child query). Each size runs with 100 entries per mailbox and with all in
// one mailbox. Time per entry, requests per second beside plain HTTP round
// trips to the same responder, peak memory per entry and the largest batch
// the client sent (its pending documents) are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/kept_connection.h"
#include "bench/support/process_memory.h"
#include "exchange/repair/idx_exchange_guid_cache.h"
#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_http_service.h"
#include "support/loopback_http_server.h"

namespace {

const char kOk[] =
    "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
    "</lst></response>";
const char kNoFolders[] =
    "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
    "</lst><result name=\"response\" numFound=\"0\" start=\"0\"></result></response>";
const char kOneMessage[] =
    "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
    "</lst><result name=\"response\" numFound=\"1\" start=\"0\"><doc><str name=\"contentid\">"
    "msg-1</str></doc></result></response>";

LoopbackHttpServer& Responder() {
  static LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
    if (r.method != "GET") return LoopbackHttpServer::Reply{200, "application/xml", kOk, {}};
    // Folder selects ask for the lnks field too; child queries only for ids.
    const bool folders = r.target.find("fl=contentid,") != std::string::npos;
    return LoopbackHttpServer::Reply{200, "application/xml", folders ? kNoFolders : kOneMessage, {}};
  });
  static const bool kept = (server.KeepConnections(), true);
  (void)kept;
  return server;
}

// The wire path, noting the largest batch the client sends.
class BatchWatch : public I2::Solr::HttpService {
 public:
  bool Update(const I2::Solr::Target& target,
              const std::vector<const I2::Solr::DocumentRecord*>& docs) override {
    largest = std::max(largest, docs.size());
    return HttpService::Update(target, docs);
  }
  size_t largest = 0;
};

const IdxMetadata::ExchMigrated kKinds[] = {
    IdxMetadata::ParentGUIDCorrection, IdxMetadata::ObjectGUIDCorrection,
    IdxMetadata::ParentGUID_ObjectGUIDCorrection, IdxMetadata::KwOwnerDispCorrection,
    IdxMetadata::PstFakeFolderInjection};

// Files `entries` entries of one job, `perMailbox` to a mailbox, each
// mailbox with its root folder first.
void FileJob(uint64_t job, int64_t entries, int64_t perMailbox) {
  I2::IdxGUIDReparationWrapper* wrapper = I2::IdxGUIDReparationWrapper::Instance();
  for (int64_t i = 0; i < entries; ++i) {
    const std::string mailbox = "MBX-" + std::to_string(i / perMailbox);
    if (i % perMailbox == 0) {
      I2::DocumentInfo root(mailbox, "\\" + mailbox + "\\ROOT", "ROOT-" + mailbox, "TOP",
                            IdxMetadata::MigratedWithEntryIdBasedObjectGUID);
      wrapper->addToCache(job, root);
    }
    const std::string n = std::to_string(i);
    I2::DocumentInfo doc(mailbox, "\\" + mailbox + "\\ROOT\\F" + n, "OBJ-" + n, "OLD-PARENT",
                         kKinds[i % 5]);
    doc.mbxObject.jobId = job;
    doc.mbxObject.ownerDisplayName = "Ann (ann@example.com)";
    wrapper->addToCache(job, doc);
  }
}

std::atomic<uint64_t> g_nextJob(7000000);

void BM_Filing(benchmark::State& state) {
  const int64_t entries = state.range(0);
  for (auto _ : state) {
    const uint64_t job = ++g_nextJob;
    FileJob(job, entries, state.range(1));
    state.PauseTiming();
    I2::SolrInfo none(nullptr, I2::SOLR_STANDALONE, "");
    I2::IdxGUIDReparationWrapper::Instance()->reparation(job, none);  // drops the state
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * entries);
}

void BM_Reparation(benchmark::State& state) {
  const int64_t entries = state.range(0);
  LoopbackHttpServer& server = Responder();
  BatchWatch wire;
  I2::Solr::ScopedService use(wire);
  SolrEngine engine(1);
  if (engine.Init("127.0.0.1", static_cast<unsigned>(server.Port()), 50, false, nullptr, 0,
                  false) != 0) {
    state.SkipWithError("cannot set up the client");
    return;
  }
  size_t requests = 0;
  long peakKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    I2::IdxExchangeGUIDCache::destory();
    const uint64_t job = ++g_nextJob;
    FileJob(job, entries, state.range(1));
    const size_t before = server.Requests().size();
    ResetPeak();
    const long baseKb = StatusKb("VmRSS");
    state.ResumeTiming();
    I2::SolrInfo solr(&engine, I2::SOLR_STANDALONE, "");
    if (I2::IdxGUIDReparationWrapper::Instance()->reparation(job, solr).IsError()) {
      state.SkipWithError("reparation failed");
      return;
    }
    state.PauseTiming();
    peakKb = std::max(peakKb, StatusKb("VmHWM") - baseKb);
    requests += server.Requests().size() - before;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
  state.counters["peak_bytes_per_entry"] = static_cast<double>(peakKb) * 1024 / entries;
  state.counters["largest_batch"] = static_cast<double>(wire.largest);
}

void BM_PlainHttpRoundTrips(benchmark::State& state) {
  I2::Http::HttpRequest request;
  request.url = Responder().Url("/solr/usermbx0/select?q=contentid:x&fl=contentid&wt=xml");
  KeptConnection connection;
  for (auto _ : state) {
    if (!connection.RoundTrip(request)) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t entries : {1000, 10000, 100000}) {
    b->Args({entries, 100});
    b->Args({entries, entries});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

BENCHMARK(BM_Filing)->Apply(Sizes);
BENCHMARK(BM_Reparation)->Apply(Sizes);
BENCHMARK(BM_PlainHttpRoundTrips)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"requests/s: repair run (last size run) vs plain round trips", "BM_Reparation",
        "BM_PlainHttpRoundTrips", "requests_per_second", true}});
}
