#include "bench/support/heap_count.h"

#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>

// The C library's own allocator, under the names it keeps for a
// replacement to hand on to.
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* block, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void* __libc_valloc(size_t size) noexcept;
void* __libc_pvalloc(size_t size) noexcept;
void __libc_free(void* block) noexcept;
}

namespace {

// The bytes held over the count's zero (below it when the work frees what
// was held before), and the most of them so far.
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};
thread_local bool t_leftOut = false;

void Held(int64_t bytes) {
  if (t_leftOut) return;
  const int64_t held = g_held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (held > peak &&
         !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}

int64_t UsableBytes(void* block) {
  return block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
}

void* Counted(void* block) {
  Held(UsableBytes(block));
  return block;
}

void* CountingMalloc(size_t size) noexcept { return Counted(__libc_malloc(size)); }

void* CountingCalloc(size_t count, size_t size) noexcept {
  return Counted(__libc_calloc(count, size));
}

void* CountingRealloc(void* block, size_t size) noexcept {
  const int64_t before = UsableBytes(block);
  void* moved = __libc_realloc(block, size);
  // Without a new block the old one is kept, unless a size of 0 freed it.
  if (moved != nullptr || size == 0) Held(UsableBytes(moved) - before);
  return moved;
}

void CountingFree(void* block) noexcept {
  Held(-UsableBytes(block));
  __libc_free(block);
}

void* CountingMemalign(size_t alignment, size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size));
}

void* CountingValloc(size_t size) noexcept { return Counted(__libc_valloc(size)); }

void* CountingPvalloc(size_t size) noexcept { return Counted(__libc_pvalloc(size)); }

// Where an entry point of the allocator goes: between counts straight to
// the C library's own, through a pointer the call jumps by as it would
// through the link table, so that the counted runs of these programs
// count not one instruction more.
template <typename Function>
struct Entry {
  Function plain;
  Function counting;
  std::atomic<Function> now;

  void Count(bool on) { now.store(on ? counting : plain, std::memory_order_relaxed); }
};

Entry<decltype(&CountingMalloc)> g_malloc{__libc_malloc, CountingMalloc, {__libc_malloc}};
Entry<decltype(&CountingCalloc)> g_calloc{__libc_calloc, CountingCalloc, {__libc_calloc}};
Entry<decltype(&CountingRealloc)> g_realloc{__libc_realloc, CountingRealloc, {__libc_realloc}};
Entry<decltype(&CountingFree)> g_free{__libc_free, CountingFree, {__libc_free}};
Entry<decltype(&CountingMemalign)> g_memalign{__libc_memalign, CountingMemalign,
                                               {__libc_memalign}};
Entry<decltype(&CountingValloc)> g_valloc{__libc_valloc, CountingValloc, {__libc_valloc}};
Entry<decltype(&CountingPvalloc)> g_pvalloc{__libc_pvalloc, CountingPvalloc, {__libc_pvalloc}};

void CountAll(bool on) {
  g_malloc.Count(on);
  g_calloc.Count(on);
  g_realloc.Count(on);
  g_free.Count(on);
  g_memalign.Count(on);
  g_valloc.Count(on);
  g_pvalloc.Count(on);
}

}  // namespace

void StartHeapCount() {
  g_held = 0;
  g_peak = 0;
  CountAll(true);
}

void LeaveThreadOutOfHeapCount() { t_leftOut = true; }

int64_t HeapCountHeld() { return g_held.load(); }

int64_t StopHeapCount() {
  CountAll(false);
  return g_peak.load();
}

// Every entry point a block can come from or go back by: one left to the C
// library would hand out blocks that the count sees only as they are
// freed.
extern "C" {
void* malloc(size_t size) noexcept { return g_malloc.now.load(std::memory_order_relaxed)(size); }

void* calloc(size_t count, size_t size) noexcept {
  return g_calloc.now.load(std::memory_order_relaxed)(count, size);
}

void* realloc(void* block, size_t size) noexcept {
  return g_realloc.now.load(std::memory_order_relaxed)(block, size);
}

void free(void* block) noexcept { g_free.now.load(std::memory_order_relaxed)(block); }

void* memalign(size_t alignment, size_t size) noexcept {
  return g_memalign.now.load(std::memory_order_relaxed)(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
  if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* taken = memalign(alignment, size);
  if (taken == nullptr) return ENOMEM;
  *block = taken;
  return 0;
}

void* valloc(size_t size) noexcept { return g_valloc.now.load(std::memory_order_relaxed)(size); }

void* pvalloc(size_t size) noexcept {
  return g_pvalloc.now.load(std::memory_order_relaxed)(size);
}
}
