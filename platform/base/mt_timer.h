// Timers: the stopwatch, and the thread-safe accumulating job timer that the
// job information runs around each played action log.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/base/kw_locks.h"

#pragma GCC visibility push(default)

class EvDebug;

// Measures one interval at a time. Not thread-safe.
class CStopWatch {
 public:
  // The logger, when given, receives a line on each Stop; null logs nothing.
  explicit CStopWatch(EvDebug* logger = nullptr) : m_logger(logger) {}

  void Start();
  // Ends the interval and returns its length in seconds; 0 when not running.
  double Stop();
  void Reset();
  bool IsRunning() const { return m_running; }
  // Seconds of the last finished interval, or of the running one so far.
  double GetElapsedSeconds() const;

 private:
  using Clock = std::chrono::steady_clock;

  EvDebug* m_logger;
  bool m_running = false;
  Clock::time_point m_start{};
  double m_last = 0.0;
};

namespace I2 {

// Sums the intervals between Start and Stop, from any thread. Several
// overlapping Start calls (streams of one job played at once) count as one
// running interval that ends with the last Stop.
class MtTimer {
 public:
  MtTimer();
  ~MtTimer();

  MtTimer(const MtTimer&) = delete;
  MtTimer& operator=(const MtTimer&) = delete;

  void Start();
  void Stop();
  void Reset();
  // The accumulated seconds, including a running interval.
  double GetTime();

 private:
  KwCriticalSection m_lock;
  CStopWatch m_watch;
  double m_total;
  int32_t m_running;  // number of Start calls not yet stopped
};

}  // namespace I2

#pragma GCC visibility pop
