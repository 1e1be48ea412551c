// The GUID repair of an import job against a local standalone Solr node of
// the eight user-mailbox cores, which this program starts
// (scripts/solr_cluster.sh) and stops, at 3,000 and 10,000 entries (and
// 100,000 when asked, see Sizes) of kinds 8, 2, 4, 32 and 16, with 100
// entries per mailbox and with all in one mailbox:
//   - the filing while the job plays;
//   - the run at the job's commit, through the Solr client and HttpGet, on
//     an index posted before each run with what earlier backups and the
//     job's playback wrote: each mailbox's root folder (which the run reads
//     as the new parent), and per entry its folder as the job wrote it
//     (which the run must not read) and one message in it (the child its
//     correction changes).
// Reported: time per entry at each size with its largest over its smallest
// (the run's also in this process's CPU time), requests per second beside
// plain HTTP round trips to the same node over one kept connection timed
// beside each run, the largest batch the client sent beside its bound of
// pending documents, and memory: the heap the filed job holds per entry
// (its documents are kept until its commit, so this grows with the job and
// must stay flat per entry), the heap the run's decisions (new parent GUIDs,
// owner names) add to those entries, also per entry, the peak resident size
// the run adds beyond them (which must stay flat in the size, folders being
// read and documents sent in bounded batches), and the peak resident size
// of the process.
// Without Java there is no Solr, and the program says so and ends.
//
// A standalone node, because there a fake folder goes to the core's one
// handler; on a collection each fake folder flushes and commits (tested in
// tests/solr), which would measure Solr's commits rather than the repair.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/kept_connection.h"
#include "bench/support/process_memory.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/idx_exchange_field_mapping.h"
#include "exchange/repair/idx_exchange_guid_cache.h"
#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"
#include "exchange/repair/repair_text.h"
#include "platform/base/config_loader.h"
#include "platform/net/http/url_encode.h"
#include "platform/services/solr_engine.h"
#include "platform/services/solr_http_service.h"
#include "platform/services/solr_xml.h"
#include "support/launched_solr.h"

namespace {

constexpr int kCores = 8;
constexpr int64_t kPerMailbox = 100;
constexpr size_t kDocsPerPost = 2000;
constexpr int kPlainRoundTrips = 200;  // before and after each run
constexpr int64_t kLargestSize = 100000;
const char kOldParent[] = "OLD-PARENT";

LaunchedSolr* g_solr = nullptr;
std::atomic<uint64_t> g_nextJob(7000000);

std::string CoreUrl(int core) { return g_solr->node() + "/solr/" + I2::getCoreName(core); }

int CoreOf(const std::string& mailbox) {
  int core = 0;
  I2::IdxGUIDReparation::getCoreId(mailbox, core);
  return core;
}

std::string MailboxGUID(int64_t mailbox) {
  char text[40];
  std::snprintf(text, sizeof text, "%08llX-BE0C-4A00-8000-00000000CAFE",
                static_cast<unsigned long long>(mailbox));
  return text;
}

std::string RootLnks(const std::string& mailbox) { return "\\" + mailbox + "\\ROOT"; }

// Each mailbox opens with its owner correction: later ones are dropped by
// the filing (one per mailbox), so every mailbox gets exactly one.
const IdxMetadata::ExchMigrated kKinds[] = {
    IdxMetadata::KwOwnerDispCorrection, IdxMetadata::ParentGUIDCorrection,
    IdxMetadata::ObjectGUIDCorrection, IdxMetadata::ParentGUID_ObjectGUIDCorrection,
    IdxMetadata::PstFakeFolderInjection};

// Entry `i` of a job: a folder of its own right below the mailbox root.
struct Entry {
  Entry(int64_t i, int64_t perMailbox)
      : mailbox(MailboxGUID(i / perMailbox)),
        folder("F" + std::to_string(i)),
        lnks(RootLnks(mailbox) + "\\" + folder),
        objectGUID("OBJ-" + std::to_string(i)),
        message("MSG-" + std::to_string(i)),
        kind(kKinds[i % 5]),
        opensMailbox(i % perMailbox == 0) {}

