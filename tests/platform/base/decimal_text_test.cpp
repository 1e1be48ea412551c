#include "platform/base/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using I2::Utils::ReadInt32;
using I2::Utils::ReadUInt32;
using I2::Utils::ReadUInt64;

TEST(DecimalTextTest, NumbersAreReadStrictlyWithinTheirRange) {
  const struct {
    std::string text;
    bool u32;
    bool u64;
    bool i32;
  } cases[] = {
      {"0", true, true, true},
      {" 42\n", true, true, true},
      {"\t7\r\n", true, true, true},
      {"007", true, true, true},
      {"2147483647", true, true, true},
      {"2147483648", true, true, false},
      {"4294967295", true, true, false},
      {"4294967296", false, true, false},
      {"18446744073709551615", false, true, false},
      {"18446744073709551616", false, false, false},
      {"-1", false, false, true},
      {"-0", false, false, true},
      {"-2147483648", false, false, true},
      {"-2147483649", false, false, false},
      {"", false, false, false},
      {"   ", false, false, false},
      {"-", false, false, false},
      {"--1", false, false, false},
      {"+1", false, false, false},
      {"1 2", false, false, false},
      {"0 garbage", false, false, false},
      {"0.9", false, false, false},
      {" 1x", false, false, false},
      {"1e3", false, false, false},
      {"0x10", false, false, false},
      {std::string("1\0", 2), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t u32 = 7;
    uint64_t u64 = 7;
    int32_t i32 = 7;
    EXPECT_EQ(ReadUInt32(c.text, u32), c.u32);
    EXPECT_EQ(ReadUInt64(c.text, u64), c.u64);
    EXPECT_EQ(ReadInt32(c.text, i32), c.i32);
    // A refused text leaves the output as it was.
    if (!c.u32) {
      EXPECT_EQ(u32, 7u);
    }
    if (!c.u64) {
      EXPECT_EQ(u64, 7u);
    }
    if (!c.i32) {
      EXPECT_EQ(i32, 7);
    }
  }
}

TEST(DecimalTextTest, TheEndsOfEachRangeReadExactly) {
  int32_t lowest = 0;
  ASSERT_TRUE(ReadInt32("-2147483648", lowest));
  EXPECT_EQ(lowest, INT32_MIN);
  int32_t highest32 = 0;
  ASSERT_TRUE(ReadInt32("2147483647", highest32));
  EXPECT_EQ(highest32, INT32_MAX);
  uint32_t highestU32 = 0;
  ASSERT_TRUE(ReadUInt32("4294967295", highestU32));
  EXPECT_EQ(highestU32, UINT32_MAX);
  uint64_t highest = 0;
  ASSERT_TRUE(ReadUInt64("18446744073709551615", highest));
  EXPECT_EQ(highest, UINT64_MAX);
}

}  // namespace
