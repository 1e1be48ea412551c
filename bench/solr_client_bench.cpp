// Solr documents per second through the Solr client to a local responder,
// beside posts of the very bytes the client sends over one kept connection,
// in one run: plainly with libcurl, and by a minimal socket client (head
// and body in one writev), the least any client could do. The ratio to the
// minimal client is what the client's own work (documents, encoding,
// answer checks) and its transport cost.
//
// A second client figure takes the documents as a playback does: no flush
// of its own, each batch sent when it reaches the bound (set to the same
// 100 documents), posted while the next is written. An explicit flush
// sends and waits, so nothing overlaps it: there the client's own work adds
// to each post, as any writer's would (the third figure shows how little
// more it adds than the least of writers).
//
// The goals are on what the load does not move. Rates and CPU times on a
// shared machine swing several times over with what runs beside (the
// minimal client's own from 0.8 to 5 M documents/s), so those lines are
// figures only. The goals:
//   - counted (the program's second run, under callgrind, which CI runs
//     too): the instructions per document of the client at its bound,
//     with libcurl's posts of the same bytes taken off, beside a minimal
//     writer of the same field calls posting in one write, and beside
//     the client flushing each batch (a hand-over that watched for the
//     other side would spin, and count); the responder's thread is left
//     out of all; the client beside the minimal writer then libcurl, and
//     beside the minimal client, are figures;
//   - counted in the same run, the allocations and locks per document of
//     the thread that writes the documents, by the program's hooks;
//   - the fastest batch of the client flushing each batch beside the
//     fastest of the minimal writer posting plainly: a batch the
//     scheduler did not hold up takes near the same on a quiet machine
//     and a busy one, so a wait of the client's own (which costs no
//     instructions) shows in it whole.
//
// The two client figures come again with one busy thread per core beside
// them, as on an index server running many pools (a figure: beside busy
// cores the ratio swings from 0.5 to 2.3 between runs).
//
// A third figure sets the client beside the least a client of the same
// calls could do: a minimal writer that takes the same field writes (a
// virtual call each, C texts whose length and bytes must be checked),
// writes them straight into one body, and posts it plainly.
//
// Last, the peak memory of one client sending 100,000 documents beside
// 10,000, in batches of 100, each flushed: the figure covers the client
// and the responder, which keeps no request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/busy_cores.h"
#include "bench/support/call_counts.h"
#include "bench/support/counted_instructions.h"
#include "bench/support/heap_count.h"
#include "bench/support/kept_connection.h"
#include "bench/support/minimal_http_client.h"
#include "bench/support/peak_memory.h"
#include "platform/base/config_loader.h"
#include "bench/support/request_capture.h"
#include "platform/net/http/http_transport.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_xml.h"
#include "support/loopback_http_server.h"

