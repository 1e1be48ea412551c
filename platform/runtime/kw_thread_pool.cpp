#include "platform/runtime/kw_thread_pool.h"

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
  return Enqueue(Entry{true, serialId, body, item});
}

int KwThreadPool::doWork(TP_NoSerialId_t, TP_ThreadBody body, void* item, void*) {
  return Enqueue(Entry{false, 0, body, item});
}

int KwThreadPool::Enqueue(const Entry& entry) {
  if (entry.body == nullptr) return -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_refuseWork || !AcceptsWorkLocked()) return -1;
    m_queue.push_back(entry);
  }
  m_workReady.notify_one();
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
  unsigned count = 0;
  for (const Entry& e : m_queue) {
    if (e.hasSerialId && e.serialId == serialId) ++count;
  }
  return count;
}

int KwThreadPool::forceDiscardQueuedWorkers(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                            TP_ThreadBody onlyBody) {
  return fetchQueuedWorkers(serialId, out, ~0u, onlyBody);
}

int KwThreadPool::fetchQueuedWorkers(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                     unsigned maxItems, TP_ThreadBody onlyBody) {
  int taken;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    taken = TakeQueuedLocked(serialId, out, maxItems, onlyBody);
  }
  if (taken > 0) m_idle.notify_all();
  return taken;
}

int KwThreadPool::TakeQueuedLocked(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                   unsigned maxItems, TP_ThreadBody onlyBody) {
  int taken = 0;
  for (auto it = m_queue.begin(); it != m_queue.end() && static_cast<unsigned>(taken) < maxItems;) {
    const bool match = it->hasSerialId && it->serialId == serialId &&
                       (onlyBody == nullptr || it->body == onlyBody);
    if (!match) {
      ++it;
      continue;
    }
    out.push_back(KwQueuedWork{it->body, it->item});
    it = m_queue.erase(it);
    ++taken;
  }
  return taken;
}

// The oldest queued item whose serial id has nothing running.
KwThreadPool::Queue::iterator KwThreadPool::NextStartableLocked() {
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
    if (!it->hasSerialId || m_running.count(it->serialId) == 0) return it;
  }
  return m_queue.end();
}

bool KwThreadPool::MayStartLocked() const { return !m_held || m_stepBudget > 0; }

bool KwThreadPool::IdleLocked() const {
  if (m_runningTotal > 0) return false;
  if (m_queue.empty()) return true;
  // Held: done when no stepped start is left, or none of the queued items
  // can start (then the remaining budget is void).
  if (!m_held) return false;
  if (m_stepBudget == 0) return true;
  for (const Entry& e : m_queue) {
    if (!e.hasSerialId || m_running.count(e.serialId) == 0) return false;
  }
  return true;
}

void KwThreadPool::WorkerLoop() {
  t_ownPool = this;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    Queue::iterator next = m_queue.end();
    m_workReady.wait(lock, [&] {
      if (MayStartLocked()) next = NextStartableLocked();
      return next != m_queue.end() || (m_exit && m_queue.empty());
    });
    if (next == m_queue.end()) break;  // exiting with nothing left

    const Entry entry = *next;
    m_queue.erase(next);
    if (m_held) --m_stepBudget;
    if (entry.hasSerialId) ++m_running[entry.serialId];
    ++m_runningTotal;

    lock.unlock();
    RunOne(entry);
    lock.lock();

    if (entry.hasSerialId) {
      auto it = m_running.find(entry.serialId);
      if (--it->second == 0) m_running.erase(it);
    }
    --m_runningTotal;
    // A finished item may unblock the next one of its id for any worker.
    m_workReady.notify_all();
    m_idle.notify_all();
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
    m_idle.wait(lock, [&] { return m_runningTotal == 0 && (m_held || m_queue.empty()); });
    if (discarded != nullptr) {
      for (const Entry& e : m_queue) discarded->push_back(KwQueuedWork{e.body, e.item});
      m_queue.clear();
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
