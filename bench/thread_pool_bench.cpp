// The thread pool beside a plain per-id queue (FIFO per serial id, ids
// served round robin, nothing else), each running 1,000,000 trivial items on
// two workers, with serial ids in runs of 1,000 (a stream's re-queued logs),
// spread over 1,000 ids, one id of its own per item, or without ids. With
// one id per item it also stands beside a minimal keyed pool: one FIFO of
// all items and the set of ids running, a worker taking the oldest item
// whose id is not running; there the plain queue is one that allocates
// nothing per item. Every figure also comes as this process's CPU time per
// item, the workers' included. Last, the peak memory of our pool running
// 1,000,000 items with one id each beside 100,000, fed so that at most
// kQueuedAtMost wait at a time: a queue holds what it is given, so the
// figure shows what the pool keeps besides (per id, per item run), which
// must not grow with the items run.
//
// In the program's counted run under callgrind: the instructions per item
// of ours beside the minimal keyed pool, one id per item, a figure the
// load does not move. Only the work that is the same whatever the schedule
// is counted: the items are queued while both workers are held in an item
// of their own, then run with work always waiting, so no worker sleeps or
// is woken per item (what sleeping and waking cost, the timed lines show).
// The same stretch's system calls, the waits and wakes left out, beside
// its items; and the waits of ours (a sleep, a yield, a timed wait nobody
// ends) while items are handed to sleeping workers, beside those items.
//
// Last, items of a few microseconds' work queued tens of microseconds
// apart, longer than a worker would watch for work, with one busy thread
// per core beside the pools (an index server runs many pools at once). The
// figure is items per second of the CPU the pool takes, the queuing
// thread's and the workers', the busy threads' left out: on a machine whose
// cores are all busy that CPU is taken from the other work, and the rate
// the pool keeps is what the CPU it is given buys. A pool whose idle
// workers watched for work instead of sleeping would burn CPU the busy
// threads need and fall behind the plain queue, which only sleeps and
// wakes, even where the scheduler still gives the queuing thread its
// share. The rate in time is shown beside it: it is mostly the share the
// queuing thread gets, which swings with the load from run to run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/support/bench_report.h"
#include "bench/support/busy_cores.h"
#include "bench/support/call_counts.h"
#include "bench/support/counted_instructions.h"
#include "bench/support/peak_memory.h"
#include "bench/support/process_cpu.h"
#include "platform/runtime/kw_thread_pool.h"

namespace {

constexpr long long kItems = 1000000;
// The counted run's figures: the instructions per item of running
// kCountedItems items with an id each, the queuing thread's and the
// workers' alike, the pool's making and ending included.
constexpr long long kCountedItems = 100000;
constexpr long long kFewItems = 100000;
constexpr unsigned kThreads = 2;
// The least share of the plain queue's rate that ours keeps beside busy cores.
constexpr double kBusyCoresGoal = 0.9;
// The most instructions per item ours may take beside the minimal keyed
// pool, both counted under callgrind with the workers held while the
// items are queued: 618.1 and 585.2 (1.056) with the counting hooks
// linked in, the same to the tenth in every run, quiet, beside a busy
// thread per core and with one CPU shared (on another machine 618.1 and
// 556.2, 1.111). A shared_ptr copy per item (1.146 without the hooks), a
// lock or an allocation per item more fails it.
constexpr double kPoolInstructionsGoal = 1.12;
// The items run with work always waiting (the instructions' stretch, the
// pool's making and ending included) and the system calls they take, the
// waits, the wakes and the clock left out (support/counted_instructions.
// cpp), over the items: 29-40 system calls for 100,000 items (the pool's
// threads made and ended), 1.000. Not a count that repeats: callgrind puts
// a thread's wait down to the function another thread was in when its
// turn came back, where the waits left out are not looked for. A system
// call per hundred items reads 1.01.
constexpr double kSystemCallsGoal = 1.005;
// The same stretch's system calls as the C library's wrappers make them
// (support/counted_instructions.h), which repeat: the pool's threads made
// (clone, clone3) and ended (madvise of their stacks), 6 for 100,000 items
// in every run, quiet, beside a busy thread per core and with one CPU
// shared; the count itself is the goal, so a single call more fails.
constexpr double kWrapperSystemCallsGoal = (kCountedItems + 6.0) / kCountedItems;
// The items handed to sleeping workers and the waits of ours for time
// while they run, over the items: 1 when no thread of ours waits but for
// another, the count itself, so a single wait of ours fails; a wait per
// hand-off reads 2, one per round 1.5.
constexpr double kOwnWaitsGoal = 1;
// The most instructions per item handed to a sleeping worker ours may take
// beside the minimal keyed pool, both counted under callgrind from an idle
// pool, the least of five counts each: 1.10k-1.15k and 1.10k-1.24k
// (0.912-1.012, quiet, beside a busy thread per core and with one CPU
// shared; which thread the wake-up lets run first moves both). A worker
// that watches for work a while before it sleeps (2,000 turns of a pause,
// no yield) reads 1.655-1.725 (1.91k-1.95k). The goal sits a quarter above
// the highest, twice their spread.
constexpr double kHandOffInstructionsGoal = 1.25;

enum Layout { kRunsOf1000 = 0, kSpreadOver1000 = 1, kNoIds = 2, kOneIdEach = 3 };

TP_SerialID IdOf(Layout layout, long long i) {
  switch (layout) {
    case kRunsOf1000: return i / 1000;
    case kOneIdEach: return i;
    default: return i % 1000;
  }
}

std::atomic<long long> g_ran{0};

void* Count(void*) {
  g_ran.fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

// What both baselines share: a lock, workers, a count of the items not
// finished. A baseline starts the workers in its constructor and stops them
// in its destructor, before its own members go.
class BaselineWorkers {
 public:
  void WaitAll() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_pending == 0; });
  }

 protected:
  template <typename Work>
  void Start(unsigned threads, Work work) {
    for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back(work);
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_exit = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_workers) t.join();
  }

  std::mutex m_mutex;
  std::condition_variable m_ready, m_done;
  long long m_pending = 0;
  bool m_exit = false;

 private:
  std::vector<std::thread> m_workers;
};

