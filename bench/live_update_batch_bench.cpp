// Live-update items per second: 100,000 index items of a live-update job
// taken one by one by the Exchange live-update batch (checks, batches of
// 50, "InsertNewItems" through the web-server client) and sent to an index
// gateway on loopback, beside plain HTTP posts of the very same batches
// (same URLs and bodies, in order) over one kept connection. The ratio is
// what the batch's own work and the client's transport cost over the least
// any client could do. The timed goal is on the CPU per item (this
// process's, the gateway's included on both sides), which a loaded machine
// moves little; the time per item without the playing thread's waits for
// a core is a figure. In the program's counted run under callgrind (which
// CI runs too) the goals are on what the load does not move at all: the
// instructions per item of the batch, the plain posts taken off, beside a
// minimal writer of the same requests; its system calls per item beside
// the plain posts; its waits of its own per request; the allocations and
// locks per item of the playing thread.
//
// Also the peak memory of the batch taking 100,000 items beside 10,000.
// The figure covers the batch and the items made for it 1,000 at a time,
// whatever order the interleaved runs take: the batches the plain posts
// send are recorded when a run of those starts and dropped when it ends
// (held for the program, they would sit under every peak measured after
// the first plain posts ran, and under no peak measured before them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/support/bench_messages.h"
#include "bench/support/bench_report.h"
#include "bench/support/call_counts.h"
#include "bench/support/counted_instructions.h"
#include "bench/support/failure_reason.h"
#include "bench/support/kept_connection.h"
#include "bench/support/peak_memory.h"
#include "bench/support/plain_xml_text.h"
#include "bench/support/process_cpu.h"
#include "bench/support/recording_transport.h"
#include "bench/support/thread_times.h"
#include "core/app_info.h"
#include "exchange/repair/idx_ex_live_update_playback_handler.h"
#include "platform/base/config_loader.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/app.h"
#include "platform/messages/kw_entities.h"
#include "platform/services/service_settings.h"
#include "support/loopback_gateway.h"
#include "support/loopback_http_server.h"

