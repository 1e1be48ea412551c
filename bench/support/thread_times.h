// Where the calling thread's time went: on a core, waiting for one, and
// the rest (blocked: on a lock, an answer, a sleep). On a loaded machine a
// thread waits longer for a core, but it is blocked no longer for its own
// waits, so the blocked time of a path shows a wait a regression adds
// while the load moves it little.
#pragma once

#include <chrono>
#include <cstdio>

struct ThreadTimes {
  double wall = 0;      // seconds of a steady clock
  double onCpu = 0;     // seconds the thread ran
  double runQueue = 0;  // seconds it was ready to run but waited for a core

  // Now, for the calling thread; runQueue and onCpu stay 0 when the kernel
  // keeps no scheduler statistics.
  static ThreadTimes Now() {
    ThreadTimes times;
    times.wall = std::chrono::duration<double>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    if (FILE* stats = std::fopen("/proc/thread-self/schedstat", "r")) {
      unsigned long long run = 0, wait = 0;
      if (std::fscanf(stats, "%llu %llu", &run, &wait) == 2) {
        times.onCpu = static_cast<double>(run) * 1e-9;
        times.runQueue = static_cast<double>(wait) * 1e-9;
      }
      std::fclose(stats);
    }
    return times;
  }
  // The seconds from `start` to `end` that the thread did not spend
  // waiting for a core: its work and its own waits.
  static double Active(const ThreadTimes& start, const ThreadTimes& end) {
    return (end.wall - start.wall) - (end.runQueue - start.runQueue);
  }
  // The seconds the thread was blocked from `start` to `end`.
  static double Blocked(const ThreadTimes& start, const ThreadTimes& end) {
    return (end.wall - start.wall) - (end.onCpu - start.onCpu) - (end.runQueue - start.runQueue);
  }
};
