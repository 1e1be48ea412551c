/*
 * Routes the program's time and sleep calls to a replaceable clock. CurrentTimeSeconds and
 * URSLEEP_InTeRnAl ask CurrentClock, which takes the clock from g_seam, and a ScopedClock puts
 * another one there for its lifetime. ManualClock keeps its time in milliseconds under a mutex and
 * derives the seconds from it.
 */
#include "platform/base/ur_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace I2 {
namespace Utils {

namespace {

Clock& DefaultClock() {
  static SystemClock clock;
  return clock;
}

Seam<Clock> g_seam(&DefaultClock);

}  // namespace

int64_t SystemClock::NowSeconds() { return NowMilliseconds() / 1000; }

int64_t SystemClock::NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SystemClock::SleepMs(unsigned ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ManualClock::ManualClock(int64_t startSeconds) : m_nowMs(startSeconds * 1000) {}

// Takes no lock itself, as NowMilliseconds does and the mutex is not recursive. Part seconds are
// dropped: start at 100, sleep 1500 ms, and the result is 101.
int64_t ManualClock::NowSeconds() { return NowMilliseconds() / 1000; }

int64_t ManualClock::NowMilliseconds() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nowMs;
}

void ManualClock::SleepMs(unsigned ms) {
  std::function<void(unsigned)> hook;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nowMs += ms;
    m_sleeps.push_back(ms);
    // Copied under the lock but called after it is released, so the hook may read or move this
    // clock without a deadlock.
    hook = m_hook;
  }
  if (hook) hook(ms);
}

void ManualClock::SetSeconds(int64_t seconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nowMs = seconds * 1000;
}

// Unlike a sleep, this is not recorded and does not call the hook.
void ManualClock::AdvanceMs(int64_t ms) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nowMs += ms;
}

std::vector<unsigned> ManualClock::Sleeps() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sleeps;
}

void ManualClock::SetSleepHook(std::function<void(unsigned)> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hook = std::move(hook);
}

Clock& CurrentClock() {
  return g_seam.Current();
}

ScopedClock::ScopedClock(Clock& clock) : m_scope(g_seam, clock) {}

ScopedClock::~ScopedClock() = default;

}  // namespace Utils
}  // namespace I2

time_t CurrentTimeSeconds() { return static_cast<time_t>(I2::Utils::CurrentClock().NowSeconds()); }

void URSLEEP_InTeRnAl(unsigned ms) { I2::Utils::CurrentClock().SleepMs(ms); }