namespace {

constexpr int kDocsPerFlush = 100;
constexpr int kDocs = 100000;
constexpr int kFewDocs = 10000;
// Batches of each side in a counted stretch, after one batch of warm-up,
// and stretches counted; the least of them counts. Now and then a post
// takes one more pass of reading the answer (it came in two pieces):
// some 340 instructions, next to nothing for the client but a seventh of
// the minimal client's 2,500 per post.
constexpr int kCountedBatches = 20;
constexpr int kCountedStretches = 3;
// The most instructions per document the client at its bound may take,
// libcurl's posts of the same bytes taken off (the transport's copies of
// the body, which the copy routine the C library picks for the CPU moves
// by some 600 a document, on the client and on those posts alike), beside
// the minimal writer of the same field calls posting in one write: 6.49k
// and 4.26k (1.524-1.528; 1.445 while the minimal writer wrote its dates
// with the client's own date code), a copy's bytes weighed about once a byte
// (support/counted_instructions.h); and beside the client itself flushing
// each batch (1.006). The least of the counts repeats to within a few in
// ten thousand from run to run, quiet and beside eight busy processes; the
// goals sit 2.4 and 2.5 percent above, so a copy of each rendered document
// into a kept buffer, a copy of each request's body in the transport's
// write callback, a loop of half a microsecond or an allocation per field
// fails the first, and a hand-over that spins the second. A lock per
// document fails the locks' bound below. Now and then a whole run finds
// libcurl's posts at twice their usual count (1.68k a document against
// 0.83k, 2 runs of 12): the first line then reads 1.32-1.33, lower, never
// higher, so no clean run fails it, though a slip of up to a sixth may
// pass in such a run.
constexpr double kOwnWorkInstructionsGoal = 1.56;
constexpr double kFlushingInstructionsGoal = 1.03;
// The most system calls per document the client at its bound may make
// beside the minimal writer's batches posted by libcurl, both counted
// under callgrind (the waits, the wakes and the clock left out,
// support/counted_instructions.cpp): 0.1425-0.1455 and 0.1105-0.1155
// (1.250-1.312 over runs quiet, beside a busy loop per core and with one
// CPU shared; the batch's hand-over to the transport's thread takes some,
// and how many pieces libcurl sends the minimal writer's bodies in moves
// the second by 4%, the least of seven counts as much as of three). The
// goal sits 5% above the highest, beyond that spread: a system call more
// per request reads 1.35-1.40, and fails it when it meets a low reading of
// the plain side; a file call more fails the file calls' line below at
// once, a wait more the waits' line.
constexpr double kSystemCallsGoal = 1.38;
// The most time the fastest batch flushed may take beside the fastest
// batch of the minimal writer posting plainly: 1.17-1.52 measured quiet
// and beside eight busy processes (the two 60-100 microseconds); a wait of
// 200 microseconds per batch triples it.
constexpr double kFastestBatchGoal = 2.2;
// The client's allocations and locks per document on the thread that
// writes the documents (sending included): a batch's buffers are kept, so
// a document costs a fifth of an allocation and no lock; one more of
// either per document fails.
constexpr double kAllocationsPerDocument = 0.75;
constexpr double kLocksPerDocument = 0.5;
// The requests and the waits of the program's own threads for sockets or
// time (a timed wait nobody ends included) over the requests: 1 when every
// wait of a request is libcurl's, the count itself, so a single wait of
// ours fails; a wait of ours per request reads 2. The same for the file
// calls of the program's threads beside the requests: the client touches
// no file in any run, so a single file call fails.
constexpr double kOwnWaitsGoal = 1;
constexpr double kFileCallsGoal = 1;
const char kExtension[] = "solr/usermbx0/update";
const char kOk[] =
    "<?xml version=\"1.0\"?><response><lst name=\"responseHeader\"><int name=\"status\">0</int>"
    "<int name=\"QTime\">1</int></lst></response>";

LoopbackHttpServer& Responder() {
  static LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    LeaveThreadUncounted();
    return LoopbackHttpServer::Reply{200, "application/xml", kOk, {}};
  });
  // Requests are answered, not kept: a long run's memory stays flat.
  // Its threads' waits for their sockets, and its buffers, are not the
  // client's.
  static const bool kept =
      (server.KeepConnections(), server.WaitWithoutBound(), server.ForgetRequests(),
       server.CallOnWaking([] {
         LeaveThreadUncounted();
         LeaveThreadOutOfWaitCounts();
         LeaveThreadOutOfHeapCount();
       }),
       true);
  (void)kept;
  return server;
}

// The texts that differ from document to document, made once: making them
// is the caller's work, not the client's, and the baseline posts the same
// bytes every time.
struct Inputs {
  Inputs() {
    for (int i = 0; i < kDocsPerFlush; ++i) {
      ids.push_back("doc-" + std::to_string(i));
      subjects.push_back("Quarterly budget review " + std::to_string(i) + " & follow-up <draft>");
    }
  }
  std::vector<std::string> ids;
  std::vector<std::string> subjects;
};

const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

// A mail item's worth of fields, written through the interface as a field
// writer of the library does: the compiler may not see which writer it is,
// or it would fold the names' lengths and checks into the minimal writer.
void FillDocument(KwDocumentInterface* doc, int i) {
  benchmark::DoNotOptimize(doc);
  doc->AddIntegerField("cistate", 1);
  doc->AddIntegerField("datatype", 2);
  doc->AddTextField("subject", TheInputs().subjects[i].c_str());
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

void SendBatch(SolrEngine& engine) {
  for (int i = 0; i < kDocsPerFlush; ++i) {
    SolrXmlDocument* doc =
        engine.CreateDocument(TheInputs().ids[i].c_str(), SolrEngine::DOC_BY_ID, false);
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
        SendBatch(engine);
        engine.SubmitDocument(nullptr, true, true);
      },
      kOk);
  return request;
}

