// This process's CPU time, every thread's, user and system: the cost of
// work that is spread over threads, which the benchmark library's CPU time
// (the main thread's alone) does not show.
#pragma once

#include <ctime>

inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