namespace {

constexpr int kItems = 100000;
constexpr int kFewItems = 10000;
// Items are made this many at a time, outside the timing, so the items of
// a run are never all held at once.
constexpr int kItemsMadeAtOnce = 1000;
// The most CPU per item the batch may take over the plain posts of its
// requests (the gateway's share in both; 1.6-2.25 measured at a load of
// 9-31 on 8 cores, some beside a busy thread per core): the rates' ratio
// moved with the load from 0.77 to 0.89, this moves less, while a log line
// per item fails it. The time per item with the playing thread's waits
// for a core left out is a figure: the gateway's and the transport's
// threads wait for a core too, beside busy loops long enough to move it
// past any goal (2.92 measured on clean code, 1.03 quiet). What it would
// catch is counted: a log line per item in the instructions, a wait per
// batch in the waits, a system call per request in the system calls.
constexpr double kBatchCpuGoal = 2.9;
// The most instructions per item the batch may take, plain posts of its
// requests taken off (the transport's copies of the bodies, which the copy
// routine the C library picks for the CPU moves by some 300 an item, on
// both alike), beside a minimal writer of the very bytes of the same
// requests, all counted under callgrind with the responder left out:
// 7.72k-7.75k and 2.83k (2.725-2.738, quiet and beside a busy loop per
// core). A log line per item (over a thousand instructions), a loop of
// half a microsecond, an allocation per field, a second pass over the
// texts in the message writer (3.065) or a copy of 64 KiB per request
// (3.165) fails it.
constexpr double kBatchInstructionsGoal = 2.85;
// The most system calls per item the batch may make beside the plain posts
// of its requests, both counted under callgrind (the waits, the wakes and
// the clock left out, support/counted_instructions.cpp): 1,106 and 1,005
// over 10,000 items, 200 requests (1.100-1.102). One system call more per
// request (a file looked at) reads 1.30.
constexpr double kBatchSystemCallsGoal = 1.15;
// What taking one item may cost in allocations and locks at most, on the
// thread that plays it (sending included): 1.3 allocations and 0.06 locks
// measured, the batch keeping its buffers; one more of either per item,
// or an allocation per pair, fails it.
constexpr double kAllocationsPerItemBound = 2;
constexpr double kLocksPerItemBound = 0.5;
// The requests and the waits of the program's own threads for sockets or
// time (a timed wait nobody ends included) over the requests: 1 when every
// wait of a request is libcurl's, the count itself, so a single wait of
// ours fails; a wait of ours per request reads 2. The file calls of the
// program's threads beside the requests are a count too: 44 for 200
// requests in every run, quiet, beside a busy thread per core and with one
// CPU shared (the lines of the log files), 1.220; a single file call more
// fails it.
constexpr double kOwnWaitsGoal = 1;
constexpr double kFileCallsGoal = 1.22;
constexpr char kMailbox[] = "6F1D2C3BAA004E119B220C0FFEE00001";
constexpr int64_t kSubclientId = 31;

void AddPair(LxMessageBase& item, const std::string& name, const std::string& value) {
  LxMessageBase& pair =
      item.GetMessage(App::KWCentralIndexItem::kValue).AddToList(App::NameValueMaps::kNameValues);
  pair.SetString(App::NameValueMap::kName, name);
  pair.SetString(App::NameValueMap::kValue, value);
}

// The values of item n: its type and its name-value pairs.
struct PlainItem {
  int64_t dataType = 2;
  std::vector<std::pair<std::string, std::string>> pairs;
};

PlainItem PlainItemOf(int n) {
  PlainItem item;
  item.pairs = {{"CONTENTID", "8c1e" + std::to_string(1000000 + n) + "f00d"},
                {"PARENT_GUID", "a1b2c3d4e5f60718293a4b5c6d7e8f90"},
                {"KWOWNER", "Ann Example"},
                {"SUBJECT", "Quarterly figures " + std::to_string(n % 97)},
                {"MODIFIEDTIME", std::to_string(1700000000 + n)}};
  return item;
}

// A new message as a live-update command carries it.
App::KWCentralIndexItem NewMessage(int n) {
  const PlainItem plain = PlainItemOf(n);
  App::KWCentralIndexItem item;
  item.SetInt64(App::KWCentralIndexItem::kDataType, plain.dataType);
  for (const auto& pair : plain.pairs) AddPair(item, pair.first, pair.second);
  return item;
}

// The items and the gateway, set up once for the program.
class BatchWorld {
 public:
  static BatchWorld& Instance() {
    static BatchWorld world;
    return world;
  }

  // This process's CPU seconds and the seconds the playing thread did not
  // wait for a core, of the timed part of runs.
  struct Spent {
    double cpu = 0;
    double active = 0;
    CallCounts calls;  // of the playing thread
  };

  // Plays `count` items through one batch and sends the rest at the end, as
  // one live-update log does; the first failure. Making the items is not
  // timed when `state` is given, nor counted in `spent`.
  CUrError PlayAll(benchmark::State* state, int count = kItems, Spent* spent = nullptr) {
    I2::IdxExLiveUpdatePlayBackHandler batch;
    I2::AppInfo app;
    app.subclient.id = kSubclientId;
    app.client.id = 131;
    std::list<KwEntities::GenericEntity> entities;
    const std::string mailbox = kMailbox;  // as the application holds it
    std::vector<App::KWCentralIndexItem> items;
    items.reserve(kItemsMadeAtOnce);
    for (int first = 0; first < count; first += kItemsMadeAtOnce) {
      if (state != nullptr) state->PauseTiming();
      {
        const UncountedScope making;
        items.clear();
        for (int n = first; n < first + kItemsMadeAtOnce && n < count; ++n) {
          items.push_back(NewMessage(n));
        }
      }
      if (state != nullptr) state->ResumeTiming();
      const Mark mark(spent);
      for (App::KWCentralIndexItem& item : items) {
        // The command is done with its item once the batch has it.
        CUrError played =
            batch.playLiveUpdateCmd(std::move(item), mailbox, 0, app, false, entities);
        if (played.IsError()) return played;
      }
    }
    const Mark mark(spent);
    return batch.flushDocuments();
  }

