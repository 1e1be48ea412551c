// Sets the process's debug level for a scope; the level before comes back
// at its end.
#pragma once

#include "platform/base/ev_debug.h"

namespace I2 {

class ScopedDebugLevel {
 public:
  explicit ScopedDebugLevel(int level) : m_saved(EvDebug::CurrentLevel()) {
    EvDebug::SetDebugLevel(level);
  }
  ~ScopedDebugLevel() { EvDebug::SetDebugLevel(m_saved); }
  ScopedDebugLevel(const ScopedDebugLevel&) = delete;
  ScopedDebugLevel& operator=(const ScopedDebugLevel&) = delete;

 private:
  int m_saved;
};

}  // namespace I2
