// Carries the restore-record sorter's progress to the requester: while the
// sorter works, a progress reply goes out in ProgressPeriods counted from
// the callback's making, so that a long sort does not look like a stalled
// request.
#pragma once

#include <cstdint>

#include "browse/progress_periods.h"
#include "platform/files/varlen_sort_cache.h"

namespace I2 {

class BrowseResponseHandler;

class IdxSortProgressCallback : public ProgressCallBack {
 public:
  IdxSortProgressCallback();
  // Null (the start) sends nothing.
  void setResponseHandler(BrowseResponseHandler* replies) { m_replies = replies; }
  void Progress(uint64_t entriesDone) override;

 private:
  BrowseResponseHandler* m_replies = nullptr;
  ProgressPeriods m_periods;
};

}  // namespace I2
