// The platform's clock: the current time and the sleep call.
//
// All waiting and all reading of the wall-clock time in the platform and the
// system go through the clock in use, so a test can install a manual clock:
// time then stands still until the test (or a sleep) moves it, and a sleep
// returns at once after moving the time forward by its length.
//
//   I2::Utils::ManualClock clock(1700000000);
//   I2::Utils::ScopedClock use(clock);
//   URSLEEP_InTeRnAl(10000);            // returns at once
//   CurrentTimeSeconds() == 1700000010;
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/base/seam.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970 (UTC).
  virtual int64_t NowSeconds() = 0;
  // Milliseconds since 1970 (UTC).
  virtual int64_t NowMilliseconds() = 0;
  // Waits `ms` milliseconds.
  virtual void SleepMs(unsigned ms) = 0;
};

// The system clock and a real sleep.
class SystemClock : public Clock {
 public:
  int64_t NowSeconds() override;
  int64_t NowMilliseconds() override;
  void SleepMs(unsigned ms) override;
};

// A clock that moves only when told. A sleep adds its length to the time,
// is recorded, then calls the sleep hook (if any) so a test can change the
// world between two polls. Thread-safe.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t startSeconds = 1700000000);

  int64_t NowSeconds() override;
  int64_t NowMilliseconds() override;
  void SleepMs(unsigned ms) override;

  void SetSeconds(int64_t seconds);
  void AdvanceMs(int64_t ms);
  // The lengths of the sleeps so far, in order.
  std::vector<unsigned> Sleeps() const;
  // Called after each sleep with its length, outside the clock's lock.
  void SetSleepHook(std::function<void(unsigned)> hook);

 private:
  mutable std::mutex m_mutex;
  int64_t m_nowMs;
  std::vector<unsigned> m_sleeps;
  std::function<void(unsigned)> m_hook;
};

// The clock in use: the system clock unless a ScopedClock is alive.
Clock& CurrentClock();

// While it exists, `clock` is the clock in use; the one before comes back on
// destruction. Installers nest and must be destroyed in reverse order.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Seam<Clock>::Scoped m_scope;
};

}  // namespace Utils
}  // namespace I2

// The current time in seconds since 1970, from the clock in use.
time_t CurrentTimeSeconds();

// The platform's sleep: waits `ms` milliseconds on the clock in use.
void URSLEEP_InTeRnAl(unsigned ms);

#pragma GCC visibility pop