  std::string mailbox;
  std::string folder;  // its name in the messages' folder field
  std::string lnks;
  std::string objectGUID;
  std::string message;
  IdxMetadata::ExchMigrated kind;
  bool opensMailbox;
};

// Files the entries of one job, each mailbox with its root folder first.
void FileJob(uint64_t job, int64_t entries, int64_t perMailbox) {
  I2::IdxGUIDReparationWrapper* wrapper = I2::IdxGUIDReparationWrapper::Instance();
  for (int64_t i = 0; i < entries; ++i) {
    const Entry e(i, perMailbox);
    if (e.opensMailbox) {
      I2::DocumentInfo root(e.mailbox, RootLnks(e.mailbox), "ROOT-" + e.mailbox,
                            I2::kMailboxParentGUID,
                            IdxMetadata::MigratedWithEntryIdBasedObjectGUID);
      wrapper->addToCache(job, root);
    }
    I2::DocumentInfo doc(e.mailbox, e.lnks, e.objectGUID, kOldParent, e.kind);
    doc.mbxObject.jobId = job;
    wrapper->addToCache(job, doc);
  }
}

// The owner every owner correction of the mailboxes names.
void RegisterOwners(int64_t entries, int64_t perMailbox) {
  I2::IdxExchangeApp app(137);
  for (int64_t i = 0; i < entries; i += perMailbox) {
    std::string mailbox = MailboxGUID(i / perMailbox);
    I2::Triplet owner("Ann", "ann@example.com", mailbox);
    app.addToTripletMap(mailbox, owner);
  }
}

using Fields = std::vector<std::pair<I2::IDX_EXCHANGE_FIELD, std::string>>;

// Documents posted straight to the cores (not through the library's
// client), a bounded number per request, committed at the end.
class SyntheticIndex {
 public:
  // Deletes every document of every core.
  bool Clear() {
    for (int core = 0; core < kCores; ++core) {
      if (!Post(core, "<delete><query>*:*</query></delete>")) return false;
    }
    return true;
  }

  void Add(int core, const std::string& id, const Fields& fields) {
    static const I2::IdxExchangeFieldMapping* names =
        I2::IdxExchangeFieldMapping::Instance(I2::SOLR_STANDALONE);
    std::string& body = m_bodies[core];
    body += "<doc><field name=\"";
    body += SolrEngine::kKeyField;
    body += "\">" + I2::Solr::XmlEscape(id) + "</field>";
    for (const auto& field : fields) {
      body += "<field name=\"" + names->getFieldName(field.first) + "\">" +
              I2::Solr::XmlEscape(field.second) + "</field>";
    }
    body += "</doc>";
    if (++m_counts[core] == kDocsPerPost) PostAdded(core);
  }

  // Posts what waits and commits every core; false when anything failed.
  bool Commit() {
    for (int core = 0; core < kCores; ++core) {
      if (m_counts[core] != 0) PostAdded(core);
      I2::Http::HttpRequest commit;
      commit.url = CoreUrl(core) + "/update?commit=true&wt=xml";
      m_ok = m_ok && m_connection.RoundTrip(commit);
    }
    return m_ok;
  }

 private:
  void PostAdded(int core) {
    m_ok = m_ok && Post(core, "<add>" + m_bodies[core] + "</add>");
    m_bodies[core].clear();
    m_counts[core] = 0;
  }

  bool Post(int core, const std::string& body) {
    I2::Http::HttpRequest request;
    request.method = "POST";
    request.url = CoreUrl(core) + "/update?wt=xml";
    request.body = body;
    request.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
    return m_connection.RoundTrip(request);
  }

