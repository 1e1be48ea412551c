/*
 * Times intervals on the steady clock, so changes to the wall clock do not distort them. MtTimer
 * counts open starts under its lock and adds the stopwatch's interval to its total when the count
 * returns to zero.
 */
#include "platform/base/mt_timer.h"

#include "platform/base/ev_debug.h"

void CStopWatch::Start() {
  m_start = Clock::now();
  m_running = true;
}

double CStopWatch::Stop() {
  if (!m_running) return 0.0;
  m_last = std::chrono::duration<double>(Clock::now() - m_start).count();
  m_running = false;
  if (m_logger) m_logger->DebugLvl(__PRETTY_FUNCTION__, 5, "Elapsed [%f] secs", m_last);
  return m_last;
}

void CStopWatch::Reset() {
  m_running = false;
  m_last = 0.0;
}

double CStopWatch::GetElapsedSeconds() const {
  if (!m_running) return m_last;
  return std::chrono::duration<double>(Clock::now() - m_start).count();
}

namespace I2 {

MtTimer::MtTimer() : m_watch(nullptr), m_total(0.0), m_running(0) {}

MtTimer::~MtTimer() = default;

void MtTimer::Start() {
  KwCriticalSectionLock lock(&m_lock);
  if (m_running++ == 0) m_watch.Start();
}

void MtTimer::Stop() {
  KwCriticalSectionLock lock(&m_lock);
  // A Stop without a Start is ignored, so the count never goes negative.
  if (m_running == 0) return;
  // Starts at 0 s and 2 s with stops at 5 s and 7 s add 7 s, not 10.
  if (--m_running == 0) m_total += m_watch.Stop();
}

void MtTimer::Reset() {
  KwCriticalSectionLock lock(&m_lock);
  m_total = 0.0;
  // A running interval starts again from now.
  if (m_running > 0) m_watch.Start();
}

double MtTimer::GetTime() {
  KwCriticalSectionLock lock(&m_lock);
  return m_total + (m_running > 0 ? m_watch.GetElapsedSeconds() : 0.0);
}

}  // namespace I2