  // The HTTP requests a run of all the items sends, in order; empty when
  // the run failed.
  std::vector<I2::Http::HttpRequest> RecordRequests() {
    RecordingTransport recorder;
    I2::Http::ScopedHttpTransport use(recorder);
    if (PlayAll(nullptr).IsError()) return {};
    return recorder.Requests();
  }

 private:
  BatchWorld() {
    // Log files are written, as in production: a line the batch logs costs
    // what it costs there.
    EvDebug::SetLogDirectory(m_logs.path());
    m_gateway.KeepConnections();
    m_gateway.WaitWithoutBound();
    m_gateway.ForgetRequests();
    I2::Utils::ConfigStore::Instance().Set(I2::Services::kWebServerUrlKey,
                                           m_gateway.WebServerUrl());
    PostBareOnce();
  }

  // Does once what a run of the plain posts does, before any run: the first
  // recording leaves the heap it was freed from larger, and the first bare
  // connection leaves the gateway a thread heap and the client its state
  // (near 0.8 MB in all, kept to the end). Left to the first plain posts,
  // that would weigh in the peaks measured after them only. A failure here
  // shows again in the runs.
  void PostBareOnce() {
    KeptConnection connection;
    connection.RoundTrips(RecordRequests());
  }

  // Adds what its scope spent to `spent` (null: nothing).
  class Mark {
   public:
    explicit Mark(Spent* spent)
        : m_spent(spent),
          m_cpu(ProcessCpuSeconds()),
          m_times(ThreadTimes::Now()),
          m_calls(ThreadCallCounts()) {}
    ~Mark() {
      if (m_spent == nullptr) return;
      const CallCounts calls = ThreadCallCounts() - m_calls;
      m_spent->calls.allocations += calls.allocations;
      m_spent->calls.locks += calls.locks;
      m_spent->cpu += ProcessCpuSeconds() - m_cpu;
      m_spent->active += ThreadTimes::Active(m_times, ThreadTimes::Now());
    }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

   private:
    Spent* m_spent;
    double m_cpu;
    ThreadTimes m_times;
    CallCounts m_calls;
  };

