// An application object that counts live instances, so tests can see that
// work items and the consistency step delete the objects they own.
#pragma once

#include <atomic>

#include "support/null_idx_app.h"

namespace I2 {

class CountingApp : public NullIdxApp {
 public:
  CountingApp() { ++live; }
  ~CountingApp() override { --live; }
  static inline std::atomic<int> live{0};
};

}  // namespace I2
