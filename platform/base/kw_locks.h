// Locks of the platform: the critical section with its scoped lock, the
// reader-writer lock and the process-wide named lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#pragma GCC visibility push(default)

// The platform's handle behind a critical section: recursive, so a thread
// that holds it may enter again.
class KwCriticalSectionH {
 public:
  // block true waits until the section is held; false only tries. Returns
  // whether the calling thread now holds the section.
  bool enter(bool block);
  void leave();

 private:
  std::recursive_mutex m_mutex;
};

class KwCriticalSection {
 public:
  KwCriticalSection() : m_handle(new KwCriticalSectionH) {}
  ~KwCriticalSection() = default;
  KwCriticalSection(const KwCriticalSection&) = delete;
  KwCriticalSection& operator=(const KwCriticalSection&) = delete;

  bool enter(bool block) { return m_handle ? m_handle->enter(block) : false; }
  void leave() {
    if (m_handle) m_handle->leave();
  }

 private:
  std::unique_ptr<KwCriticalSectionH> m_handle;
};

// Holds a critical section for a scope; a null section is neither entered
// nor left.
class KwCriticalSectionLock {
 public:
  explicit KwCriticalSectionLock(KwCriticalSection* section) : m_section(section) {
    if (m_section) m_section->enter(true);
  }
  ~KwCriticalSectionLock() {
    if (m_section) m_section->leave();
  }
  KwCriticalSectionLock(const KwCriticalSectionLock&) = delete;
  KwCriticalSectionLock& operator=(const KwCriticalSectionLock&) = delete;

 private:
  KwCriticalSection* m_section;
};

namespace I2 {
namespace Utils {

// Reader-writer lock. Waits are in milliseconds; callers pass 0x1FFFFFFF.
// The lock operations return true when the lock is held.
class RWLock {
 public:
  static constexpr uint32_t kWaitLimit = 0x1FFFFFFF;

  bool LockRead(uint32_t waitMs = kWaitLimit);
  bool LockWrite(uint32_t waitMs = kWaitLimit);
  void UnlockRead();
  void UnlockWrite();
  // For tests: while refused, the lock cannot be had (both lock operations
  // answer false at once), as a wait may pass its limit.
  void RefuseForTesting(bool refused) { m_refused.store(refused, std::memory_order_relaxed); }

 private:
  std::shared_timed_mutex m_mutex;
  std::atomic<bool> m_refused{false};
};

// Holds an RWLock, shared or alone, for a scope, taken with the wait
// limit; held() tells whether it was had.
class ScopedRWLock {
 public:
  ScopedRWLock(RWLock& lock, bool exclusive)
      : m_lock(lock),
        m_exclusive(exclusive),
        m_held(exclusive ? lock.LockWrite(RWLock::kWaitLimit) : lock.LockRead(RWLock::kWaitLimit)) {}
  ~ScopedRWLock() {
    if (!m_held) return;
    if (m_exclusive) {
      m_lock.UnlockWrite();
    } else {
      m_lock.UnlockRead();
    }
  }
  ScopedRWLock(const ScopedRWLock&) = delete;
  ScopedRWLock& operator=(const ScopedRWLock&) = delete;

  bool held() const { return m_held; }

 private:
  RWLock& m_lock;
  const bool m_exclusive;
  const bool m_held;
};

}  // namespace Utils
}  // namespace I2

struct NamedLockEntry;

// A lock shared by name across the whole process: every MDLock made with
// the same name takes the same lock. Not recursive.
class MDLock {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  explicit MDLock(const char* name);
  ~MDLock();  // releases the lock when this object still holds it
  MDLock(const MDLock&) = delete;
  MDLock& operator=(const MDLock&) = delete;

  // Waits up to waitMs (kInfinite: without limit); 0 when held, -1 on timeout
  // or when the lock cannot be taken.
  int set(uint32_t waitMs = kInfinite);
  // For tests: while refused, no MDLock of `name` can be taken (set answers
  // -1 at once), as a named lock of the operating system may fail.
  static void RefuseForTesting(const std::string& name, bool refused);
  void unset();
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  std::shared_ptr<NamedLockEntry> m_entry;
  bool m_held = false;
};

// Holds an MDLock, waiting without limit, for a scope; held() tells
// whether it was taken.
class ScopedMDLock {
 public:
  explicit ScopedMDLock(MDLock& lock) : m_lock(lock), m_held(lock.set(MDLock::kInfinite) == 0) {}
  ~ScopedMDLock() {
    if (m_held) m_lock.unset();
  }
  ScopedMDLock(const ScopedMDLock&) = delete;
  ScopedMDLock& operator=(const ScopedMDLock&) = delete;

  bool held() const { return m_held; }

 private:
  MDLock& m_lock;
  const bool m_held;
};

#pragma GCC visibility pop