  BenchDir m_logs;
  LoopbackGateway m_gateway;
};

void BM_LiveUpdateBatchOfItems(benchmark::State& state) {
  BatchWorld& world = BatchWorld::Instance();
  BatchWorld::Spent spent;
  const FailureReason why;
  for (auto _ : state) {
    const CUrError sent = world.PlayAll(&state, kItems, &spent);
    if (sent.IsError()) {
      why.Skip(state, "a batch was not sent", sent);
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  const double items = static_cast<double>(state.iterations() * kItems);
  state.counters["cpu_us_per_item"] = spent.cpu * 1e6 / items;
  state.counters["active_us_per_item"] = spent.active * 1e6 / items;
  if (CallCountsHooked()) {
    state.counters["allocations_per_item"] = static_cast<double>(spent.calls.allocations) / items;
  }
}
BENCHMARK(BM_LiveUpdateBatchOfItems)->Unit(benchmark::kMillisecond)->UseRealTime();

void PeakMemory(benchmark::State& state, int count) {
  BatchWorld& world = BatchWorld::Instance();
  MeasurePeakMemory(state, [&] { return !world.PlayAll(nullptr, count).IsError(); });
}
void BM_PeakMemory100k(benchmark::State& state) { PeakMemory(state, kItems); }
void BM_PeakMemory10k(benchmark::State& state) { PeakMemory(state, kFewItems); }
BENCHMARK(BM_PeakMemory100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemory10k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainHttpPostsOfTheSameBatches(benchmark::State& state) {
  MeasureBareRoundTrips(state, BatchWorld::Instance().RecordRequests(), kItems);
}
BENCHMARK(BM_PlainHttpPostsOfTheSameBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

// The counted run sends to a responder that answers each request with an
// empty 200, as the gateway answers these, and leaves its threads out of
// the count: the gateway reads every message it gets, and that work,
// the same on both sides, would only water the ratio down.
LoopbackHttpServer& CountedResponder() {
  static LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
    LeaveThreadUncounted();
    return LoopbackHttpServer::Reply{200, "text/xml", "", {}};
  });
  // Its threads' waits for their sockets are not the batch's.
  static const bool kept =
      (server.KeepConnections(), server.WaitWithoutBound(), server.ForgetRequests(),
       server.CallOnWaking([] {
         LeaveThreadUncounted();
         LeaveThreadOutOfWaitCounts();
       }),
       true);
  (void)kept;
  return server;
}

// Items a counted stretch takes; a first run of kCountedWarmUpItems
// before, in the stretch but dropped from it, opens the connection and
// lets the responder's thread leave.
constexpr int kCountedItems = 10000;
constexpr int kCountedWarmUpItems = 100;

void SetInstructionsPerItem(benchmark::State& state, uint64_t instructions) {
  if (instructions == 0) {
    state.SkipWithError("nothing counted");
    return;
  }
  state.counters["instructions_per_item"] =
      static_cast<double>(instructions) / static_cast<double>(kCountedItems);
}

// The same, with the system calls per item beside.
void SetCountsPerItem(benchmark::State& state, const StretchCounts& counts) {
  SetInstructionsPerItem(state, counts.instructions);
  if (counts.instructions == 0) return;
  state.counters["system_calls_per_item"] =
      static_cast<double>(counts.systemCalls) / static_cast<double>(kCountedItems);
}

void UseCountedResponder() {
  BatchWorld::Instance();  // sets the gateway's address first
  I2::Utils::ConfigStore::Instance().Set(I2::Services::kWebServerUrlKey,
                                         CountedResponder().Url("/ws"));
}

// Each figure is counted as the least of this many counts: what the
// heap's history adds to the allocator's searches varies from count to
// count.
constexpr int kCountedStretches = 3;

void CountedLiveUpdateBatch(benchmark::State& state) {
  UseCountedResponder();
  BatchWorld& world = BatchWorld::Instance();
  StretchCounts counted;
  BatchWorld::Spent spent;
  WaitCounts program;
  const FailureReason why;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      CountedInstructions count;
      CUrError sent = world.PlayAll(nullptr, kCountedWarmUpItems);
      if (sent.IsError()) {
        why.Skip(state, "a batch was not sent", sent);
        return StretchCounts();
      }
      count.Restart();
      spent = BatchWorld::Spent();
      const WaitCounts before = ProgramWaitCounts();
      sent = world.PlayAll(nullptr, kCountedItems, &spent);
      if (sent.IsError()) {
        why.Skip(state, "a batch was not sent", sent);
        return StretchCounts();
      }
      program = ProgramWaitCounts() - before;
      count.Stop();
      return count.counts();
    });
  }
  SetCountsPerItem(state, counted);
  if (CallCountsHooked()) {
    state.counters["allocations_per_item"] =
        static_cast<double>(spent.calls.allocations) / kCountedItems;
    state.counters["locks_per_item"] = static_cast<double>(spent.calls.locks) / kCountedItems;
    state.counters["own_waits_and_requests"] =
        static_cast<double>(program.waits + program.transfers);
    state.counters["requests"] = static_cast<double>(program.transfers);
    state.counters["file_calls_and_requests"] =
        static_cast<double>(program.fileCalls + program.transfers);
  }
}

