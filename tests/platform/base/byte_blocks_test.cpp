// Block-at-a-time byte tests: against a byte-by-byte look at every byte
// value in every place of texts that end inside a block and on its edge.

#include <gtest/gtest.h>

#include <string>

#include "platform/base/byte_blocks.h"

namespace I2 {
namespace {

struct Found {
  bool high = false;
  bool closer = false;  // '>'
  bool control = false;  // below 0x20
};

Found ByBlocks(const std::string& text) {
  Bytes::Block high{};
  Bytes::Block closer{};
  Bytes::Block control{};
  Bytes::ForEachBlock(text, [&](Bytes::Block b) {
    high |= b & 0x80;
    closer |= Bytes::Is(b, '>');
    control |= Bytes::Below(b, 0x20);
  });
  return {Bytes::Any(high), Bytes::Any(closer), Bytes::Any(control)};
}

Found ByBytes(const std::string& text) {
  Found found;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    found.high = found.high || b >= 0x80;
    found.closer = found.closer || b == '>';
    found.control = found.control || b < 0x20;
  }
  return found;
}

TEST(ByteBlocksTest, EveryByteInEveryPlaceIsFoundAsByteByByte) {
  // One odd byte in plain text, and beside a byte above 0x7F.
  for (const char* around : {"a", "\xC3"}) {
    for (size_t size = 1; size <= 33; ++size) {
      for (size_t at = 0; at < size; ++at) {
        for (int b = 0; b < 256; ++b) {
          std::string text(size, *around == 'a' ? 'a' : 'b');
          if (*around != 'a') text[(at + 1) % size] = *around;
          text[at] = static_cast<char>(b);
          const Found words = ByBlocks(text);
          const Found bytes = ByBytes(text);
          ASSERT_EQ(bytes.high, words.high) << size << " " << at << " " << b;
          ASSERT_EQ(bytes.closer, words.closer) << size << " " << at << " " << b;
          ASSERT_EQ(bytes.control, words.control) << size << " " << at << " " << b;
        }
      }
    }
  }
  const Found empty = ByBlocks("");
  EXPECT_FALSE(empty.high || empty.closer || empty.control);
}

TEST(ByteBlocksTest, AMapChangesEveryByteAsByteByByteAndNothingBeyondTheText) {
  const auto lower = [](Bytes::Block b) {
    return b + (Bytes::Within(b, 'A', 'Z') & ('a' - 'A'));
  };
  for (size_t size = 1; size <= 33; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string text(size + 1, 'Q');
        text[at] = static_cast<char>(b);
        std::string expected = text;
        for (size_t i = 0; i < size; ++i) {
          if (expected[i] >= 'A' && expected[i] <= 'Z') expected[i] += 'a' - 'A';
        }
        Bytes::MapEachBlock(&text[0], size, lower);
        ASSERT_EQ(expected, text) << size << " " << at << " " << b;
      }
    }
  }
}

}  // namespace
}  // namespace I2
