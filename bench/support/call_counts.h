// Allocations and lock acquisitions of the calling thread, for benchmarks
// that report them per item. Only a program built with the counting hooks
// (idx_bench_count_calls in bench/CMakeLists.txt) counts: the hooks replace
// the global operator new and wrap the C allocator and the pthread locks at
// link time, in that program alone, so the libraries' own code is the same
// as in production and pays nothing for them.
//
// Counted as allocations: every operator new, and every malloc, calloc,
// realloc and aligned allocation called by code linked into the program
// (not those a shared library, libcurl or the C library itself, makes
// inside).
// Counted as locks: every pthread mutex taken (std::mutex and
// std::recursive_mutex included, tries that succeed too) and every
// reader-writer lock taken, shared or alone. Waits on a condition take
// their mutex again inside the C library and are not counted.
#pragma once

#include <cstdint>

struct CallCounts {
  uint64_t allocations = 0;
  uint64_t locks = 0;
};

// What the calling thread has done since it started.
CallCounts ThreadCallCounts();

// False when the program was built without the hooks (the counts stay 0).
bool CallCountsHooked();

inline CallCounts operator-(const CallCounts& a, const CallCounts& b) {
  CallCounts d;
  d.allocations = a.allocations - b.allocations;
  d.locks = a.locks - b.locks;
  return d;
}