// The least wall time one batch took over a run: a batch the scheduler
// did not hold up, on a busy machine as on a quiet one, so a wait of the
// client's own (which costs no instructions) shows in it whole while the
// load moves it little.
class FastestBatch {
 public:
  class Timing {
   public:
    explicit Timing(FastestBatch& fastest)
        : m_fastest(fastest), m_start(std::chrono::steady_clock::now()) {}
    ~Timing() {
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - m_start;
      m_fastest.m_seconds = std::min(m_fastest.m_seconds, took.count());
    }
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;

   private:
    FastestBatch& m_fastest;
    std::chrono::steady_clock::time_point m_start;
  };

  void Report(benchmark::State& state) const {
    if (state.iterations() > 0) state.counters["fastest_batch_us"] = m_seconds * 1e6;
  }

 private:
  double m_seconds = 1e9;
};

void FlushEachBatch(benchmark::State& state) {
  SolrEngine engine(1);
  if (!InitEngine(engine)) {
    state.SkipWithError("cannot set up the client");
    return;
  }
  FastestBatch fastest;
  for (auto _ : state) {
    const FastestBatch::Timing batch(fastest);
    SendBatch(engine);
    if (!engine.SubmitDocument(nullptr, true, true)) {
      state.SkipWithError("flush failed");
      return;
    }
  }
  fastest.Report(state);
  state.SetItemsProcessed(state.iterations() * kDocsPerFlush);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(BatchRequest().body.size()));
}
void BM_SolrClientDocuments(benchmark::State& state) { FlushEachBatch(state); }
BENCHMARK(BM_SolrClientDocuments)->UseRealTime();

// The calling thread's CPU time so far, in seconds.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sends `docs` documents through one client, each batch flushed; false on
// any failure.
bool SendDocuments(int docs) {
  SolrEngine engine(1);
  if (!InitEngine(engine)) return false;
  for (int sent = 0; sent < docs; sent += kDocsPerFlush) {
    SendBatch(engine);
    if (!engine.SubmitDocument(nullptr, true, true)) return false;
  }
  return true;
}

void BM_PeakMemory100k(benchmark::State& state) {
  MeasurePeakMemory(state, [] { return SendDocuments(kDocs); });
}
void BM_PeakMemory10k(benchmark::State& state) {
  MeasurePeakMemory(state, [] { return SendDocuments(kFewDocs); });
}
BENCHMARK(BM_PeakMemory100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemory10k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sets the CPU time per document of the loop that started at `cpuStart`.
void SetCpuPerDocument(benchmark::State& state, double cpuStart) {
  const double docs = static_cast<double>(state.iterations() * kDocsPerFlush);
  if (docs > 0) state.counters["cpu_ns_per_doc"] = (ThreadCpuSeconds() - cpuStart) * 1e9 / docs;
}

void SendAtTheBound(benchmark::State& state) {
  I2::Utils::ConfigStore::Instance().Set(SolrEngine::kMaxPendingDocsKey,
                                         std::to_string(kDocsPerFlush));
  {
    SolrEngine engine(1);
    if (!InitEngine(engine)) {
      state.SkipWithError("cannot set up the client");
      return;
    }
    // The first batch makes the engine's buffers and the connection.
    SendBatch(engine);
    const CallCounts countsStart = ThreadCallCounts();
    const double cpuStart = ThreadCpuSeconds();
    for (auto _ : state) {
      SendBatch(engine);  // its last submit sends the batch
      if (engine.PendingCount() != 0) {
        state.SkipWithError("the bound did not send the batch");
        break;
      }
    }
    SetCpuPerDocument(state, cpuStart);
    const CallCounts counted = ThreadCallCounts() - countsStart;
    const double docs = static_cast<double>(state.iterations() * kDocsPerFlush);
    if (CallCountsHooked() && docs > 0) {
      state.counters["allocations_per_doc"] = static_cast<double>(counted.allocations) / docs;
      state.counters["locks_per_doc"] = static_cast<double>(counted.locks) / docs;
    }
    if (!engine.SubmitDocument(nullptr, true, true)) state.SkipWithError("a batch failed");
  }
  I2::Utils::ConfigStore::Instance().Clear(SolrEngine::kMaxPendingDocsKey);
  state.SetItemsProcessed(state.iterations() * kDocsPerFlush);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(BatchRequest().body.size()));
}
void BM_SolrClientDocumentsSentAtTheBound(benchmark::State& state) { SendAtTheBound(state); }
// Beside busy cores the machine's pace swings from one moment to the
// next: the client sends at its bound and flushes each batch in turns
// (bound, flush, flush, bound; kBatchesPerTurn batches each), so that both
// meet the same load, and the rate of each is over all its turns.
constexpr int kBatchesPerTurn = 50;