// The baseline.
class PlainPerIdQueue : public BaselineWorkers {
 public:
  explicit PlainPerIdQueue(unsigned threads) { Start(threads, [this] { Work(); }); }
  ~PlainPerIdQueue() { Stop(); }

  void Push(bool hasId, TP_SerialID id, TP_ThreadBody body, void* item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_pending;
      if (!hasId) {
        m_noId.push_back(Item{body, item});
      } else {
        Id& q = m_ids[id];
        q.items.push_back(Item{body, item});
        if (q.running || q.items.size() > 1) return;
        m_readyIds.push_back(id);
      }
    }
    m_ready.notify_one();
  }

 private:
  struct Item {
    TP_ThreadBody body;
    void* item;
  };
  struct Id {
    std::deque<Item> items;
    bool running = false;
  };

  void Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_ready.wait(lock, [&] { return m_exit || !m_readyIds.empty() || !m_noId.empty(); });
      if (m_readyIds.empty() && m_noId.empty()) return;
      const bool fromId = !m_readyIds.empty();
      TP_SerialID id = 0;
      Item item;
      if (fromId) {
        id = m_readyIds.front();
        m_readyIds.pop_front();
        Id& q = m_ids[id];
        item = q.items.front();
        q.items.pop_front();
        q.running = true;
      } else {
        item = m_noId.front();
        m_noId.pop_front();
      }
      lock.unlock();
      item.body(item.item);
      lock.lock();
      if (fromId) {
        auto it = m_ids.find(id);
        it->second.running = false;
        if (it->second.items.empty()) {
          m_ids.erase(it);
        } else {
          m_readyIds.push_back(id);
        }
      }
      if (--m_pending == 0) m_done.notify_all();
    }
  }

  std::unordered_map<TP_SerialID, Id> m_ids;
  std::deque<TP_SerialID> m_readyIds;
  std::deque<Item> m_noId;
};

// The plain baseline of one id per item: one FIFO of items and, per
// running id, the items held back behind it. An id has an entry only while
// it runs, and the entries of ids that stopped are kept for the next ones,
// so once the FIFO has grown nothing is allocated per item.
class PlainFifoQueue : public BaselineWorkers {
 public:
  explicit PlainFifoQueue(unsigned threads) {
    m_running.reserve(2 * threads);
    Start(threads, [this] { Work(); });
  }
  ~PlainFifoQueue() { Stop(); }

