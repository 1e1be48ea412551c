#include "platform/runtime/kw_thread_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/base/ev_debug.h"

namespace {

// The pool whose worker is the current thread, if any.
thread_local const KwThreadPool* t_ownPool = nullptr;

}  // namespace

KwThreadPool::KwThreadPool() = default;

KwThreadPool::KwThreadPool(const std::string& name, unsigned threads) : m_name(name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  StartWorkersLocked(threads == 0 ? 1 : threads);
}

KwThreadPool::~KwThreadPool() { Shutdown(nullptr); }

bool KwThreadPool::initThreadPool(const char* name, int, int, int threads, int) {
  if (name == nullptr || threads < 1) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_started || m_stopping) return false;
  m_name = name;
  StartWorkersLocked(static_cast<unsigned>(threads));
  return true;
}

void KwThreadPool::StartWorkersLocked(unsigned threads) {
  m_started = true;
  m_workers.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back(&KwThreadPool::WorkerLoop, this);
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
  bool startable = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_refuseWork || !AcceptsWorkLocked()) return -1;
    const Entry entry{hasSerialId, serialId, body, item, m_nextAge++};
    if (hasSerialId) {
      IdQueue& queue = m_ids[serialId];
      queue.items.push_back(entry);
      startable = queue.items.size() == 1 && queue.running == 0;
      if (startable) MarkReadyLocked(serialId, queue);
    } else {
      m_noId.push_back(entry);
    }
    ++m_queued;
  }
  // An item behind a busy id is taken by the worker that ends the busy one.
  if (startable) m_workReady.notify_one();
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
  auto it = m_ids.find(serialId);
  return it == m_ids.end() ? 0 : static_cast<unsigned>(it->second.items.size());
}