void BM_SolrClientBusyCoresInTurns(benchmark::State& state) {
  const BusyCores busy;
  I2::Utils::ConfigStore& config = I2::Utils::ConfigStore::Instance();
  double seconds[2] = {0, 0};  // at the bound, flushing each batch
  {
    SolrEngine bound(1), flushing(1);
    if (!InitEngine(bound) || !InitEngine(flushing)) {
      state.SkipWithError("cannot set up the client");
      return;
    }
    for (auto _ : state) {
      for (const bool atTheBound : {true, false, false, true}) {
        SolrEngine& engine = atTheBound ? bound : flushing;
        // A batch reads the bound as it starts.
        if (atTheBound) {
          config.Set(SolrEngine::kMaxPendingDocsKey, std::to_string(kDocsPerFlush));
        } else {
          config.Clear(SolrEngine::kMaxPendingDocsKey);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatchesPerTurn; ++i) {
          SendBatch(engine);
          if (!atTheBound && !engine.SubmitDocument(nullptr, true, true)) {
            state.SkipWithError("flush failed");
            return;
          }
        }
        // The last batch sent at the bound is posted before the turn ends.
        if (atTheBound && !engine.SubmitDocument(nullptr, true, true)) {
          state.SkipWithError("a batch failed");
          return;
        }
        seconds[atTheBound ? 0 : 1] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
  }
  config.Clear(SolrEngine::kMaxPendingDocsKey);
  const double docs =
      static_cast<double>(2 * state.iterations() * kBatchesPerTurn * kDocsPerFlush);
  state.SetItemsProcessed(static_cast<int64_t>(2 * docs));
  state.counters["bound_items_per_second"] = docs / seconds[0];
  state.counters["flush_items_per_second"] = docs / seconds[1];
}
BENCHMARK(BM_SolrClientDocumentsSentAtTheBound)->UseRealTime();
BENCHMARK(BM_SolrClientBusyCoresInTurns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainHttpPostOfTheSameBytes(benchmark::State& state) {
  const I2::Http::HttpRequest& request = BatchRequest();
  PostPlainly(state, request, kDocsPerFlush);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.body.size()));
}
BENCHMARK(BM_PlainHttpPostOfTheSameBytes)->UseRealTime();

void BM_MinimalClientPostOfTheSameBytes(benchmark::State& state) {
  const I2::Http::HttpRequest& request = BatchRequest();
  MinimalHttpClient client;
  if (!client.RoundTrip(request)) {
    state.SkipWithError("post failed");
    return;
  }
  const double cpuStart = ThreadCpuSeconds();
  for (auto _ : state) {
    if (!client.RoundTrip(request)) {
      state.SkipWithError("post failed");
      return;
    }
  }
  SetCpuPerDocument(state, cpuStart);
  state.SetItemsProcessed(state.iterations() * kDocsPerFlush);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.body.size()));
}
BENCHMARK(BM_MinimalClientPostOfTheSameBytes)->UseRealTime();

// The counted run's figures: instructions per document over
// kCountedBatches batches, after one that makes the client's buffers and
// connection and lets the responder's thread leave the count; the least
// of kCountedStretches counts of each (support/counted_instructions.h).
void SetInstructionsPerDocument(benchmark::State& state, uint64_t instructions) {
  if (instructions == 0) {
    state.SkipWithError("nothing counted");
    return;
  }
  state.counters["instructions_per_doc"] =
      static_cast<double>(instructions) / (kCountedBatches * kDocsPerFlush);
}

// The same, with the system calls per document beside.
void SetCountsPerDocument(benchmark::State& state, const StretchCounts& counts) {
  SetInstructionsPerDocument(state, counts.instructions);
  if (counts.instructions == 0) return;
  state.counters["system_calls_per_doc"] =
      static_cast<double>(counts.systemCalls) / (kCountedBatches * kDocsPerFlush);
}

