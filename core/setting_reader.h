// The reading rule for settings kept between uses: a cached value below 0
// means "not read yet", so the key is read again at every use until it
// yields 0 or more, and never again after that.
#pragma once

#include <atomic>

#include "platform/base/config_loader.h"

namespace I2 {

inline int ReadSettingWhileNegative(std::atomic<int>& cached, const char* key) {
  int value = cached.load(std::memory_order_relaxed);
  if (value >= 0) return value;
  value = -1;
  // An absent or unreadable key leaves the preset; the result says nothing more.
  I2::Utils::ConfigLoader().GetProperty(key, "", value);
  cached.store(value, std::memory_order_relaxed);
  return value;
}

}  // namespace I2
