// A machine whose cores are all busy, as an index server's usually are (it
// runs many pools at once): one thread per core that only computes, for as
// long as the object lives. A benchmark run beside it shows what a hand-over
// costs when the thread it waits for must first get a core back.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

class BusyCores {
 public:
  BusyCores() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) m_threads.emplace_back([this] { Spin(); });
  }
  ~BusyCores() {
    m_stop.store(true, std::memory_order_relaxed);
    for (std::thread& thread : m_threads) thread.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

  // The CPU time its threads have had so far, in seconds: taken from this
  // process's, what is left is the CPU of the work measured beside them.
  double CpuSeconds() {
    double seconds = 0;
    for (std::thread& thread : m_threads) {
      clockid_t clock;
      timespec used{};
      if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
          clock_gettime(clock, &used) != 0) {
        continue;
      }
      seconds += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
    }
    return seconds;
  }

 private:
  void Spin() {
    volatile unsigned long sum = 0;
    while (!m_stop.load(std::memory_order_relaxed)) {
      for (int i = 0; i < 1000; ++i) sum = sum + static_cast<unsigned long>(i);
    }
  }

  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};