// Sets the allocations and locks per document of the calling thread since
// `start`, and the program's own waits, file calls and requests since
// `programStart`, over `docs` documents, when the program counts them.
void SetCallsPerDocument(benchmark::State& state, const CallCounts& start,
                         const WaitCounts& programStart, double docs) {
  const CallCounts counted = ThreadCallCounts() - start;
  const WaitCounts program = ProgramWaitCounts() - programStart;
  if (!CallCountsHooked() || docs <= 0) return;
  state.counters["allocations_per_doc"] = static_cast<double>(counted.allocations) / docs;
  state.counters["locks_per_doc"] = static_cast<double>(counted.locks) / docs;
  state.counters["own_waits_and_requests"] = static_cast<double>(program.waits + program.transfers);
  state.counters["requests"] = static_cast<double>(program.transfers);
  state.counters["file_calls_and_requests"] =
      static_cast<double>(program.fileCalls + program.transfers);
}

// The client sending at its bound (flushing = false) or flushing each
// batch; the last batch at the bound is posted before the count ends.
// The allocations and locks of the counted batches are figures too.
void CountClient(benchmark::State& state, bool flushing) {
  I2::Utils::ConfigStore& config = I2::Utils::ConfigStore::Instance();
  if (flushing) {
    config.Clear(SolrEngine::kMaxPendingDocsKey);
  } else {
    config.Set(SolrEngine::kMaxPendingDocsKey, std::to_string(kDocsPerFlush));
  }
  StretchCounts counted;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      SolrEngine engine(1);
      if (!InitEngine(engine)) {
        state.SkipWithError("cannot set up the client");
        return StretchCounts();
      }
      CountedInstructions count;
      CallCounts calls;
      WaitCounts programCalls;
      for (int i = 0; i <= kCountedBatches; ++i) {
        SendBatch(engine);
        if ((flushing || i == 0) && !engine.SubmitDocument(nullptr, true, true)) {
          state.SkipWithError("a batch failed");
          return StretchCounts();
        }
        if (i == 0) {
          count.Restart();
          calls = ThreadCallCounts();
          programCalls = ProgramWaitCounts();
        }
      }
      if (!engine.SubmitDocument(nullptr, true, true)) {
        state.SkipWithError("a batch failed");
        return StretchCounts();
      }
      SetCallsPerDocument(state, calls, programCalls, kCountedBatches * kDocsPerFlush);
      count.Stop();
      return count.counts();
    });
    if (counted.instructions == 0) break;
  }
  config.Clear(SolrEngine::kMaxPendingDocsKey);
  SetCountsPerDocument(state, counted);
}
void CountedClientAtTheBound(benchmark::State& state) { CountClient(state, false); }
void CountedClientFlushingEachBatch(benchmark::State& state) { CountClient(state, true); }

// Posts of the client's batch request by `Client` (a fresh one per
// stretch), each after `write` has made its body: the anchors of the
// client's count.
template <typename Client, typename Write>
void CountPosts(benchmark::State& state, Write write) {
  I2::Http::HttpRequest request = BatchRequest();
  StretchCounts counted;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      Client client;
      CountedInstructions count;
      for (int i = 0; i <= kCountedBatches; ++i) {
        write(request);
        if (!client.RoundTrip(request)) {
          state.SkipWithError("post failed");
          return StretchCounts();
        }
        if (i == 0) count.Restart();
      }
      count.Stop();
      return count.counts();
    });
    if (counted.instructions == 0) break;
  }
  SetCountsPerDocument(state, counted);
}

void CountedMinimalClient(benchmark::State& state) {
  CountPosts<MinimalHttpClient>(state, [](I2::Http::HttpRequest&) {});
}
void CountedLibcurlPosts(benchmark::State& state) {
  CountPosts<KeptConnection>(state, [](I2::Http::HttpRequest&) {});
}