  void Push(TP_SerialID id, TP_ThreadBody body, void* item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_pending;
      m_items.push_back(Item{id, body, item});
    }
    m_ready.notify_one();
  }

 private:
  struct Item {
    TP_SerialID id;
    TP_ThreadBody body;
    void* item;
  };
  using Running = std::unordered_map<TP_SerialID, std::deque<Item>>;

  Running::iterator StartRunning(TP_SerialID id) {
    if (m_spare.empty()) return m_running.emplace(id, std::deque<Item>()).first;
    Running::node_type entry = std::move(m_spare.back());
    m_spare.pop_back();
    entry.key() = id;
    return m_running.insert(std::move(entry)).position;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_ready.wait(lock, [&] { return m_exit || !m_items.empty(); });
      if (m_items.empty()) return;
      Item item = m_items.front();
      m_items.pop_front();
      auto running = m_running.find(item.id);
      if (running != m_running.end()) {
        running->second.push_back(item);
        continue;
      }
      running = StartRunning(item.id);
      // The item, then those held back behind it, in order.
      for (;;) {
        lock.unlock();
        item.body(item.item);
        lock.lock();
        if (--m_pending == 0) m_done.notify_all();
        if (running->second.empty()) break;
        item = running->second.front();
        running->second.pop_front();
      }
      m_spare.push_back(m_running.extract(running));
    }
  }

  std::deque<Item> m_items;
  Running m_running;
  std::vector<Running::node_type> m_spare;
};

// The second baseline.
class MinimalKeyedPool : public BaselineWorkers {
 public:
  explicit MinimalKeyedPool(unsigned threads) { Start(threads, [this] { Work(); }); }
  ~MinimalKeyedPool() { Stop(); }

  void Push(TP_SerialID id, TP_ThreadBody body, void* item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_pending;
      m_items.push_back(Item{id, body, item});
    }
    m_ready.notify_one();
  }

 private:
  struct Item {
    TP_SerialID id;
    TP_ThreadBody body;
    void* item;
  };

  // The oldest item whose id is not running, or end().
  std::deque<Item>::iterator Runnable() {
    auto it = m_items.begin();
    while (it != m_items.end() && m_running.count(it->id) != 0) ++it;
    return it;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      std::deque<Item>::iterator next;
      m_ready.wait(lock, [&] {
        next = Runnable();
        return m_exit || next != m_items.end();
      });
      if (next == m_items.end()) return;
      const Item item = *next;
      m_items.erase(next);
      m_running.insert(item.id);
      lock.unlock();
      item.body(item.item);
      lock.lock();
      m_running.erase(item.id);
      // An item held back behind this id may now run.
      m_ready.notify_one();
      if (--m_pending == 0) m_done.notify_all();
    }
  }

  std::deque<Item> m_items;
  std::unordered_set<TP_SerialID> m_running;
};

void Check(benchmark::State& state, long long expected) {
  if (g_ran.load() != expected) state.SkipWithError("items lost");
  g_ran = 0;
}

// Adds this process's CPU time over its life to `seconds`.
class ProcessCpu {
 public:
  explicit ProcessCpu(double& seconds) : m_seconds(seconds), m_start(ProcessCpuSeconds()) {}
  ~ProcessCpu() { m_seconds += ProcessCpuSeconds() - m_start; }
  ProcessCpu(const ProcessCpu&) = delete;
  ProcessCpu& operator=(const ProcessCpu&) = delete;

 private:
  double& m_seconds;
  double m_start;
};

void ReportItems(benchmark::State& state, double cpuSeconds) {
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["cpu_us_per_item"] =
      cpuSeconds * 1e6 / static_cast<double>(state.iterations() * kItems);
}

// Runs `items` items of `layout` through a pool of ours, to their end.
void RunOurs(Layout layout, long long items) {
  KwThreadPool pool("bench", kThreads);
  for (long long i = 0; i < items; ++i) {
    if (layout == kNoIds) {
      pool.doWork(TP_NO_SERIAL_ID, Count, nullptr);
    } else {
      pool.doWork(IdOf(layout, i), Count, nullptr);
    }
  }
  pool.waitForAllWork();
}

void BM_PoolOurs(benchmark::State& state) {
  const Layout layout = static_cast<Layout>(state.range(0));
  double cpuSeconds = 0;
  for (auto _ : state) {
    const ProcessCpu cpu(cpuSeconds);
    RunOurs(layout, kItems);
    Check(state, kItems);
  }
  ReportItems(state, cpuSeconds);
}

