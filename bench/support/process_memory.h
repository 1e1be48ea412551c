// Reading this process's resident memory, for the memory benchmarks.
#pragma once

// A line of /proc/self/status in KiB ("VmHWM" the peak, "VmRSS" the
// present); -1 when missing.
long StatusKb(const char* key);

// Sets the peak resident size back to the present one; false when the
// kernel does not allow it. The peak it drops still counts for
// ProgramPeakKb.
bool ResetPeak();

// The highest resident size of this process since it started, across
// ResetPeak, in KiB.
long ProgramPeakKb();
