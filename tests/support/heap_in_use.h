// The bytes the program's heap holds for live allocations, for tests that
// show a piece of work keeps no copy of what it handles. Under a sanitizer
// the sanitizer's allocator serves malloc and glibc's own counts stay 0, so
// the sanitizer is asked instead.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count (its allocator interface; the header
// that declares it is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);

inline size_t HeapInUseBytes() { return __sanitizer_get_current_allocated_bytes(); }
#else
#include <malloc.h>

inline size_t HeapInUseBytes() { return mallinfo2().uordblks; }
#endif
