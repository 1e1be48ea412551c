// The switch that stops documents from getting their content-indexing
// state while old jobs are played again for a correction:
// INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION (1 or more: on) with
// INDEXSERVER_LUCENE_SKIP_CISTATUS_UPDATION_LAST_JID (0: every job;
// otherwise jobs whose id does not exceed it, compared as unsigned 64-bit
// numbers, so a negative last id takes in every job).
//
// Both keys are read together, again at every question while the switch
// value is below 0 (never read, absent or configured so), and never again
// once it is 0 or more. Safe for concurrent callers: they see the pair
// from one read.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/base/ev_debug.h"

namespace I2 {

class CIStatusSwitch {
 public:
  CIStatusSwitch() = default;
  CIStatusSwitch(const CIStatusSwitch&) = delete;
  CIStatusSwitch& operator=(const CIStatusSwitch&) = delete;

  // Whether the switch holds for the job; logs through `logger`.
  bool HoldsFor(uint64_t jobId, EvDebug& logger);

 private:
  void ReadWhileUnset(EvDebug& logger);

  std::mutex m_mutex;
  int m_skipCIStatusUpdation = -1;
  int m_lastJobId = -1;
};

}  // namespace I2