void CountedPlainPosts(benchmark::State& state) {
  UseCountedResponder();
  const FailureReason why;
  const std::vector<I2::Http::HttpRequest> all = BatchWorld::Instance().RecordRequests();
  const size_t batches = static_cast<size_t>(kCountedItems) * all.size() / kItems;
  const std::vector<I2::Http::HttpRequest> requests(all.begin(), all.begin() + batches);
  StretchCounts counted;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&]() -> StretchCounts {
      KeptConnection connection;
      CountedInstructions count;
      if (requests.empty() || !connection.RoundTrip(requests.front())) {
        if (requests.empty()) {
          why.Skip(state, "no requests recorded");
          return StretchCounts();
        }
        state.SkipWithError(("round trip failed: " + connection.failure()).c_str());
        return StretchCounts();
      }
      count.Restart();
      if (!connection.RoundTrips(requests)) {
        state.SkipWithError(("round trip failed: " + connection.failure()).c_str());
        return StretchCounts();
      }
      count.Stop();
      return count.counts();
    });
  }
  SetCountsPerItem(state, counted);
}

// The least a sender of these batches does before its posts: the same
// items, as plain values, written into requests of kBatchItems each, into
// one kept body, by a minimal writer of the very bytes the batch sends. It
// shares no code with the batch (a slip in the message writer would grow
// both sides of a line and hide there).
constexpr int kBatchItems = 50;
#define OUT_OF_LINE __attribute__((noinline, noclone))

class MinimalRequestWriter {
 public:
  explicit MinimalRequestWriter(std::string& body) : m_body(body) {}

  void Open() { m_body.assign("<App.KWCentralIndexItemReq requestType=\"9\">"); }
  // False when a text needs a reference, which these items never do.
  OUT_OF_LINE bool Item(const PlainItem& item) {
    m_body += "<items dataType=\"";
    Number(item.dataType);
    m_body += "\"><value>";
    for (const auto& pair : item.pairs) {
      m_body += "<nameValues name=\"";
      if (!Text(pair.first)) return false;
      m_body += "\" value=\"";
      if (!Text(pair.second)) return false;
      m_body += "\"/>";
    }
    m_body += "</value></items>";
    return true;
  }
  bool Close(int64_t subclientId, std::string_view mailbox) {
    m_body += "<app subclientId=\"";
    Number(subclientId);
    m_body += "\" guid=\"";
    if (!Text(mailbox)) return false;
    m_body += "\"/></App.KWCentralIndexItemReq>";
    return true;
  }

 private:
  bool Text(std::string_view text) { return AppendPlainText(m_body, text); }
  void Number(int64_t value) { AppendDecimal(m_body, value); }

  std::string& m_body;
};

// Writes the requests of `items` into `body` one after another, each handed
// to `written` when complete; false when one could not be written.
template <typename Written>
bool WriteRequests(const std::vector<PlainItem>& items, std::string& body, Written written) {
  MinimalRequestWriter writer(body);
  for (size_t at = 0; at < items.size(); at += kBatchItems) {
    writer.Open();
    for (size_t i = at; i < at + kBatchItems && i < items.size(); ++i) {
      if (!writer.Item(items[i])) return false;
    }
    if (!writer.Close(kSubclientId, kMailbox)) return false;
    written(body);
  }
  return true;
}

// Whether the minimal writer writes the very bodies the batch sent for
// the first kCountedItems items.
bool WritesTheBatchesBytes() {
  const std::vector<I2::Http::HttpRequest> sent = BatchWorld::Instance().RecordRequests();
  std::vector<PlainItem> items;
  for (int n = 0; n < kCountedItems; ++n) items.push_back(PlainItemOf(n));
  std::string body;
  size_t request = 0;
  bool same = true;
  const bool written = WriteRequests(items, body, [&](const std::string& made) {
    same = same && request < sent.size() && sent[request].body == made;
    ++request;
  });
  return written && same;
}

