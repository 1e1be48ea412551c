/*
 * Runs one table of texts through three decimal readers: unsigned 32-bit, unsigned 64-bit and
 * signed 32-bit. A reader returns whether it took the text and writes its output only then.
 */
#include "platform/base/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using I2::Utils::ReadInt32;
using I2::Utils::ReadUInt32;
using I2::Utils::ReadUInt64;

// Each text with what each reader makes of it: the decimal form of the
// number read, or null when the reader refuses the text (and leaves its
// output as it was).
TEST(DecimalTextTest, NumbersAreReadStrictlyWithinTheirRange) {
  // Blanks and line ends around a number are accepted, but not inside it. The unsigned readers
  // refuse a minus sign even on zero, so "-0" is 0 for the signed reader alone.
  const struct {
    std::string text;
    const char* u32;
    const char* u64;
    const char* i32;
  } cases[] = {
      {"0", "0", "0", "0"},
      {" 42\n", "42", "42", "42"},
      {"\t7\r\n", "7", "7", "7"},
      {"007", "7", "7", "7"},
      {"2147483647", "2147483647", "2147483647", "2147483647"},
      {"2147483648", "2147483648", "2147483648", nullptr},
      {"4294967295", "4294967295", "4294967295", nullptr},
      {"4294967296", nullptr, "4294967296", nullptr},
      {"18446744073709551615", nullptr, "18446744073709551615", nullptr},
      {"18446744073709551616", nullptr, nullptr, nullptr},
      {"-1", nullptr, nullptr, "-1"},
      {"-0", nullptr, nullptr, "0"},
      {"-2147483648", nullptr, nullptr, "-2147483648"},
      {"-2147483649", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"   ", nullptr, nullptr, nullptr},
      {"-", nullptr, nullptr, nullptr},
      {"--1", nullptr, nullptr, nullptr},
      {"+1", nullptr, nullptr, nullptr},
      {"1 2", nullptr, nullptr, nullptr},
      {"0 garbage", nullptr, nullptr, nullptr},
      {"0.9", nullptr, nullptr, nullptr},
      {" 1x", nullptr, nullptr, nullptr},
      {"1e3", nullptr, nullptr, nullptr},
      {"0x10", nullptr, nullptr, nullptr},
      {std::string("1\0", 2), nullptr, nullptr, nullptr},
  };
  // Works for all three integer types by printing the number back, so "007" is compared as "7". A
  // refused text must leave the starting 7.
  const auto expect = [](bool read, auto value, const char* decimal) {
    if (decimal == nullptr) {
      EXPECT_FALSE(read);
      EXPECT_EQ(value, 7);
    } else {
      EXPECT_TRUE(read);
      EXPECT_EQ(std::to_string(value), decimal);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t u32 = 7;
    uint64_t u64 = 7;
    int32_t i32 = 7;
    // The read is a statement of its own because argument order is unspecified: inside the call to
    // expect, the output could be copied before it was written.
    const bool readU32 = ReadUInt32(c.text, u32);
    expect(readU32, u32, c.u32);
    const bool readU64 = ReadUInt64(c.text, u64);
    expect(readU64, u64, c.u64);
    const bool readI32 = ReadInt32(c.text, i32);
    expect(readI32, i32, c.i32);
  }
}

}  // namespace
