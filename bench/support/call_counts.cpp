// The counting hooks of call_counts.h. The program is linked with
// --wrap for each C function below, so calls of code linked into the
// program reach the __wrap_ function, which counts and calls __real_ (the C
// library's). The global operator new and delete are replaced, so the C++
// library's own allocations come here too; they allocate with malloc,
// which counts them.
#include "bench/support/call_counts.h"

#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

thread_local uint64_t t_allocations = 0;
thread_local uint64_t t_locks = 0;

}  // namespace

extern "C" {

void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
int __real_pthread_mutex_trylock(pthread_mutex_t* mutex);
int __real_pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until);
int __real_pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                   const timespec* until);
int __real_pthread_rwlock_rdlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_wrlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_tryrdlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_trywrlock(pthread_rwlock_t* lock);
int __real_pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until);
int __real_pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until);
int __real_pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                                      const timespec* until);
int __real_pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                                      const timespec* until);

void* __wrap_malloc(size_t size) {
  ++t_allocations;
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  ++t_allocations;
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
  ++t_allocations;
  return __real_realloc(block, size);
}
void* __wrap_aligned_alloc(size_t alignment, size_t size) {
  ++t_allocations;
  return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
  ++t_allocations;
  return __real_posix_memalign(block, alignment, size);
}

// A lock counts when it is had.
static int Had(int result) {
  if (result == 0) ++t_locks;
  return result;
}
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
  return Had(__real_pthread_mutex_lock(mutex));
}
int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) {
  return Had(__real_pthread_mutex_trylock(mutex));
}
int __wrap_pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) {
  return Had(__real_pthread_mutex_timedlock(mutex, until));
}
int __wrap_pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                   const timespec* until) {
  return Had(__real_pthread_mutex_clocklock(mutex, clock, until));
}
int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  return Had(__real_pthread_rwlock_rdlock(lock));
}
int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  return Had(__real_pthread_rwlock_wrlock(lock));
}
int __wrap_pthread_rwlock_tryrdlock(pthread_rwlock_t* lock) {
  return Had(__real_pthread_rwlock_tryrdlock(lock));
}
int __wrap_pthread_rwlock_trywrlock(pthread_rwlock_t* lock) {
  return Had(__real_pthread_rwlock_trywrlock(lock));
}
int __wrap_pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until) {
  return Had(__real_pthread_rwlock_timedrdlock(lock, until));
}
int __wrap_pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until) {
  return Had(__real_pthread_rwlock_timedwrlock(lock, until));
}
int __wrap_pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock,
                                      const timespec* until) {
  return Had(__real_pthread_rwlock_clockrdlock(lock, clock, until));
}
int __wrap_pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock,
                                      const timespec* until) {
  return Had(__real_pthread_rwlock_clockwrlock(lock, clock, until));
}

}  // extern "C"

namespace {

void* Allocate(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
  void* block = nullptr;
  const size_t align = static_cast<size_t>(alignment);
  if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align,
                     size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }

CallCounts ThreadCallCounts() {
  CallCounts counts;
  counts.allocations = t_allocations;
  counts.locks = t_locks;
  return counts;
}

bool CallCountsHooked() {
  // A mutex taken and a block allocated by this file's own calls show
  // whether the link put the hooks in place.
  const CallCounts before = ThreadCallCounts();
  {
    std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
  }
  int* volatile block = new int(0);
  delete block;
  const CallCounts after = ThreadCallCounts() - before;
  return after.allocations >= 1 && after.locks >= 1;
}
