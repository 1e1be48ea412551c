#include "platform/runtime/kw_thread_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "platform/base/ev_debug.h"
#include "platform/runtime/thread_start.h"

namespace {

// The pool whose worker is the current thread, if any.
thread_local const KwThreadPool* t_ownPool = nullptr;

}  // namespace

KwThreadPool::KwThreadPool() = default;

KwThreadPool::KwThreadPool(const std::string& name, unsigned threads) : m_name(name) {
  const unsigned wanted = threads == 0 ? 1 : threads;
  unsigned started = 0;
  std::error_code failed;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    failed = StartWorkersLocked(lock, wanted, started);
  }
  if (failed) {
    throw std::system_error(failed, "Thread pool [" + m_name + "] could start only " +
                                        std::to_string(started) + " of its " +
                                        std::to_string(wanted) + " threads");
  }
}

KwThreadPool::~KwThreadPool() { Shutdown(nullptr); }

bool KwThreadPool::initThreadPool(const char* name, int, int, int threads, int) {
  if (name == nullptr || threads < 1) return false;
  try {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_started || m_stopping) return false;
    m_name = name;
    unsigned started = 0;
    return !StartWorkersLocked(lock, static_cast<unsigned>(threads), started);
  } catch (const std::bad_alloc&) {
    return false;  // no room for the name or the list of workers
  }
}

std::error_code KwThreadPool::StartWorkersLocked(std::unique_lock<std::mutex>& lock,
                                                 unsigned threads, unsigned& started) {
  std::error_code failed;
  m_workers.reserve(threads);
  // Each worker waits for the lock before it looks at the pool.
  for (unsigned i = 0; i < threads && !failed; ++i) {
    std::thread worker;
    if (I2::StartThread(worker, [this] { WorkerLoop(); }, failed)) {
      m_workers.push_back(std::move(worker));
    }
  }
  started = static_cast<unsigned>(m_workers.size());
  if (!failed) {
    m_started = true;
    return failed;
  }
  // As a shut-down pool that never took work.
  m_stopping = true;
  ExitAndJoinLocked(lock);
  EvDebug log;
  log.DebugLvl(__PRETTY_FUNCTION__, -1,
               "Thread pool [%s] could start only [%u] of its [%u] threads: %s; it takes no work",
               m_name.c_str(), started, threads, failed.message().c_str());
  return failed;
}

int KwThreadPool::doWork(TP_SerialID serialId, TP_ThreadBody body, void* item, void*) {
  return Enqueue(true, serialId, body, item);
}

int KwThreadPool::doWork(TP_NoSerialId_t, TP_ThreadBody body, void* item, void*) {
  return Enqueue(false, 0, body, item);
}

int KwThreadPool::Enqueue(bool hasSerialId, TP_SerialID serialId, TP_ThreadBody body,
                          void* item) {
  if (body == nullptr) return -1;
  bool wake;
  {
    // A plain lock: trying it in a loop first made the queuing thread and
    // the workers take the lock's cache line from each other, several
    // times the CPU for no gain in throughput.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_refuseWork || !AcceptsWorkLocked()) return -1;
    m_queue.push_back(Entry{hasSerialId, serialId, body, item, m_nextAge++});
    ++m_queued;
    // An item behind a busy id is seen to by the worker that ends the busy
    // one.
    wake = (!hasSerialId || m_busy.find(serialId) == m_busy.end()) && WakeOneLocked();
  }
  if (wake) m_workReady.notify_one();
  return 0;
}

int KwThreadPool::doWorkAll(const std::vector<KwSerialWork>& work) {
  for (const KwSerialWork& w : work) {
    if (w.body == nullptr) return -1;
  }
  size_t wakes = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_refuseWork || !AcceptsWorkLocked()) return -1;
    for (const KwSerialWork& w : work) {
      m_queue.push_back(Entry{true, w.serialId, w.body, w.item, m_nextAge++});
      ++m_queued;
      if (m_busy.find(w.serialId) == m_busy.end() && WakeOneLocked()) ++wakes;
    }
  }
  for (size_t i = 0; i < wakes; ++i) m_workReady.notify_one();
  return 0;
}

// While queued work is being finished, follow-up work queued by the pool's
// own bodies (a step that hands its item on) is still taken, so that it is
// not lost; nothing else is.
bool KwThreadPool::AcceptsWorkLocked() const {
  if (!m_started || m_exit) return false;
  return !m_stopping || OnOwnWorker();
}