// The least a writer of these calls does: each write takes its texts'
// lengths, checks their bytes (a name that needs no escaping, a text that
// fits one CDATA section) and copies the field's XML straight into the
// body. Only what the benchmark's documents need is here. Its writes are
// kept out of line, as the library's are to its callers.
#define OUT_OF_LINE __attribute__((noinline, noclone))
class MinimalWriter : public KwDocumentInterface {
 public:
  explicit MinimalWriter(std::string& body) : m_body(body) {}
  void Open(const std::string& id) {
    m_body += "<doc>";
    Field("contentid", id.data(), id.size(), true);
  }
  void Close() { m_body += "</doc>"; }
  OUT_OF_LINE bool AddIntegerField(const char* name, int32_t value) override {
    return Number(name, value);
  }
  OUT_OF_LINE bool AddTextField(const char* name, const char* value) override {
    const size_t length = std::strlen(value);
    return Fits(value, length, true) && Field(name, value, length, true);
  }
  OUT_OF_LINE bool AddDateTimeField(const char* name, int32_t epochSeconds) override {
    char text[kDateTimeLength];
    return Field(name, text, DateTime(epochSeconds, text), false);
  }
  OUT_OF_LINE bool AddUInt64Field(const char* name, uint64_t value, SKIPCONDITION) override {
    return Number(name, value);
  }
  OUT_OF_LINE bool AddInt64Field(const char* name, int64_t value, SKIPCONDITION) override {
    return Number(name, value);
  }
  // The benchmark's documents are written by C texts; the writes by
  // checked name only pass on.
  bool AddIntegerField(const CheckedFieldName& name, int32_t value) override {
    return Number(name.text().c_str(), value);
  }
  bool AddTextField(const CheckedFieldName& name, std::string_view value) override {
    return AddTextField(name.text().c_str(), std::string(value).c_str());
  }
  bool AddDateTimeField(const CheckedFieldName& name, int32_t epochSeconds) override {
    return AddDateTimeField(name.text().c_str(), epochSeconds);
  }
  bool AddUInt64Field(const CheckedFieldName& name, uint64_t value, SKIPCONDITION) override {
    return Number(name.text().c_str(), value);
  }
  bool AddInt64Field(const CheckedFieldName& name, int64_t value, SKIPCONDITION) override {
    return Number(name.text().c_str(), value);
  }

 private:
  // Printable ASCII without ']' (a text) or markup characters (a name).
  static bool Fits(const char* text, size_t length, bool cdata) {
    uint8_t flagged = 0;
    for (size_t i = 0; i < length; ++i) {
      const uint8_t c = static_cast<uint8_t>(text[i]);
      flagged |= (c < 0x20) | (c >= 0x80) | (c == ']' && cdata) |
                 (!cdata && (c == '&' || c == '<' || c == '>' || c == '"' || c == '\''));
    }
    return flagged == 0;
  }
  // "YYYY-MM-DDThh:mm:ssZ": the day's part worked out by the C library's
  // calendar once for each day while it is one of the last two met (a
  // document's dates fall on a few days), the time of day written digit by
  // digit. None of the client's own date code.
  static constexpr size_t kDateTimeLength = 20;
  size_t DateTime(int32_t epochSeconds, char (&text)[kDateTimeLength]) {
    constexpr int64_t kDay = 86400;
    int64_t day = epochSeconds / kDay, second = epochSeconds % kDay;
    if (second < 0) {
      second += kDay;
      --day;
    }
    const KnownDay* known = &m_days[0];
    if (known->day != day || known->text[0] == '\0') known = &m_days[1];
    if (known->day != day || known->text[0] == '\0') {
      KnownDay& made = m_days[m_older];
      m_older ^= 1;
      const time_t midnight = static_cast<time_t>(day * kDay);
      tm parts{};
      if (gmtime_r(&midnight, &parts) == nullptr ||
          std::strftime(made.text, sizeof(made.text), "%Y-%m-%dT", &parts) != kDayLength) {
        return 0;
      }
      made.day = day;
      known = &made;
    }
    std::memcpy(text, known->text, kDayLength);
    const int clock[3] = {static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                          static_cast<int>(second % 60)};
    char* at = text + kDayLength;
    for (int i = 0; i < 3; ++i) {
      *at++ = static_cast<char>('0' + clock[i] / 10);
      *at++ = static_cast<char>('0' + clock[i] % 10);
      *at++ = i < 2 ? ':' : 'Z';
    }
    return kDateTimeLength;
  }