int KwThreadPool::forceDiscardQueuedWorkers(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                            TP_ThreadBody onlyBody) {
  return fetchQueuedWorkers(serialId, out, ~0u, onlyBody);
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

int KwThreadPool::TakeQueuedLocked(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                   unsigned maxItems,
                                   const std::function<TakeDecision(const KwQueuedWork&)>& decide) {
  auto found = m_ids.find(serialId);
  if (found == m_ids.end()) return 0;
  IdQueue& queue = found->second;
  const uint64_t oldestAge = queue.items.empty() ? 0 : queue.items.front().age;
  unsigned taken = 0;
  for (auto it = queue.items.begin(); it != queue.items.end() && taken < maxItems;) {
    const KwQueuedWork work{it->body, it->item};
    const TakeDecision decision = decide(work);
    if (decision == kStopTaking) break;
    if (decision == kSkipItem) {
      ++it;
      continue;
    }
    out.push_back(work);
    it = queue.items.erase(it);
    ++taken;
  }
  m_queued -= taken;
  if (queue.items.empty() && queue.running == 0) {
    m_ids.erase(found);
  } else if (!queue.items.empty() && queue.items.front().age != oldestAge) {
    MarkReadyLocked(serialId, queue);  // its key now has a new age
  }
  return static_cast<int>(taken);
}

void KwThreadPool::MarkReadyLocked(TP_SerialID serialId, const IdQueue& queue) {
  if (queue.running != 0 || queue.items.empty()) return;
  const ReadyKey key{queue.items.front().age, serialId};
  if (m_readyInOrder.empty() || m_readyInOrder.back().age < key.age) {
    m_readyInOrder.push_back(key);
  } else {
    m_ready.push(key);
  }
}

bool KwThreadPool::IsStaleLocked(const ReadyKey& key) const {
  auto it = m_ids.find(key.serialId);
  return it == m_ids.end() || it->second.running != 0 || it->second.items.empty() ||
         it->second.items.front().age != key.age;
}

bool KwThreadPool::HasStartableLocked() {
  while (!m_readyInOrder.empty() && IsStaleLocked(m_readyInOrder.front())) {
    m_readyInOrder.pop_front();
  }
  while (!m_ready.empty() && IsStaleLocked(m_ready.top())) m_ready.pop();
  return !m_readyInOrder.empty() || !m_ready.empty() || !m_noId.empty();
}

const KwThreadPool::ReadyKey* KwThreadPool::OldestReadyLocked() const {
  if (m_ready.empty()) return m_readyInOrder.empty() ? nullptr : &m_readyInOrder.front();
  if (m_readyInOrder.empty() || m_ready.top().age < m_readyInOrder.front().age) {
    return &m_ready.top();
  }
  return &m_readyInOrder.front();
}

// The older of the oldest ready id's first item and the oldest item without
// an id: the oldest item that may start.
KwThreadPool::Entry KwThreadPool::TakeNextLocked() {
  const ReadyKey* oldest = OldestReadyLocked();
  const bool fromId = oldest != nullptr && (m_noId.empty() || oldest->age < m_noId.front().age);
  Entry entry;
  if (fromId) {
    IdQueue& queue = m_ids.find(oldest->serialId)->second;
    if (!m_ready.empty() && oldest == &m_ready.top()) {
      m_ready.pop();
    } else {
      m_readyInOrder.pop_front();
    }
    entry = queue.items.front();
    queue.items.pop_front();
    ++queue.running;
  } else {
    entry = m_noId.front();
    m_noId.pop_front();
  }
  --m_queued;
  ++m_runningTotal;
  if (m_held) --m_stepBudget;
  return entry;
}

bool KwThreadPool::FinishLocked(const Entry& entry) {
  --m_runningTotal;
  if (!entry.hasSerialId) return false;
  auto it = m_ids.find(entry.serialId);
  IdQueue& queue = it->second;
  if (--queue.running != 0) return false;
  if (queue.items.empty()) {
    m_ids.erase(it);
    return false;
  }
  MarkReadyLocked(entry.serialId, queue);
  return true;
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

void KwThreadPool::WorkerLoop() {
  t_ownPool = this;
  std::unique_lock<std::mutex> lock(m_mutex);
  bool madeReady = false;  // the item just finished let its id's next item start
  for (;;) {
    bool start = false;
    m_workReady.wait(lock, [&] {
      start = MayStartLocked() && HasStartableLocked();
      return start || (m_exit && m_queued == 0);
    });
    if (!start) break;  // exiting with nothing left

    const Entry entry = TakeNextLocked();
    // Queuing woke a worker for every other startable item; an item that
    // became startable when its predecessor ended woke none. If this worker
    // took an older item instead, pass the wake-up on.
    if (madeReady && MayStartLocked() && HasStartableLocked()) m_workReady.notify_one();

    lock.unlock();
    RunOne(entry);
    lock.lock();

    madeReady = FinishLocked(entry);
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
  std::vector<std::thread> workers;
  {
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
    m_workReady.notify_all();
    m_idle.wait(lock, [&] { return m_runningTotal == 0 && (m_held || m_queued == 0); });
    if (discarded != nullptr) {
      // Handed back in the order they were queued, across ids.
      std::vector<Entry> left(m_noId.begin(), m_noId.end());
      for (const auto& id : m_ids) left.insert(left.end(), id.second.items.begin(),
                                               id.second.items.end());
      std::sort(left.begin(), left.end(),
                [](const Entry& a, const Entry& b) { return a.age < b.age; });
      for (const Entry& e : left) discarded->push_back(KwQueuedWork{e.body, e.item});
      m_ids.clear();
      m_noId.clear();
      m_ready = ReadyHeap();
      m_readyInOrder.clear();
      m_queued = 0;
    }
    m_exit = true;
    workers.swap(m_workers);
  }
  m_workReady.notify_all();
  for (std::thread& t : workers) t.join();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_down = true;
  }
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
  }
  m_workReady.notify_all();
}

void KwThreadPool::Step(unsigned n) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_held || m_stopping) return;
    m_stepBudget += n;
  }
  m_workReady.notify_all();
}

void KwThreadPool::SetRefuseWork(bool refuse) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_refuseWork = refuse;
}
