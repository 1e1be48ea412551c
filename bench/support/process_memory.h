// Reading this process's resident memory, for the memory benchmarks.
#pragma once

#include <cstddef>

// A line of /proc/self/status in KiB ("VmHWM" the peak, "VmRSS" the
// present); -1 when missing.
long StatusKb(const char* key);

// The bytes the C allocator has handed out and not had back, over all its
// arenas: what the program holds live, without the free memory the
// allocator keeps resident.
size_t HeapInUseBytes();

// Sets the peak resident size back to the present one; false when the
// kernel does not allow it. The peak it drops still counts for
// ProgramPeakKb.
bool ResetPeak();

// The highest resident size of this process since it started, across
// ResetPeak, in KiB.
long ProgramPeakKb();
