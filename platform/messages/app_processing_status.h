// The processing state of a request the index gateway works through, as
// its status polls report it. Only PROCESSED means the work was done.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace App {

enum ProcessingStatus : int32_t {
  PROCESSING_NOT_STARTED = 0,
  PROCESSING_QUEUED = 1,
  PROCESSING_RUNNING = 2,
  PROCESSING_PROCESSED = 3,
  PROCESSING_FAILED = 4,
};

// Whether the value is one of the states above.
inline bool IsKnownProcessingStatus(int64_t status) {
  return status >= PROCESSING_NOT_STARTED && status <= PROCESSING_FAILED;
}

// Whether a poll must go on asking: the request is not finished yet.
inline bool IsProcessingPending(int64_t status) {
  return status == PROCESSING_NOT_STARTED || status == PROCESSING_QUEUED ||
         status == PROCESSING_RUNNING;
}

}  // namespace App

#pragma GCC visibility pop
