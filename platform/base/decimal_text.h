// Strict reading of decimal numbers in texts that come from outside (the
// values and counts of service answers).
//
// A number is an optional '-' (signed forms only) followed by decimal
// digits, with nothing else but blanks, tabs and line ends around it, and
// within the range of its type. Anything else is refused, never read as
// part of a number or wrapped: "0 garbage", "0.9", " 1x", "+1", "1e3",
// "0x10", "-1" as unsigned and 4294967296 as a 32-bit number all fail.
// On failure the output is left as it was.
#pragma once

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

bool ReadUInt32(const std::string& text, uint32_t& value);
bool ReadUInt64(const std::string& text, uint64_t& value);
bool ReadInt32(const std::string& text, int32_t& value);

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
