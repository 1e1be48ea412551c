// Small helpers every subsystem uses.
#pragma once

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

// True when bit n (0 the lowest) of value is set, in 32-bit arithmetic; bits
// 32 and above are never set.
template <typename T>
inline bool TestBit(T value, unsigned int n) {
  if (n >= 32) return false;
  return (static_cast<uint32_t>(value) & (uint32_t{1} << n)) != 0;
}

}  // namespace Utils

inline std::string intToStr(int value) { return std::to_string(value); }
inline std::string int64ToStr(unsigned long value) { return std::to_string(value); }

}  // namespace I2

#pragma GCC visibility pop