  KeptConnection m_connection;
  std::array<std::string, kCores> m_bodies;
  std::array<size_t, kCores> m_counts{};
  bool m_ok = true;
};

// The index the job's run meets; replaces whatever the cores held.
bool PostIndex(uint64_t job, int64_t entries, int64_t perMailbox) {
  using namespace I2;
  SyntheticIndex index;
  if (!index.Clear()) return false;
  const std::string jobId = std::to_string(job);
  for (int64_t i = 0; i < entries; ++i) {
    const Entry e(i, perMailbox);
    const int core = CoreOf(e.mailbox);
    const std::string& owner = e.mailbox;  // as playback stores it on standalone cores
    if (e.opensMailbox) {
      index.Add(core, "IDX-ROOT-" + e.mailbox,
                {{IDX_EX_OWNER, owner}, {IDX_EX_LNKS, RootLnks(e.mailbox)},
                 {IDX_EX_DATATYPE, "4"}, {IDX_EX_MIGRATED, "false"}});
    }
    index.Add(core, e.objectGUID,
              {{IDX_EX_OWNER, owner}, {IDX_EX_LNKS, e.lnks}, {IDX_EX_DATATYPE, "4"},
               {IDX_EX_MIGRATED, "true"}, {IDX_EX_IMPORTSTATUS, "0"}, {IDX_EX_JOBID, jobId},
               {IDX_EX_PARENTGUID, kOldParent}});
    index.Add(core, e.message,
              {{IDX_EX_OWNER, owner}, {IDX_EX_FOLDER_STRING, e.folder}, {IDX_EX_DATATYPE, "2"},
               {IDX_EX_JOBID, jobId}, {IDX_EX_PARENTGUID, kOldParent}});
  }
  return index.Commit();
}

bool InitClient(SolrEngine& engine) {
  const std::string& node = g_solr->node();
  const unsigned port = static_cast<unsigned>(std::stoul(node.substr(node.rfind(':') + 1)));
  return engine.Init("127.0.0.1", port, 50, false, nullptr, 0, false) == 0;
}

// The client's bound of pending documents, read as the client reads it.
double PendingBound() {
  int value = 1000;
  I2::Utils::ConfigLoader().GetProperty(SolrEngine::kMaxPendingDocsKey, "", value);
  return std::max(1, std::min(value, 100000));
}

// The wire path, noting the largest batch the client sends, by either
// way a flush takes, and the heap in use when a run asks for its first
// document: the job's entries with the run's decisions written into them.
class BatchWatch : public I2::Solr::HttpService {
 public:
  bool AcceptDocument(const I2::Solr::Target& target,
                      const I2::Solr::DocumentRecord& doc) override {
    if (heapAtFirstDocument == 0) heapAtFirstDocument = HeapInUseBytes();
    return HttpService::AcceptDocument(target, doc);
  }
  bool Update(const I2::Solr::Target& target,
              const std::vector<const I2::Solr::DocumentRecord*>& docs) override {
    largest = std::max(largest, docs.size());
    return HttpService::Update(target, docs);
  }
  bool UpdateInBuffer(const I2::Solr::Target& target,
                      const std::vector<const I2::Solr::DocumentRecord*>& docs,
                      std::string& buffer,
                      std::vector<I2::Solr::RefusedDocument>& refused) override {
    largest = std::max(largest, docs.size());
    return HttpService::UpdateInBuffer(target, docs, buffer, refused);
  }
  bool UpdateRendered(const I2::Solr::Target& target, std::string& body,
                      const std::vector<I2::Solr::RenderedDocument>& docs,
                      std::vector<I2::Solr::RefusedDocument>& refused) override {
    largest = std::max(largest, docs.size());
    return HttpService::UpdateRendered(target, body, docs, refused);
  }
  std::unique_ptr<I2::Solr::PendingUpdate> StartUpdateRendered(
      const I2::Solr::Target& target, std::string& body,
      const std::vector<I2::Solr::RenderedDocument>& docs) override {
    largest = std::max(largest, docs.size());
    return HttpService::StartUpdateRendered(target, body, docs);
  }
  size_t largest = 0;
  size_t heapAtFirstDocument = 0;  // 0: none asked for since it was set so
};

// While it lives, counts the requests of the process on their way to the
// transport in use before it.
class CountingTransport : public I2::Http::HttpTransport {
 public:
  CountingTransport() : m_next(I2::Http::CurrentHttpTransport()), m_use(*this) {}
  I2::Http::HttpResponse Send(const I2::Http::HttpRequest& request) override {
    ++m_requests;
    return m_next.Send(request);
  }
  size_t requests() const { return m_requests; }