constexpr long long kQueuedAtMost = 10000;

// Runs `items` items with an id each through a pool of ours, queuing the
// next only while fewer than kQueuedAtMost wait.
void RunOursFedSteadily(long long items) {
  KwThreadPool pool("bench", kThreads);
  for (long long i = 0; i < items; ++i) {
    while (i - g_ran.load(std::memory_order_relaxed) >= kQueuedAtMost) std::this_thread::yield();
    pool.doWork(IdOf(kOneIdEach, i), Count, nullptr);
  }
  pool.waitForAllWork();
}

void PeakMemory(benchmark::State& state, long long items) {
  MeasurePeakMemory(state, [items] {
    RunOursFedSteadily(items);
    return g_ran.exchange(0) == items;
  });
}
void BM_PeakMemory1M(benchmark::State& state) { PeakMemory(state, kItems); }
void BM_PeakMemory100k(benchmark::State& state) { PeakMemory(state, kFewItems); }
BENCHMARK(BM_PeakMemory1M)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemory100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PoolPlainPerIdQueue(benchmark::State& state) {
  const Layout layout = static_cast<Layout>(state.range(0));
  double cpuSeconds = 0;
  for (auto _ : state) {
    const ProcessCpu cpu(cpuSeconds);
    PlainPerIdQueue queue(kThreads);
    for (long long i = 0; i < kItems; ++i) {
      queue.Push(layout != kNoIds, IdOf(layout, i), Count, nullptr);
    }
    queue.WaitAll();
    Check(state, kItems);
  }
  ReportItems(state, cpuSeconds);
}

// Runs one id per item through `Queue` (a baseline with Push(id, body, item)).
template <typename Queue>
void OneIdEach(benchmark::State& state) {
  double cpuSeconds = 0;
  for (auto _ : state) {
    const ProcessCpu cpu(cpuSeconds);
    Queue queue(kThreads);
    for (long long i = 0; i < kItems; ++i) queue.Push(IdOf(kOneIdEach, i), Count, nullptr);
    queue.WaitAll();
    Check(state, kItems);
  }
  ReportItems(state, cpuSeconds);
}

void BM_PoolMinimalKeyedOneIdEach(benchmark::State& state) { OneIdEach<MinimalKeyedPool>(state); }
BENCHMARK(BM_PoolMinimalKeyedOneIdEach)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps every worker of a pool inside an item of its own while the counted
// items are queued: with no worker asleep, queuing wakes none, and once let
// go the workers find work waiting until the last item, so how the threads
// take turns moves no count by more than a lock met taken now and then.
class HeldWorkers {
 public:
  // Queues one holding item per worker through `push(id, body, item)` and
  // returns once every worker is in one.
  template <typename Push>
  HeldWorkers(unsigned workers, Push push) : m_workers(workers) {
    for (unsigned i = 0; i < workers; ++i) push(kFirstId - 1 - i, Hold, this);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_held == m_workers; });
  }
  // Lets the workers go on to the items queued meanwhile.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
    }
    m_changed.notify_all();
  }

  // Below the ids of the counted items.
  static constexpr TP_SerialID kFirstId = 0;

 private:
  static void* Hold(void* self) {
    auto& held = *static_cast<HeldWorkers*>(self);
    std::unique_lock<std::mutex> lock(held.m_mutex);
    ++held.m_held;
    held.m_changed.notify_all();
    held.m_changed.wait(lock, [&] { return held.m_released; });
    return nullptr;
  }

  const unsigned m_workers;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  unsigned m_held = 0;
  bool m_released = false;
};

// Queues the counted items to `pool` while its workers are held, lets them
// go and waits for the end.
template <typename Pool>
void HeldThenRun(Pool& pool) {
  HeldWorkers held(kThreads, [&](TP_SerialID id, TP_ThreadBody body, void* item) {
    pool.Push(id, body, item);
  });
  for (long long i = 0; i < kCountedItems; ++i) pool.Push(IdOf(kOneIdEach, i), Count, nullptr);
  held.Release();
  pool.WaitAll();
}

// Our pool under the names of the minimal keyed pool's calls.
class OurPool {
 public:
  explicit OurPool(unsigned threads) : m_pool("bench", threads) {}
  void Push(TP_SerialID id, TP_ThreadBody body, void* item) { m_pool.doWork(id, body, item); }
  void WaitAll() { m_pool.waitForAllWork(); }

