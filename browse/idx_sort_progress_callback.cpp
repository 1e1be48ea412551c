#include "browse/idx_sort_progress_callback.h"

#include "platform/base/ur_clock.h"
#include "platform/net/browse_response_handler.h"

namespace I2 {

namespace {

constexpr int64_t kProgressPeriodSeconds = 55;

}  // namespace

IdxSortProgressCallback::IdxSortProgressCallback() : m_start(CurrentTimeSeconds()) {}

void IdxSortProgressCallback::Progress(uint64_t) {
  if (m_replies == nullptr) return;
  const int64_t period = (CurrentTimeSeconds() - m_start) / kProgressPeriodSeconds;
  if (period == m_lastPeriod) return;
  m_lastPeriod = period;
  m_replies->SendProgressResponse();
}

}  // namespace I2
