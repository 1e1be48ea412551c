/*
 * Passes sorter progress on as timed replies; null is tested first, so no period is used up
 * without a handler.
 */
#include "browse/idx_sort_progress_callback.h"

#include "platform/net/browse_response_handler.h"

namespace I2 {

IdxSortProgressCallback::IdxSortProgressCallback() { m_periods.Start(); }

void IdxSortProgressCallback::Progress(uint64_t) {
  if (m_replies == nullptr || !m_periods.NewPeriodBegun()) return;
  m_replies->SendProgressResponse();
}

}  // namespace I2
