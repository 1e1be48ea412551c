// The reading rule for settings kept between uses: a cached value below 0
// means "not read yet", so the key is read again at every use until it
// yields 0 or more, and never again after that.
#pragma once

#include <atomic>

#include "platform/base/config_loader.h"

namespace I2 {

// The cached value, read first when it is below 0. `preset` is what an
// absent or unreadable key gives. A value another thread stored meanwhile
// (a latch, say) is kept rather than overwritten by this read.
inline int ReadSettingWhileNegative(std::atomic<int>& cached, const char* key, int preset = -1) {
  int seen = cached.load(std::memory_order_relaxed);
  if (seen >= 0) return seen;
  int value = preset;
  I2::Utils::ConfigLoader().TryGetProperty(key, value);
  if (!cached.compare_exchange_strong(seen, value, std::memory_order_relaxed)) return seen;
  return value;
}

}  // namespace I2