 private:
  KwThreadPool m_pool;
};

// The least of a few counts, which the lock met taken now and then can
// only raise.
constexpr int kCountedStretches = 5;

template <typename Run>
void CountItems(benchmark::State& state, Run run) {
  StretchCounts counted;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&] {
      CountedInstructions count;
      run();
      count.Stop();
      Check(state, kCountedItems);
      return count.counts();
    });
  }
  if (counted.instructions == 0) {
    state.SkipWithError("nothing counted");
    return;
  }
  const double items = static_cast<double>(kCountedItems);
  state.counters["instructions_per_item"] = static_cast<double>(counted.instructions) / items;
  state.counters["system_calls_and_items"] = static_cast<double>(counted.systemCalls) + items;
  state.counters["wrapper_system_calls_and_items"] =
      static_cast<double>(counted.wrapperSystemCalls) + items;
  state.counters["items"] = items;
}

// HeldThenRun on a pool of `Pool` made for it (the minimal keyed pool's
// calls), the pool's making and ending included.
template <typename Pool>
void HeldThenRunOn() {
  Pool pool(kThreads);
  HeldThenRun(pool);
}

void CountedPoolOurs(benchmark::State& state) {
  CountItems(state, [] { HeldThenRunOn<OurPool>(); });
}

void CountedPoolMinimalKeyed(benchmark::State& state) {
  CountItems(state, [] { HeldThenRunOn<MinimalKeyedPool>(); });
}

// Items handed to sleeping workers: each of `rounds` rounds queues
// kThreads items of ids of their own to `pool`, idle, and waits for it to
// be idle again, so every item passes the hand-off that wakes a worker, and
// every worker runs out of work after it.
template <typename Pool>
void HandOffRounds(Pool& pool, long long rounds) {
  for (long long round = 0; round < rounds; ++round) {
    for (unsigned i = 0; i < kThreads; ++i) {
      pool.Push(IdOf(kOneIdEach, round * kThreads + i), Count, nullptr);
    }
    pool.WaitAll();
  }
}

// The instructions per item handed to sleeping workers, the queuing
// thread's and the workers' alike, counted from pools made and idle
// (before the stretch) to their last item's end: what a worker does from
// the moment it finds no work to the moment it has taken the next item,
// waking included, which the stretch with work always waiting never
// meets. The least of kCountedStretches counts: which of the threads the
// wake-up lets run first moves a count, never below the hand-off's own
// work.
constexpr long long kCountedHandOffRounds = 200;

template <typename Pool>
void CountHandOffs(benchmark::State& state) {
  StretchCounts counted;
  for (auto _ : state) {
    counted = LeastCounts(kCountedStretches, [&] {
      Pool pool(kThreads);
      pool.WaitAll();
      CountedInstructions count;
      HandOffRounds(pool, kCountedHandOffRounds);
      count.Stop();
      Check(state, kCountedHandOffRounds * kThreads);
      return count.counts();
    });
  }
  if (counted.instructions == 0) {
    state.SkipWithError("nothing counted");
    return;
  }
  state.counters["instructions_per_item"] =
      static_cast<double>(counted.instructions) / (kCountedHandOffRounds * kThreads);
}

void CountedHandOffsOurs(benchmark::State& state) { CountHandOffs<OurPool>(state); }
void CountedHandOffsMinimalKeyed(benchmark::State& state) {
  CountHandOffs<MinimalKeyedPool>(state);
}

// The waits of the pool's threads and the queuing thread for time (a
// sleep, a poll, a timed wait nobody ends) while items are handed to
// sleeping workers. Waiting for each other is not counted; a wait of ours
// at the hand-off shows as a call per item however short.
constexpr long long kHandedOffRounds = 50;

void CountedPoolWaits(benchmark::State& state) {
  WaitCounts used;
  for (auto _ : state) {
    OurPool pool(kThreads);
    pool.WaitAll();
    const WaitCounts before = ProgramWaitCounts();
    HandOffRounds(pool, kHandedOffRounds);
    used = ProgramWaitCounts() - before;
    Check(state, kHandedOffRounds * kThreads);
  }
  if (!CallCountsHooked()) return;
  const double items = static_cast<double>(kHandedOffRounds * kThreads);
  state.counters["own_waits_and_items"] = static_cast<double>(used.waits) + items;
  state.counters["items"] = items;
}