  static char* Put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  template <typename Value>
  bool Number(const char* name, Value value) {
    char text[24];
    const char* end = std::to_chars(text, text + sizeof(text), value).ptr;
    return Field(name, text, static_cast<size_t>(end - text), false);
  }
  bool Field(const char* name, const char* value, size_t length, bool cdata) {
    const size_t nameLength = std::strlen(name);
    if (nameLength == 0 || !Fits(name, nameLength, false)) return false;
    constexpr std::string_view kOpen = "<field name=\"", kValue = "\">", kClose = "</field>";
    constexpr std::string_view kCDataOpen = "<![CDATA[", kCDataClose = "]]>";
    const size_t size = kOpen.size() + nameLength + kValue.size() + length + kClose.size() +
                        (cdata ? kCDataOpen.size() + kCDataClose.size() : 0);
    const size_t start = m_body.size();
    m_body.resize(start + size);
    char* at = &m_body[start];
    at = Put(at, kOpen);
    at = Put(at, std::string_view(name, nameLength));
    at = Put(at, kValue);
    if (cdata) at = Put(at, kCDataOpen);
    at = Put(at, std::string_view(value, length));
    if (cdata) at = Put(at, kCDataClose);
    Put(at, kClose);
    return true;
  }

  static constexpr size_t kDayLength = 11;  // "YYYY-MM-DDT"
  struct KnownDay {
    int64_t day = 0;
    char text[kDayLength + 1] = "";
  };
  std::string& m_body;
  KnownDay m_days[2];
  int m_older = 0;  // the slot the next day met takes
};

// The client's batch request with its body written by the minimal writer.
void WriteMinimally(I2::Http::HttpRequest& request) {
  request.body.assign("<add>");
  MinimalWriter writer(request.body);
  for (int i = 0; i < kDocsPerFlush; ++i) {
    writer.Open(TheInputs().ids[i]);
    FillDocument(&writer, i);
    writer.Close();
  }
  request.body += "</add>";
}

// Whether the minimal writer writes the very body the client sends; the
// benchmark fails when it does not.
bool WritesTheClientsBody(benchmark::State& state) {
  I2::Http::HttpRequest request = BatchRequest();
  WriteMinimally(request);
  if (request.body == BatchRequest().body) return true;
  state.SkipWithError("the minimal writer's body differs from the client's");
  return false;
}

void BM_MinimalWriterThenPlainPost(benchmark::State& state) {
  if (!WritesTheClientsBody(state)) return;
  I2::Http::HttpRequest request = BatchRequest();
  KeptConnection connection;
  FastestBatch fastest;
  for (auto _ : state) {
    const FastestBatch::Timing batch(fastest);
    WriteMinimally(request);
    if (!connection.RoundTrip(request)) {
      state.SkipWithError("post failed");
      return;
    }
  }
  fastest.Report(state);
  state.SetItemsProcessed(state.iterations() * kDocsPerFlush);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.body.size()));
}
BENCHMARK(BM_MinimalWriterThenPlainPost)->UseRealTime();

// The anchors of the client's count: the minimal writer's batch posted by
// the minimal client in one write (what any client of these calls must
// do), and posted by libcurl as the client's transport posts it (the same
// copies of the body on its way out).
template <typename Client>
void CountMinimalWriterThen(benchmark::State& state) {
  if (WritesTheClientsBody(state)) CountPosts<Client>(state, WriteMinimally);
}
void CountedMinimalWriterThenOneWrite(benchmark::State& state) {
  CountMinimalWriterThen<MinimalHttpClient>(state);
}
void CountedMinimalWriterThenLibcurl(benchmark::State& state) {
  CountMinimalWriterThen<KeptConnection>(state);
}

}  // namespace

