// A machine whose cores are all busy, as an index server's usually are (it
// runs many pools at once): one thread per core that only computes, for as
// long as the object lives. A benchmark run beside it shows what a hand-over
// costs when the thread it waits for must first get a core back.
#pragma once

#include <algorithm>
#include <atomic>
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