bool KwThreadPool::OnOwnWorker() const { return t_ownPool == this; }

unsigned KwThreadPool::getPendingWorkCount(TP_SerialID serialId) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto busy = m_busy.find(serialId);
  size_t count = busy == m_busy.end() ? 0 : busy->second.heldBack.size();
  count += static_cast<size_t>(std::count_if(m_queue.begin(), m_queue.end(), [&](const Entry& e) {
    return e.hasSerialId && e.serialId == serialId;
  }));
  return static_cast<unsigned>(count);
}

int KwThreadPool::forceDiscardQueuedWorkers(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                            TP_ThreadBody onlyBody) {
  return fetchQueuedWorkers(serialId, out, ~0u, onlyBody);
}

int KwThreadPool::forceDiscardQueuedWorkersIf(
    std::list<KwQueuedWork>& out, const std::function<bool(const KwQueuedWork&)>& accept) {
  const std::function<TakeDecision(const KwQueuedWork&)> decide =
      [&accept](const KwQueuedWork& work) { return accept(work) ? kTakeItem : kSkipItem; };
  int taken = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::set<TP_SerialID> ids;
    for (const auto& busy : m_busy) {
      if (!busy.second.heldBack.empty()) ids.insert(busy.first);
    }
    for (const Entry& entry : m_queue) {
      if (entry.hasSerialId) ids.insert(entry.serialId);
    }
    for (TP_SerialID id : ids) taken += TakeQueuedLocked(id, out, ~0u, decide);
  }
  if (taken > 0) m_idle.notify_all();
  return taken;
}

int KwThreadPool::forceDiscardQueuedWorkersIf(
    TP_SerialID serialId, std::list<KwQueuedWork>& out,
    const std::function<bool(const KwQueuedWork&)>& accept) {
  return Take(serialId, out, ~0u,
              [&accept](const KwQueuedWork& work) { return accept(work) ? kTakeItem : kSkipItem; });
}

int KwThreadPool::fetchQueuedWorkers(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                     unsigned maxItems, TP_ThreadBody onlyBody) {
  return Take(serialId, out, maxItems, [onlyBody](const KwQueuedWork& work) {
    return onlyBody == nullptr || work.body == onlyBody ? kTakeItem : kSkipItem;
  });
}

int KwThreadPool::fetchQueuedWorkersWhile(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                          unsigned maxItems,
                                          const std::function<bool(const KwQueuedWork&)>& accept) {
  return Take(serialId, out, maxItems, [&accept](const KwQueuedWork& work) {
    return accept(work) ? kTakeItem : kStopTaking;
  });
}

int KwThreadPool::Take(TP_SerialID serialId, std::list<KwQueuedWork>& out, unsigned maxItems,
                       const std::function<TakeDecision(const KwQueuedWork&)>& decide) {
  int taken;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    taken = TakeQueuedLocked(serialId, out, maxItems, decide);
  }
  if (taken > 0) m_idle.notify_all();
  return taken;
}

// The held-back items of an id are older than its items in the FIFO, so
// they come first.
int KwThreadPool::TakeQueuedLocked(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                   unsigned maxItems,
                                   const std::function<TakeDecision(const KwQueuedWork&)>& decide) {
  unsigned taken = 0;
  bool stopped = false;
  auto visit = [&](const Entry& entry) {
    const KwQueuedWork work{entry.body, entry.item};
    const TakeDecision decision = decide(work);
    if (decision == kStopTaking) stopped = true;
    if (decision != kTakeItem) return false;
    out.push_back(work);
    ++taken;
    return true;
  };
  auto busy = m_busy.find(serialId);
  if (busy != m_busy.end()) {
    auto& heldBack = busy->second.heldBack;
    const uint64_t oldestAge = heldBack.empty() ? 0 : heldBack.front().age;
    for (auto it = heldBack.begin(); it != heldBack.end() && taken < maxItems && !stopped;) {
      it = visit(*it) ? heldBack.erase(it) : it + 1;
    }
    if (heldBack.empty() && !busy->second.running) {
      EndBusyLocked(busy);
    } else if (!heldBack.empty() && heldBack.front().age != oldestAge) {
      MarkReadyLocked(serialId, busy->second);  // its key now has a new age
    }
  }
  // A taken item of the FIFO is marked with a null body (a queued body is
  // never null), and the marked ones are removed in one pass.
  bool marked = false;
  for (auto it = m_queue.begin(); it != m_queue.end() && taken < maxItems && !stopped; ++it) {
    if (!it->hasSerialId || it->serialId != serialId) continue;
    if (visit(*it)) {
      it->body = nullptr;
      marked = true;
    }
  }
  if (marked) {
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [](const Entry& e) { return e.body == nullptr; }),
                  m_queue.end());
  }
  m_queued -= taken;
  return static_cast<int>(taken);
}

