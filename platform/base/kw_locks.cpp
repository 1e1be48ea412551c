#include "platform/base/kw_locks.h"

#include <chrono>
#include <condition_variable>
#include <map>

bool KwCriticalSectionH::enter(bool block) {
  if (block) {
    m_mutex.lock();
    return true;
  }
  return m_mutex.try_lock();
}

void KwCriticalSectionH::leave() { m_mutex.unlock(); }

// The thread sanitizer does not see the clock-based rwlock calls behind the
// timed locks, so under it the lock reports its hand-overs itself: a writer
// takes over from every earlier holder, a reader from earlier writers only
// (readers stay unordered among themselves, as they are).
#if defined(__SANITIZE_THREAD__)
#define IDX_TELL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define IDX_TELL_TSAN 1
#endif
#endif

#ifdef IDX_TELL_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace I2 {
namespace Utils {

namespace {

#ifdef IDX_TELL_TSAN
// The two hand-over points of a lock, apart by a word for the sanitizer.
void* WriterReleases(std::shared_timed_mutex& mutex) { return &mutex; }
void* ReaderReleases(std::shared_timed_mutex& mutex) {
  return reinterpret_cast<char*>(&mutex) + sizeof(void*);
}

void TookOver(std::shared_timed_mutex& mutex, bool exclusive) {
  __tsan_acquire(WriterReleases(mutex));
  if (exclusive) __tsan_acquire(ReaderReleases(mutex));
}

void HandsOver(std::shared_timed_mutex& mutex, bool exclusive) {
  __tsan_release(exclusive ? WriterReleases(mutex) : ReaderReleases(mutex));
}
#else
void TookOver(std::shared_timed_mutex&, bool) {}
void HandsOver(std::shared_timed_mutex&, bool) {}
#endif

}  // namespace

bool RWLock::LockRead(uint32_t waitMs) {
  if (m_refused.load(std::memory_order_relaxed)) return false;
  const bool held = m_mutex.try_lock_shared_for(std::chrono::milliseconds(waitMs));
  if (held) TookOver(m_mutex, false);
  return held;
}

bool RWLock::LockWrite(uint32_t waitMs) {
  if (m_refused.load(std::memory_order_relaxed)) return false;
  const bool held = m_mutex.try_lock_for(std::chrono::milliseconds(waitMs));
  if (held) TookOver(m_mutex, true);
  return held;
}

void RWLock::UnlockRead() {
  HandsOver(m_mutex, false);
  m_mutex.unlock_shared();
}

void RWLock::UnlockWrite() {
  HandsOver(m_mutex, true);
  m_mutex.unlock();
}

}  // namespace Utils
}  // namespace I2

struct NamedLockEntry {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  bool refused = false;  // tests: the lock cannot be taken
};

namespace {

// Entries live while some MDLock names them; the registry keeps weak links.
class NamedLockRegistry {
 public:
  static NamedLockRegistry& Instance() {
    static NamedLockRegistry* registry = new NamedLockRegistry;  // never destroyed
    return *registry;
  }

  std::shared_ptr<NamedLockEntry> Get(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::weak_ptr<NamedLockEntry>& slot = m_entries[name];
    std::shared_ptr<NamedLockEntry> entry = slot.lock();
    if (!entry) {
      entry = std::make_shared<NamedLockEntry>();
      slot = entry;
    }
    PruneExpired();
    return entry;
  }

  // A refused entry is kept alive, so that every MDLock of the name sees it.
  void Refuse(const std::string& name, bool refused) {
    std::shared_ptr<NamedLockEntry> entry = Get(name);
    {
      std::lock_guard<std::mutex> hold(entry->mutex);
      entry->refused = refused;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (refused) {
      m_refused[name] = entry;
    } else {
      m_refused.erase(name);
    }
  }

 private:
  void PruneExpired() {
    if (m_entries.size() < 1024) return;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
      it = it->second.expired() ? m_entries.erase(it) : std::next(it);
    }
  }

  std::mutex m_mutex;
  std::map<std::string, std::weak_ptr<NamedLockEntry>> m_entries;
  std::map<std::string, std::shared_ptr<NamedLockEntry>> m_refused;
};

}  // namespace

MDLock::MDLock(const char* name)
    : m_name(name ? name : ""), m_entry(NamedLockRegistry::Instance().Get(m_name)) {}

MDLock::~MDLock() {
  if (m_held) unset();
}

void MDLock::RefuseForTesting(const std::string& name, bool refused) {
  NamedLockRegistry::Instance().Refuse(name, refused);
}

int MDLock::set(uint32_t waitMs) {
  std::unique_lock<std::mutex> lock(m_entry->mutex);
  if (m_entry->refused) return -1;
  auto free = [this] { return !m_entry->held; };
  if (waitMs == kInfinite) {
    m_entry->released.wait(lock, free);
  } else if (!m_entry->released.wait_for(lock, std::chrono::milliseconds(waitMs), free)) {
    return -1;
  }
  m_entry->held = true;
  m_held = true;
  return 0;
}

void MDLock::unset() {
  if (!m_held) return;
  {
    std::lock_guard<std::mutex> lock(m_entry->mutex);
    m_entry->held = false;
    m_held = false;
  }
  m_entry->released.notify_one();
}
