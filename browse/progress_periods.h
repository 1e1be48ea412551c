// The rhythm of the progress replies that keep a requester from taking a
// long browse operation (an export download, a sort of restore records) for
// a stalled one: one reply whenever another whole period of 55 seconds has
// begun since the operation started. Periods that pass without a check are
// not caught up.
#pragma once

#include <cstdint>

#include "platform/base/ur_clock.h"

namespace I2 {

class ProgressPeriods {
 public:
  static constexpr int64_t kSeconds = 55;

  // Counts periods from now.
  void Start() {
    m_start = CurrentTimeSeconds();
    m_lastPeriod = 0;
  }
  // True when another period has begun since Start or the last true answer.
  bool NewPeriodBegun() {
    const int64_t period = (CurrentTimeSeconds() - m_start) / kSeconds;
    if (period == m_lastPeriod) return false;
    m_lastPeriod = period;
    return true;
  }

 private:
  int64_t m_start = 0;
  int64_t m_lastPeriod = 0;
};

}  // namespace I2