void CountedWriteTheRequests(benchmark::State& state) {
  if (!WritesTheBatchesBytes()) {
    state.SkipWithError("the minimal writer's requests differ from the batch's");
    return;
  }
  // Each share of the items is counted as the least of its own counts,
  // made in turn: what the heap's history adds to the allocator's
  // searches differs from one share to the next.
  const size_t shares = kCountedItems / kItemsMadeAtOnce;
  std::vector<uint64_t> least(shares, 0);
  for (auto _ : state) {
    for (int pass = 0; pass < kCountedStretches; ++pass) {
      std::vector<PlainItem> items;
      std::string body;
      for (size_t share = 0; share < shares; ++share) {
        const int first = static_cast<int>(share) * kItemsMadeAtOnce;
        items.clear();
        for (int n = first; n < first + kItemsMadeAtOnce; ++n) items.push_back(PlainItemOf(n));
        CountedInstructions count;
        if (!WriteRequests(items, body, [](const std::string& made) {
              benchmark::DoNotOptimize(made.data());
            })) {
          state.SkipWithError("a request did not write");
          return;
        }
        const uint64_t counted = count.Stop();
        least[share] = pass == 0 ? counted : std::min(least[share], counted);
      }
    }
  }
  uint64_t instructions = 0;
  for (const uint64_t counted : least) {
    if (counted == 0) return SetInstructionsPerItem(state, 0);
    instructions += counted;
  }
  SetInstructionsPerItem(state, instructions);
}

}  // namespace

int main(int argc, char** argv) {
  if (CountingInstructions()) {
    // The writing first: the heap it starts from, which decides how long
    // the allocator searches, is then the same in every run, before the
    // counted batches' threads have freed into it in the schedule's order.
    for (auto* counted :
         {benchmark::RegisterBenchmark("CountedWriteTheRequests", CountedWriteTheRequests),
          benchmark::RegisterBenchmark("CountedLiveUpdateBatch", CountedLiveUpdateBatch),
          benchmark::RegisterBenchmark("CountedPlainPosts", CountedPlainPosts)}) {
      counted->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return RunCountedAndCompare(
        argc, argv,
        {{"live-update instructions/item: batch, plain posts of its requests taken off, vs "
          "writing the requests",
          "CountedLiveUpdateBatch", "CountedWriteTheRequests", "instructions_per_item", false, "",
          kBatchInstructionsGoal, 0, "CountedPlainPosts"},
         {"live-update instructions/item: batch vs plain HTTP posts", "CountedLiveUpdateBatch",
          "CountedPlainPosts", "instructions_per_item", false},
         {"live-update system calls/item: batch vs plain HTTP posts of its requests",
          "CountedLiveUpdateBatch", "CountedPlainPosts", "system_calls_per_item", false, "",
          kBatchSystemCallsGoal},
         {"live-update requests and our own waits vs requests", "CountedLiveUpdateBatch",
          "CountedLiveUpdateBatch", "own_waits_and_requests", false, "requests",
          kOwnWaitsGoal},
         {"live-update requests and the program's file calls vs requests",
          "CountedLiveUpdateBatch", "CountedLiveUpdateBatch", "file_calls_and_requests", false,
          "requests", kFileCallsGoal}},
        {{"live-update allocations per item vs bound", "CountedLiveUpdateBatch",
          "allocations_per_item", kAllocationsPerItemBound},
         {"live-update locks per item vs bound", "CountedLiveUpdateBatch", "locks_per_item",
          kLocksPerItemBound}});
  }
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"live-update items/s: batch vs plain HTTP posts", "BM_LiveUpdateBatchOfItems",
        "BM_PlainHttpPostsOfTheSameBatches", "items_per_second", true},
       {"live-update CPU/item: batch vs plain HTTP posts", "BM_LiveUpdateBatchOfItems",
        "BM_PlainHttpPostsOfTheSameBatches", "cpu_us_per_item", false, "", kBatchCpuGoal},
       {"live-update time/item, waits for a core left out: batch vs plain posts",
        "BM_LiveUpdateBatchOfItems", "BM_PlainHttpPostsOfTheSameBatches", "active_us_per_item",
        false},
       {"peak memory: the batch taking 100,000 vs 10,000 items", "BM_PeakMemory100k",
        "BM_PeakMemory10k", "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