// Beside a busy thread per core, items that take a few microseconds each,
// queued one id each by a thread that works over ten times as long between
// them: the workers run out of work between items, as a pool's do between
// the logs of a stream, for longer than a watch for work would last.
constexpr long long kSpacedItems = 4000;  // per turn, eight turns a run
constexpr int kSpinSteps = 2000;   // a few microseconds
constexpr int kGapSteps = 30000;   // some 60 microseconds

void Spin(int steps) {
  volatile unsigned long sum = 0;
  for (int i = 0; i < steps; ++i) sum = sum + static_cast<unsigned long>(i);
}

void* WorkAndCount(void*) {
  Spin(kSpinSteps);
  return Count(nullptr);
}

// Queues the spaced items through `push(id, body)`, then waits with `wait`.
template <typename Push, typename WaitAll>
void SpacedItems(benchmark::State& state, Push push, WaitAll wait) {
  for (long long i = 0; i < kSpacedItems; ++i) {
    Spin(kGapSteps);
    push(i, WorkAndCount);
  }
  wait();
  Check(state, kSpacedItems);
}

// The wall time and the CPU time, the busy threads' left out, of one side.
struct SpacedCost {
  double seconds = 0;
  double cpuSeconds = 0;
};

// Ours and the plain queue in turns (ours, plain, plain, ours, twice), so
// that both meet the same load of a machine whose pace swings from one
// moment to the next; the figures of each are over all its turns.
void BM_PoolSpacedBusyCoresInTurns(benchmark::State& state) {
  BusyCores busy;
  SpacedCost cost[2];  // ours, plain
  for (auto _ : state) {
    for (const bool ours : {true, false, false, true, true, false, false, true}) {
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = ProcessCpuSeconds() - busy.CpuSeconds();
      if (ours) {
        KwThreadPool pool("bench", kThreads);
        SpacedItems(
            state, [&](long long i, TP_ThreadBody body) { pool.doWork(i, body, nullptr); },
            [&] { pool.waitForAllWork(); });
      } else {
        PlainFifoQueue queue(kThreads);
        SpacedItems(
            state, [&](long long i, TP_ThreadBody body) { queue.Push(i, body, nullptr); },
            [&] { queue.WaitAll(); });
      }
      SpacedCost& side = cost[ours ? 0 : 1];
      side.cpuSeconds += ProcessCpuSeconds() - busy.CpuSeconds() - cpuStart;
      side.seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const double items = static_cast<double>(4 * state.iterations() * kSpacedItems);  // of each
  state.SetItemsProcessed(static_cast<int64_t>(2 * items));
  state.counters["ours_items_per_cpu_second"] = items / cost[0].cpuSeconds;
  state.counters["plain_items_per_cpu_second"] = items / cost[1].cpuSeconds;
  state.counters["ours_items_per_second"] = items / cost[0].seconds;
  state.counters["plain_items_per_second"] = items / cost[1].seconds;
}
BENCHMARK(BM_PoolSpacedBusyCoresInTurns)->Unit(benchmark::kMillisecond)->UseRealTime();

// Separate names per layout, so that the summary can pair them.
void BM_PoolOursRunsOf1000(benchmark::State& s) { BM_PoolOurs(s); }
void BM_PoolPlainRunsOf1000(benchmark::State& s) { BM_PoolPlainPerIdQueue(s); }
void BM_PoolOursSpread(benchmark::State& s) { BM_PoolOurs(s); }
void BM_PoolPlainSpread(benchmark::State& s) { BM_PoolPlainPerIdQueue(s); }
void BM_PoolOursOneIdEach(benchmark::State& s) { BM_PoolOurs(s); }
void BM_PoolPlainOneIdEach(benchmark::State& s) { OneIdEach<PlainFifoQueue>(s); }
void BM_PoolOursNoIds(benchmark::State& s) { BM_PoolOurs(s); }
void BM_PoolPlainNoIds(benchmark::State& s) { BM_PoolPlainPerIdQueue(s); }

BENCHMARK(BM_PoolOursRunsOf1000)->Arg(kRunsOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolPlainRunsOf1000)->Arg(kRunsOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolOursSpread)->Arg(kSpreadOver1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolPlainSpread)->Arg(kSpreadOver1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolOursOneIdEach)->Arg(kOneIdEach)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolPlainOneIdEach)->Arg(kOneIdEach)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolOursNoIds)->Arg(kNoIds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolPlainNoIds)->Arg(kNoIds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (CountingInstructions()) {
    for (auto* counted :
         {benchmark::RegisterBenchmark("CountedPoolOurs", CountedPoolOurs),
          benchmark::RegisterBenchmark("CountedPoolMinimalKeyed", CountedPoolMinimalKeyed),
          benchmark::RegisterBenchmark("CountedHandOffsOurs", CountedHandOffsOurs),
          benchmark::RegisterBenchmark("CountedHandOffsMinimalKeyed", CountedHandOffsMinimalKeyed),
          benchmark::RegisterBenchmark("CountedPoolWaits", CountedPoolWaits)}) {
      counted->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return RunCountedAndCompare(argc, argv,
                                {{"pool, one id per item, instructions/item: ours vs minimal keyed",
                                  "CountedPoolOurs", "CountedPoolMinimalKeyed",
                                  "instructions_per_item", false, "", kPoolInstructionsGoal},
                                 {"pool, one id per item, items and the system calls of "
                                  "running them vs items",
                                  "CountedPoolOurs", "CountedPoolOurs", "system_calls_and_items",
                                  false, "items", kSystemCallsGoal},
                                 {"pool, one id per item, items and the C library's system "
                                  "calls of running them vs items",
                                  "CountedPoolOurs", "CountedPoolOurs",
                                  "wrapper_system_calls_and_items", false, "items",
                                  kWrapperSystemCallsGoal},
                                 {"pool, items handed to sleeping workers, instructions/item: "
                                  "ours vs minimal keyed",
                                  "CountedHandOffsOurs", "CountedHandOffsMinimalKeyed",
                                  "instructions_per_item", false, "", kHandOffInstructionsGoal},
                                 {"pool, items handed to sleeping workers and our own waits vs "
                                  "items",
                                  "CountedPoolWaits", "CountedPoolWaits", "own_waits_and_items",
                                  false, "items", kOwnWaitsGoal}});
  }
  return RunBenchmarksAndCompare(
      argc, argv,
      {{"pool, ids in runs of 1,000: ours vs plain", "BM_PoolOursRunsOf1000",
        "BM_PoolPlainRunsOf1000", "items_per_second", true},
       {"pool, ids spread over 1,000: ours vs plain", "BM_PoolOursSpread", "BM_PoolPlainSpread",
        "items_per_second", true},
       {"pool, one id per item: ours vs plain", "BM_PoolOursOneIdEach", "BM_PoolPlainOneIdEach",
        "items_per_second", true},
       {"pool, one id per item: ours vs minimal keyed", "BM_PoolOursOneIdEach",
        "BM_PoolMinimalKeyedOneIdEach", "items_per_second", true},
       {"pool, one id per item, CPU/item: ours vs plain", "BM_PoolOursOneIdEach",
        "BM_PoolPlainOneIdEach", "cpu_us_per_item", false},
       {"pool, one id per item, CPU/item: ours vs minimal keyed", "BM_PoolOursOneIdEach",
        "BM_PoolMinimalKeyedOneIdEach", "cpu_us_per_item", false, "", 2},
       {"pool, spaced items, busy cores beside: ours vs plain", "BM_PoolSpacedBusyCoresInTurns",
        "BM_PoolSpacedBusyCoresInTurns", "ours_items_per_cpu_second", true,
        "plain_items_per_cpu_second", kBusyCoresGoal},
       {"pool, spaced items, busy cores, in time: ours vs plain", "BM_PoolSpacedBusyCoresInTurns",
        "BM_PoolSpacedBusyCoresInTurns", "ours_items_per_second", true, "plain_items_per_second"},
       {"pool, no ids: ours vs plain", "BM_PoolOursNoIds", "BM_PoolPlainNoIds",
        "items_per_second", true},
       {"pool, ours: runs of 1,000 vs spread", "BM_PoolOursRunsOf1000", "BM_PoolOursSpread",
        "items_per_second", true},
       {"pool, ours: peak memory of 1,000,000 vs 100,000 items", "BM_PeakMemory1M",
        "BM_PeakMemory100k", "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}});
}
