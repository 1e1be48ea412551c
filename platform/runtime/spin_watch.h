// Watching a flag another thread is about to change, before sleeping on it.
//
// Being put to sleep and woken costs both threads far more than a hand-over
// between two running threads (in a virtual machine, tens of microseconds
// each way). A thread that expects a change within a few hand-overs' time
// watches for it first, and sleeps only when it does not come:
//
//   if (!WatchFor(kWatchTime, [&] { return done.load(std::memory_order_acquire); })) {
//     std::unique_lock<std::mutex> lock(mutex);
//     changed.wait(lock, [&] { return done.load(std::memory_order_relaxed); });
//   }
//
// Watching only delays a sleep; whoever changes the flag still does so
// under the mutex and notifies, so no wake-up is missed.
#pragma once

#include <chrono>

namespace I2 {

// Tells the processor this is a wait loop.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `changed()` or `watchTime` is over; true when it changed.
template <typename Changed>
bool WatchFor(std::chrono::microseconds watchTime, Changed changed) {
  const auto end = std::chrono::steady_clock::now() + watchTime;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (changed()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= end) return false;
  }
}

}  // namespace I2
