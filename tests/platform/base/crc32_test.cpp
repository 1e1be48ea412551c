#include "platform/base/ur_crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint32_t Crc(const std::string& text) {
  CUrCRC32 crc;
  crc.UpdateCRC32(reinterpret_cast<unsigned char const*>(text.data()),
                  static_cast<unsigned int>(text.size()));
  return crc.GetCRC32();
}

TEST(CUrCRC32Test, MatchesPublishedCheckValues) {
  struct Case {
    std::string text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string("\0\0\0\0", 4), 0x2144DF1Cu},
  };
  for (const Case& c : cases) EXPECT_EQ(c.crc, Crc(c.text)) << '"' << c.text << '"';
}

TEST(CUrCRC32Test, StateAndPieceWiseUpdates) {
  CUrCRC32 crc;
  EXPECT_EQ(0u, crc.GetCRC32());  // fresh state 0xFFFFFFFF, inverted
  const unsigned char* text = reinterpret_cast<const unsigned char*>("123456789");
  crc.UpdateCRC32(text, 4);
  crc.UpdateCRC32(nullptr, 5);  // adds nothing
  crc.UpdateCRC32(text + 4, 5);
  EXPECT_EQ(0xCBF43926u, crc.GetCRC32());
  EXPECT_EQ(0xCBF43926u, crc.GetCRC32());  // reading does not change it

  crc.Reset();
  crc.UpdateCRC32(text, 1);
  EXPECT_EQ(Crc("1"), crc.GetCRC32());  // Reset is as good as a new object
}

TEST(SerialIdOfNameTest, HalvedChecksumNeverNegative) {
  struct Case {
    std::string name;
    TP_SerialID id;
  };
  const Case cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926 >> 1},
      {"a", 0xE8B7BE43 >> 1},  // top bit set: still positive
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, SerialIdOfName(c.name)) << c.name;

  for (int i = 0; i < 2000; ++i) {
    const TP_SerialID id = SerialIdOfName("name" + std::to_string(i));
    ASSERT_GE(id, 0);
    ASSERT_LE(id, 0x7FFFFFFF);
  }
  EXPECT_NE(SerialIdOfName("db"), SerialIdOfName("db-partial"));
}

}  // namespace