int main(int argc, char** argv) {
  if (CountingInstructions()) {
    for (auto* counted :
         {benchmark::RegisterBenchmark("CountedClientAtTheBound", CountedClientAtTheBound),
          benchmark::RegisterBenchmark("CountedClientFlushingEachBatch",
                                       CountedClientFlushingEachBatch),
          benchmark::RegisterBenchmark("CountedMinimalClient", CountedMinimalClient),
          benchmark::RegisterBenchmark("CountedLibcurlPosts", CountedLibcurlPosts),
          benchmark::RegisterBenchmark("CountedMinimalWriterThenOneWrite",
                                       CountedMinimalWriterThenOneWrite),
          benchmark::RegisterBenchmark("CountedMinimalWriterThenLibcurl",
                                       CountedMinimalWriterThenLibcurl)}) {
      counted->Iterations(1);
    }
    return RunCountedAndCompare(
        argc, argv,
        {{"instructions/document: client at its bound, libcurl's posts of its bytes taken off, "
          "vs minimal writer then one write",
          "CountedClientAtTheBound", "CountedMinimalWriterThenOneWrite", "instructions_per_doc",
          false, "", kOwnWorkInstructionsGoal, 0, "CountedLibcurlPosts"},
         {"instructions/document: client at its bound vs minimal writer then libcurl",
          "CountedClientAtTheBound", "CountedMinimalWriterThenLibcurl", "instructions_per_doc",
          false},
         {"instructions/document: client at its bound vs minimal client",
          "CountedClientAtTheBound", "CountedMinimalClient", "instructions_per_doc", false},
         {"instructions/document: client at its bound vs flushing each batch",
          "CountedClientAtTheBound", "CountedClientFlushingEachBatch", "instructions_per_doc",
          false, "", kFlushingInstructionsGoal},
         {"system calls/document: client at its bound vs minimal writer then libcurl",
          "CountedClientAtTheBound", "CountedMinimalWriterThenLibcurl", "system_calls_per_doc",
          false, "", kSystemCallsGoal},
         {"requests and the client's own waits vs requests: client at its bound",
          "CountedClientAtTheBound", "CountedClientAtTheBound", "own_waits_and_requests", false,
          "requests", kOwnWaitsGoal},
         {"requests and the client's own waits vs requests: client flushing each batch",
          "CountedClientFlushingEachBatch", "CountedClientFlushingEachBatch",
          "own_waits_and_requests", false, "requests", kOwnWaitsGoal},
         {"requests and the program's file calls vs requests: client at its bound",
          "CountedClientAtTheBound", "CountedClientAtTheBound", "file_calls_and_requests", false,
          "requests", kFileCallsGoal}},
        {{"allocations per document: client at its bound", "CountedClientAtTheBound",
          "allocations_per_doc", kAllocationsPerDocument},
         {"locks per document: client at its bound", "CountedClientAtTheBound", "locks_per_doc",
          kLocksPerDocument}});
  }
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"Solr documents/s: client flushing each batch vs plain posts", "BM_SolrClientDocuments",
        "BM_PlainHttpPostOfTheSameBytes", "items_per_second", true},
       {"Solr documents/s: plain posts (libcurl) vs minimal client",
        "BM_PlainHttpPostOfTheSameBytes", "BM_MinimalClientPostOfTheSameBytes",
        "items_per_second", true},
       {"Solr documents/s: client at its bound vs minimal client",
        "BM_SolrClientDocumentsSentAtTheBound", "BM_MinimalClientPostOfTheSameBytes",
        "items_per_second", true},
       {"CPU per document: client at its bound vs minimal client",
        "BM_SolrClientDocumentsSentAtTheBound", "BM_MinimalClientPostOfTheSameBytes",
        "cpu_ns_per_doc", false},
       {"Solr documents/s: a minimal writer then plain posts vs plain posts",
        "BM_MinimalWriterThenPlainPost", "BM_PlainHttpPostOfTheSameBytes", "items_per_second",
        true},
       {"Solr documents/s: client sending at its bound vs plain posts",
        "BM_SolrClientDocumentsSentAtTheBound", "BM_PlainHttpPostOfTheSameBytes",
        "items_per_second", true},
       {"Solr documents/s, busy cores beside: client at its bound vs flushing each batch",
        "BM_SolrClientBusyCoresInTurns", "BM_SolrClientBusyCoresInTurns",
        "bound_items_per_second", true, "flush_items_per_second"},
       {"Solr documents/s: client vs a minimal writer of the same calls", "BM_SolrClientDocuments",
        "BM_MinimalWriterThenPlainPost", "items_per_second", true},
       {"fastest batch: client flushing vs a minimal writer of the same calls",
        "BM_SolrClientDocuments", "BM_MinimalWriterThenPlainPost", "fastest_batch_us", false, "",
        kFastestBatchGoal},
       {"peak memory: the client sending 100,000 vs 10,000 documents", "BM_PeakMemory100k",
        "BM_PeakMemory10k", "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
