// Reading this process's resident memory, for the memory benchmarks.
#pragma once

// A line of /proc/self/status in KiB ("VmHWM" the peak, "VmRSS" the
// present); -1 when missing.
long StatusKb(const char* key);

// Sets the peak resident size back to the present one; false when the
// kernel does not allow it.
bool ResetPeak();