void KwThreadPool::MarkReadyLocked(TP_SerialID serialId, const BusyId& busy) {
  if (busy.running || busy.heldBack.empty()) return;
  m_ready.push(ReadyKey{busy.heldBack.front().age, serialId});
}

bool KwThreadPool::IsStaleLocked(const ReadyKey& key) const {
  auto it = m_busy.find(key.serialId);
  return it == m_busy.end() || it->second.running || it->second.heldBack.empty() ||
         it->second.heldBack.front().age != key.age;
}

bool KwThreadPool::HasStartableLocked() {
  while (!m_queue.empty() && m_queue.front().hasSerialId) {
    auto busy = m_busy.find(m_queue.front().serialId);
    if (busy == m_busy.end()) break;
    // Every item left in the FIFO is younger than this one.
    busy->second.heldBack.push_back(m_queue.front());
    m_queue.pop_front();
  }
  while (!m_ready.empty() && IsStaleLocked(m_ready.top())) m_ready.pop();
  return !m_ready.empty() || !m_queue.empty();
}

// The older of the oldest ready id's first held-back item and the front of
// the FIFO: the oldest item that may start.
KwThreadPool::Entry KwThreadPool::TakeNextLocked() {
  const bool fromReady =
      !m_ready.empty() && (m_queue.empty() || m_ready.top().age < m_queue.front().age);
  Entry entry;
  if (fromReady) {
    BusyId& busy = m_busy.find(m_ready.top().serialId)->second;
    m_ready.pop();
    entry = busy.heldBack.front();
    busy.heldBack.pop_front();
    busy.running = true;
  } else {
    entry = m_queue.front();
    m_queue.pop_front();
    if (entry.hasSerialId) StartBusyLocked(entry.serialId);
  }
  --m_queued;
  ++m_runningTotal;
  if (m_held) --m_stepBudget;
  return entry;
}

void KwThreadPool::FinishLocked(const Entry& entry) {
  --m_runningTotal;
  if (!entry.hasSerialId) return;
  auto it = m_busy.find(entry.serialId);
  BusyId& busy = it->second;
  busy.running = false;
  if (busy.heldBack.empty()) {
    EndBusyLocked(it);
  } else {
    MarkReadyLocked(entry.serialId, busy);
  }
}

// The entry made for an id that starts comes from those of ids that ended,
// as long as there are: with a new id for each item, starting and ending
// one then allocates nothing.
void KwThreadPool::StartBusyLocked(TP_SerialID serialId) {
  if (m_spareBusy.empty()) {
    m_busy[serialId].running = true;
    return;
  }
  BusyMap::node_type node = std::move(m_spareBusy.back());
  m_spareBusy.pop_back();
  node.key() = serialId;
  node.mapped().running = true;
  m_busy.insert(std::move(node));
}

void KwThreadPool::EndBusyLocked(BusyMap::iterator it) {
  BusyMap::node_type node = m_busy.extract(it);
  // Enough for the ids that run at once.
  if (m_spareBusy.size() < m_workers.size()) m_spareBusy.push_back(std::move(node));
}

bool KwThreadPool::MayStartLocked() const { return !m_held || m_stepBudget > 0; }

bool KwThreadPool::IdleLocked() {
  if (m_runningTotal > 0) return false;
  if (m_queued == 0) return true;
  // Held: done when no stepped start is left, or none of the queued items
  // can start (then the remaining budget is void).
  if (!m_held) return false;
  if (m_stepBudget == 0) return true;
  return !HasStartableLocked();
}

bool KwThreadPool::WakeOneLocked() {
  if (m_sleepingWorkers == 0) return false;
  --m_sleepingWorkers;
  ++m_wakeUpsSent;
  return true;
}

void KwThreadPool::WakeAllLocked() {
  m_wakeUpsSent += m_sleepingWorkers;
  m_sleepingWorkers = 0;
}

bool KwThreadPool::AwaitStartLocked(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (MayStartLocked() && HasStartableLocked()) return true;
    if (m_exit && m_queued == 0) return false;
    ++m_sleepingWorkers;
    m_workReady.wait(lock);
    // Woken by a call that counted this worker as woken, or by chance.
    if (m_wakeUpsSent > 0) {
      --m_wakeUpsSent;
    } else {
      --m_sleepingWorkers;
    }
  }
}