 private:
  I2::Http::HttpTransport& m_next;
  std::atomic<size_t> m_requests{0};
  I2::Http::ScopedHttpTransport m_use;
};

// The baseline of the run's requests: plain round trips over one kept
// connection, each a select of one message by the clauses of a child
// correction on the core of the first mailbox (which every size and layout
// has). Timed right before and after each run, so both meet the same load
// of a shared machine and the same index.
class PlainRoundTrips {
 public:
  PlainRoundTrips() {
    const Entry first(1, kPerMailbox);
    const std::string query = "kwowner:\"" + first.mailbox +
                              "\" AND folder_string:\"" + first.folder + "\" AND datatype:2";
    m_request.url = CoreUrl(CoreOf(first.mailbox)) + "/select?q=" +
                    I2::Utils::UrlEncode(query) + "&fl=contentid&wt=xml";
  }

  bool Measure(int count) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      if (!m_connection.RoundTrip(m_request)) return false;
    }
    m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_count += count;
    return true;
  }

  double perSecond() const { return m_seconds > 0 ? m_count / m_seconds : 0; }

 private:
  I2::Http::HttpRequest m_request;
  KeptConnection m_connection;
  size_t m_count = 0;
  double m_seconds = 0;
};

// How far the peak resident size rises above the present one from now on.
class PeakGrowth {
 public:
  // Memory freed before (the last run, the index's requests, the filing's
  // passing copies) goes back to the system first, so what is allocated
  // from now on shows in the peak.
  PeakGrowth() {
    malloc_trim(0);
    ResetPeak();
    m_baseKb = StatusKb("VmRSS");
  }
  long Kb() const { return StatusKb("VmHWM") - m_baseKb; }

 private:
  long m_baseKb = 0;
};

benchmark::Counter SecondsPerEntry(int64_t entries) {
  return benchmark::Counter(static_cast<double>(entries),
                            benchmark::Counter::kIsIterationInvariantRate |
                                benchmark::Counter::kInvert);
}

