// Maps deployment numbers to deployment ids. The mapping is the table the
// host program or a test sets; a number not in it maps to its own low 32
// bits. Conversions are counted.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

class PlexaIdMapper {
 public:
  PlexaIdMapper() = default;
  uint32_t numberToId(unsigned long number) const;

  // ---- table (host and tests) ----
  static void SetMapping(unsigned long number, uint32_t id);
  static unsigned ConversionCount();
  static void Reset();
};

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
