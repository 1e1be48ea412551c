#include "platform/base/ur_crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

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

// The checksum is computed by one library and must give what every other
// CRC-32 gives: zlib's is the reference, on every length up to 4 KiB and
// at every alignment the record buffers can have.
TEST(CUrCRC32Test, AgreesWithZlibOnRandomBuffersOfEveryLength) {
  std::mt19937 random(20261213);
  std::vector<unsigned char> bytes(4096 + 16);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  for (size_t length = 0; length <= 4096; ++length) {
    const size_t offset = length % 16;
    const unsigned char* data = bytes.data() + offset;
    const uint32_t expected = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
    ASSERT_EQ(expected, Crc32Of(data, length)) << "length " << length;
    CUrCRC32 crc;
    crc.UpdateCRC32(data, static_cast<unsigned int>(length / 3));
    crc.UpdateCRC32(data + length / 3, static_cast<unsigned int>(length - length / 3));
    ASSERT_EQ(expected, crc.GetCRC32()) << "length " << length << " in two pieces";
  }
  EXPECT_EQ(0u, Crc32Of(nullptr, 0));
  EXPECT_EQ(0xCBF43926u, Crc32Of("123456789", 9));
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
