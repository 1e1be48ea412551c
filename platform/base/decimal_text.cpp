#include "platform/base/decimal_text.h"

#include <limits>

namespace I2 {
namespace Utils {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without the blanks and line ends around it.
std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t end = text.size();
  while (first < end && IsBlank(text[first])) ++first;
  while (end > first && IsBlank(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// The decimal digits of `digits` as a number no larger than `max`.
bool ReadDigits(const std::string& digits, size_t from, uint64_t max, uint64_t& value) {
  if (from >= digits.size()) return false;
  uint64_t result = 0;
  for (size_t i = from; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

bool ReadUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
  return ReadDigits(Trimmed(text), 0, max, value);
}

// A signed number no larger than `maxPositive` and, with a '-', of a
// magnitude no larger than `maxNegative` (at most 2^63).
bool ReadSigned(const std::string& text, uint64_t maxPositive, uint64_t maxNegative,
                int64_t& value) {
  const std::string number = Trimmed(text);
  const bool negative = !number.empty() && number[0] == '-';
  uint64_t magnitude = 0;
  if (!ReadDigits(number, negative ? 1 : 0, negative ? maxNegative : maxPositive, magnitude)) {
    return false;
  }
  // 0 - magnitude in unsigned arithmetic, then as two's complement: no
  // signed overflow for the most negative value.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

bool ReadUInt32(const std::string& text, uint32_t& value) {
  uint64_t wide = 0;
  if (!ReadUnsigned(text, std::numeric_limits<uint32_t>::max(), wide)) return false;
  value = static_cast<uint32_t>(wide);
  return true;
}

bool ReadUInt64(const std::string& text, uint64_t& value) {
  return ReadUnsigned(text, std::numeric_limits<uint64_t>::max(), value);
}

bool ReadInt32(const std::string& text, int32_t& value) {
  int64_t wide = 0;
  if (!ReadSigned(text, 2147483647ull, 2147483648ull, wide)) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

}  // namespace Utils
}  // namespace I2