void KwThreadPool::WorkerLoop() {
  t_ownPool = this;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (!AwaitStartLocked(lock)) break;  // exiting with nothing left

    const Entry entry = TakeNextLocked();
    // Queuing wakes a worker only for an item that may start at once; an
    // item freed when its id's run ended, or one older than the item a
    // worker was woken for, has none of its own. Pass the wake-up on while
    // anything may start and no woken worker is on its way to take it.
    const bool wake = m_wakeUpsSent == 0 && MayStartLocked() && HasStartableLocked() &&
                      WakeOneLocked();
    lock.unlock();
    // The lock is not held across the wake-up's system call, so the thread
    // that queues is not kept waiting for it.
    if (wake) m_workReady.notify_one();
    RunOne(entry);
    lock.lock();

    FinishLocked(entry);
    // Waiters wait for the pool to go idle (Shutdown's wait is the same
    // under its settings): wake them only then.
    if (m_runningTotal == 0 && IdleLocked()) m_idle.notify_all();
  }
  t_ownPool = nullptr;
}

void KwThreadPool::RunOne(const Entry& entry) {
  try {
    entry.body(entry.item);
  } catch (const std::exception& e) {
    EvDebug log;
    log.DebugLvl(__PRETTY_FUNCTION__, -1,
                 "Work item of thread pool [%s] serial id [%lld] ended with an exception [%s]",
                 m_name.c_str(), entry.serialId, e.what());
  } catch (...) {
    EvDebug log;
    log.DebugLvl(__PRETTY_FUNCTION__, -1,
                 "Work item of thread pool [%s] serial id [%lld] ended with an unknown exception",
                 m_name.c_str(), entry.serialId);
  }
}

void KwThreadPool::waitForAllWork() { waitForAllThreads(true, true, true, -1); }

bool KwThreadPool::waitForAllThreads(bool, bool, bool, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto idle = [&] { return IdleLocked(); };
  if (timeoutMs < 0) {
    m_idle.wait(lock, idle);
    return true;
  }
  return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

void KwThreadPool::Shutdown(std::list<KwQueuedWork>* discarded) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_stopping) {
    // Another caller is shutting the pool down: return only once it is.
    m_idle.wait(lock, [&] { return m_down; });
    return;
  }
  m_stopping = true;
  // Discarding: nothing more starts; what the running bodies queue before
  // they end is handed back too. Finishing: everything queued runs, work
  // queued meanwhile by the pool's own bodies included.
  m_held = discarded != nullptr;
  m_stepBudget = 0;
  WakeAllLocked();
  m_workReady.notify_all();
  m_idle.wait(lock, [&] { return m_runningTotal == 0 && (m_held || m_queued == 0); });
  if (discarded != nullptr) {
    // Handed back in the order they were queued, across ids.
    std::vector<Entry> left(m_queue.begin(), m_queue.end());
    for (const auto& busy : m_busy) {
      left.insert(left.end(), busy.second.heldBack.begin(), busy.second.heldBack.end());
    }
    std::sort(left.begin(), left.end(),
              [](const Entry& a, const Entry& b) { return a.age < b.age; });
    for (const Entry& e : left) discarded->push_back(KwQueuedWork{e.body, e.item});
    m_queue.clear();
    m_busy.clear();
    m_ready = ReadyHeap();
    m_queued = 0;
  }
  ExitAndJoinLocked(lock);
}

void KwThreadPool::ExitAndJoinLocked(std::unique_lock<std::mutex>& lock) {
  m_exit = true;
  WakeAllLocked();
  std::vector<std::thread> workers;
  workers.swap(m_workers);
  lock.unlock();
  m_workReady.notify_all();
  for (std::thread& t : workers) t.join();
  lock.lock();
  m_down = true;
  lock.unlock();
  m_idle.notify_all();
}

void KwThreadPool::Hold() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stopping) return;
  m_held = true;
  m_stepBudget = 0;
}

void KwThreadPool::Release() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_held = false;
    m_stepBudget = 0;
    WakeAllLocked();
  }
  m_workReady.notify_all();
}

void KwThreadPool::Step(unsigned n) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_held || m_stopping) return;
    m_stepBudget += n;
    WakeAllLocked();
  }
  m_workReady.notify_all();
}

void KwThreadPool::SetRefuseWork(bool refuse) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refuseWork = refuse;
}