void Filing(benchmark::State& state, int64_t entries, int64_t perMailbox) {
  for (auto _ : state) {
    const uint64_t job = ++g_nextJob;
    FileJob(job, entries, perMailbox);
    state.PauseTiming();
    I2::SolrInfo none(nullptr, I2::SOLR_STANDALONE, "");
    I2::IdxGUIDReparationWrapper::Instance()->reparation(job, none);  // drops the state
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["seconds_per_entry"] = SecondsPerEntry(entries);
}

void Reparation(benchmark::State& state, int64_t entries, int64_t perMailbox) {
  BatchWatch wire;
  I2::Solr::ScopedService use(wire);
  SolrEngine engine(1);
  if (!InitClient(engine)) {
    state.SkipWithError("cannot set up the client");
    return;
  }
  RegisterOwners(entries, perMailbox);
  PlainRoundTrips plain;
  double cpuSeconds = 0;  // of this process: the client's side of the run
  size_t requests = 0;
  size_t filedBytes = 0;    // the filed job, kept until the run
  size_t decidedBytes = 0;  // what the run's decisions add to its entries
  long runKb = 0;           // what the run adds beyond its decisions
  long peakRssKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t job = ++g_nextJob;
    const bool indexed = PostIndex(job, entries, perMailbox);
    const bool plainBefore = plain.Measure(kPlainRoundTrips);
    I2::IdxExchangeGUIDCache::destory();  // a run reads the folders as a new process does
    const size_t heapBefore = HeapInUseBytes();
    FileJob(job, entries, perMailbox);
    const size_t heapFiled = HeapInUseBytes();
    filedBytes = std::max(filedBytes, heapFiled > heapBefore ? heapFiled - heapBefore : 0);
    const PeakGrowth run;
    wire.heapAtFirstDocument = 0;
    CountingTransport counting;
    const std::clock_t cpuStart = std::clock();
    state.ResumeTiming();
    I2::SolrInfo solr(&engine, I2::SOLR_STANDALONE, "");
    if (!indexed || I2::IdxGUIDReparationWrapper::Instance()->reparation(job, solr).IsError()) {
      state.SkipWithError(indexed ? "reparation failed" : "Solr refused the index");
      return;
    }
    state.PauseTiming();
    cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // The decisions stay in the job's entries to the run's end, so they
    // are in its peak; they are per entry and set apart.
    const size_t decided = wire.heapAtFirstDocument > heapFiled
                               ? wire.heapAtFirstDocument - heapFiled : 0;
    decidedBytes = std::max(decidedBytes, decided);
    runKb = std::max(runKb, run.Kb() - static_cast<long>(decided / 1024));
    peakRssKb = std::max(peakRssKb, StatusKb("VmHWM"));
    requests += counting.requests();
    if (!plainBefore || !plain.Measure(kPlainRoundTrips)) {
      state.SkipWithError("a plain round trip failed");
      return;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.counters["seconds_per_entry"] = SecondsPerEntry(entries);
  state.counters["cpu_seconds_per_entry"] =
      cpuSeconds / static_cast<double>(state.iterations() * entries);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
  state.counters["plain_requests_per_second"] = plain.perSecond();
  state.counters["filed_bytes_per_entry"] = static_cast<double>(filedBytes) / entries;
  state.counters["decided_bytes_per_entry"] = static_cast<double>(decidedBytes) / entries;
  state.counters["run_peak_mb"] = static_cast<double>(runKb) / 1024;
  state.counters["peak_rss_mb"] = static_cast<double>(peakRssKb) / 1024;
  if (wire.largest == 0) {
    state.SkipWithError("the batch watch saw no flush");
    return;
  }
  state.counters["largest_batch"] = static_cast<double>(wire.largest);
  state.counters["pending_bound"] = PendingBound();
}

// A fresh node answers its first requests slowly; and the first batch a
// client of the process sends in flight starts what stays for that path
// from then on (the sender's thread and its allocator arena, its
// connection). Both are met here, one mailbox filling two batches, so that
// every size meets them warm: else the memory of whichever size ran first
// with a batch in flight would carry them, whatever its size.
bool WarmUp(int64_t entries, int64_t perMailbox) {
  SolrEngine engine(1);
  const uint64_t job = ++g_nextJob;
  RegisterOwners(entries, perMailbox);
  if (!InitClient(engine) || !PostIndex(job, entries, perMailbox)) return false;
  FileJob(job, entries, perMailbox);
  I2::SolrInfo solr(&engine, I2::SOLR_STANDALONE, "");
  return !I2::IdxGUIDReparationWrapper::Instance()->reparation(job, solr).IsError();
}

bool WarmUp() {
  const int64_t twoBatches = static_cast<int64_t>(2 * PendingBound());
  return WarmUp(1000, kPerMailbox) && WarmUp(twoBatches, twoBatches);
}

// The sizes measured: 100,000 entries only when IDX_REPAIR_BENCH_100K is
// set, as its runs take minutes each on a busy machine.
std::vector<int64_t> Sizes() {
  std::vector<int64_t> sizes = {3000, 10000};
  if (std::getenv("IDX_REPAIR_BENCH_100K") != nullptr) sizes.push_back(kLargestSize);
  return sizes;
}

std::string SizeName(int64_t entries, bool oneMailbox) {
  return std::to_string(entries / 1000) + "k" + (oneMailbox ? "_OneMailbox" : "");
}

// Whether a core's documents at that size fill two of the client's
// batches: its share of the entries (all of them in one mailbox, else an
// eighth) makes at least twice as many documents as the client's bound.
// Below it the run holds less than at larger sizes (a smaller batch, or no
// batch on the wire while the next is built), so the memory it adds is
// compared with a larger size only when the smaller one fills two batches
// too.
bool FillsTheBatch(int64_t entries, bool oneMailbox) {
  return static_cast<double>(oneMailbox ? entries : entries / kCores) >= 2 * PendingBound();
}

// Registers the sized benchmarks; fills the summary's lines.
void RegisterSized(std::vector<BenchComparison>& lines, std::vector<BenchSpread>& spreads) {
  BenchSpread filing{"filing time per entry over the sizes", {}, "seconds_per_entry"};
  BenchSpread run{"repair run time per entry over the sizes", {}, "seconds_per_entry"};
  const std::vector<int64_t> sizes = Sizes();
  for (int64_t entries : sizes) {
    for (const bool oneMailbox : {false, true}) {
      const int64_t perMailbox = oneMailbox ? entries : kPerMailbox;
      const std::string size = SizeName(entries, oneMailbox);
      const std::string filingName = "BM_Filing" + size;
      const std::string runName = "BM_Reparation" + size;
      // Filing is quick, so it runs as many iterations as its minimum time
      // takes; and it only computes, so its time is this process's CPU time,
      // which the other load of a shared machine does not stretch.
      benchmark::RegisterBenchmark(filingName.c_str(), Filing, entries, perMailbox)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(runName.c_str(), Reparation, entries, perMailbox)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
      filing.benchmarks.push_back(filingName);
      run.benchmarks.push_back(runName);
      lines.push_back({"requests/s " + size + " vs plain round trips", runName, runName,
                       "requests_per_second", true, "plain_requests_per_second"});
      lines.push_back({"largest batch " + size + " vs client bound", runName, runName,
                       "largest_batch", false, "pending_bound", 1});
    }
  }
  // The run's memory, each size of a layout beside the next smaller (the
  // layouts differ in what a mailbox costs, not in how memory grows).
  for (const bool oneMailbox : {false, true}) {
    for (size_t i = 1; i < sizes.size(); ++i) {
      const std::string larger = "BM_Reparation" + SizeName(sizes[i], oneMailbox);
      const std::string smaller = "BM_Reparation" + SizeName(sizes[i - 1], oneMailbox);
      const std::string pair =
          SizeName(sizes[i], oneMailbox) + " vs " + SizeName(sizes[i - 1], oneMailbox);
      lines.push_back({"run's decisions: heap per entry, " + pair, larger, smaller,
                       "decided_bytes_per_entry", false, "", kFlatMemoryGoal});
      lines.push_back({"run memory beyond its decisions (MB), " + pair, larger, smaller,
                       "run_peak_mb", false, "",
                       FillsTheBatch(sizes[i - 1], oneMailbox) ? kFlatMemoryGoal : 0});
    }
  }
  // Solr's pace on a shared machine moves the run's time; the client's own
  // CPU time shows whether our side stays flat.
  BenchSpread cpu{"repair run CPU per entry over the sizes", run.benchmarks,
                  "cpu_seconds_per_entry"};
  BenchSpread filed{"filed job's heap per entry over the sizes", run.benchmarks,
                    "filed_bytes_per_entry", kFlatMemoryGoal};
  // The job's entries are kept until the run ends, so the process's peak
  // grows with them; the goals above hold each part to its own measure.
  BenchSpread peak{"peak resident memory over the sizes", run.benchmarks, "peak_rss_mb"};
  spreads = {filing, run, cpu, filed, peak};
}

}  // namespace

int main(int argc, char** argv) {
  // glibc raises its mmap threshold each time it frees a mapped block, so a
  // batch body of a megabyte is mapped and given back in one run and kept
  // on the heap in the next, depending on what ran before: the run's peak
  // then moves by a body's size between sizes, whichever is larger. A fixed
  // threshold makes each size's peak its own.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  std::string cores = "--standalone";
  for (int core = 0; core < kCores; ++core) {
    cores += " --core " + I2::getCoreName(core) + ":exchange";
  }
  std::vector<BenchComparison> lines;
  std::vector<BenchSpread> spreads;
  RegisterSized(lines, spreads);
  LaunchedSolr solr(IDX_SOLR_SCRIPT, cores);
  if (!solr.ready()) {
    ReportNothingMeasured("no local Solr: " + solr.line(), lines, spreads);
    return 0;
  }
  g_solr = &solr;
  if (!WarmUp()) {
    ReportNothingMeasured("the local Solr refused the warm-up repair", lines, spreads);
    return 1;
  }
  return RunInterleavedAndCompare(argc, argv, lines, spreads);
}
