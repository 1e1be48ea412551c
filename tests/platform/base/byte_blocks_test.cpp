// The checks made of a text's bytes sixteen at a time, each against a
// byte-by-byte look at every byte value in every place of texts that end
// inside a block and on its edge (and, for the searches, of texts long
// enough to take four blocks a look).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/byte_blocks.h"
#include "platform/base/byte_checks.h"
#include "platform/base/xml_chars.h"
#include "platform/services/solr_xml.h"

namespace I2 {
namespace {

// Calls `check` with texts of `fill` of every size up to `longest` holding
// each byte value in each place, once among plain bytes and once beside
// a byte above 0x7F.
template <typename Check>
void EveryByteInEveryPlace(size_t longest, Check check) {
  for (const char* around : {"a", "\xC3"}) {
    for (size_t size = 1; size <= longest; ++size) {
      for (size_t at = 0; at < size; ++at) {
        for (int b = 0; b < 256; ++b) {
          std::string text(size, 'b');
          if (*around != 'a') text[(at + 1) % size] = *around;
          text[at] = static_cast<char>(b);
          check(text);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) shown += std::to_string(c) + " ";
  return shown;
}

TEST(ByteBlocksTest, ExamineFindsLineBreaksBytesAboveAsciiAndClosersAsByteByByte) {
  EveryByteInEveryPlace(33, [](const std::string& text) {
    bool lineBreak = false, nonAscii = false, closer = false;
    for (unsigned char c : text) {
      lineBreak = lineBreak || c == '\r' || c == '\n';
      nonAscii = nonAscii || c >= 0x80;
      closer = closer || c == '>';
    }
    const Bytes::TextBytes seen = Bytes::Examine(text);
    ASSERT_EQ(lineBreak, seen.lineBreak) << Shown(text);
    ASSERT_EQ(nonAscii, seen.nonAscii) << Shown(text);
    ASSERT_EQ(closer, seen.closer) << Shown(text);
  });
  const Bytes::TextBytes empty = Bytes::Examine("");
  EXPECT_FALSE(empty.lineBreak || empty.nonAscii || empty.closer);
}

TEST(ByteBlocksTest, LowerChangesOnlyAsciiLettersAndNothingBeyondTheText) {
  EveryByteInEveryPlace(33, [](const std::string& text) {
    std::string expected = text;
    for (char& c : expected) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    ASSERT_EQ(expected, Bytes::Lower(text)) << Shown(text);
  });
  // In place, within a longer buffer: the bytes after the text stay.
  for (size_t size = 0; size <= 33; ++size) {
    std::string buffer(size + 16, 'Q');
    Bytes::MapEachBlock(&buffer[0], size, [](Bytes::Block b) { return b | 0x20; });
    EXPECT_EQ(std::string(size, 'q') + std::string(16, 'Q'), buffer) << size;
  }
  EXPECT_EQ("", Bytes::Lower(""));
}

TEST(ByteBlocksTest, FitsCDataAsIsTakesPrintableAsciiTabsAndLineBreaksWithoutABracket) {
  EveryByteInEveryPlace(33, [](const std::string& text) {
    bool fits = true;
    for (unsigned char c : text) {
      fits = fits && ((c >= 0x20 && c < 0x80 && c != ']') || c == '\t' || c == '\n' || c == '\r');
    }
    ASSERT_EQ(fits, Solr::FitsCDataAsIs(text)) << Shown(text);
  });
  EXPECT_TRUE(Solr::FitsCDataAsIs(""));
}

TEST(ByteBlocksTest, AllPlainTakesPrintableAsciiTabsAndLineBreaks) {
  EveryByteInEveryPlace(33, [](const std::string& text) {
    bool plain = true;
    for (unsigned char c : text) {
      plain = plain && ((c >= 0x20 && c < 0x80) || c == '\t' || c == '\n' || c == '\r');
    }
    ASSERT_EQ(plain, XmlChars::AllPlain(text)) << Shown(text);
  });
  EXPECT_TRUE(XmlChars::AllPlain(""));
}

TEST(ByteBlocksTest, FindFirstFindsTheFirstMarkedByteAndNoneBeyondTheText) {
  const auto marked = [](Bytes::Block b) { return Bytes::Is(b, '<') | Bytes::ControlOrHigh(b); };
  // Long enough for runs of four blocks a look, and for a first byte in
  // each part of them.
  for (size_t size = 0; size <= 150; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      for (int b : {0x00, 0x1F, 0x20, int{'<'}, 0x7F, 0x80, 0xFF}) {
        // Beyond the text lies a marked byte that must not be found.
        std::string buffer(size + 20, '\x01');
        std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size), 'x');
        if (at < size) buffer[at] = static_cast<char>(b);
        const bool hit = at < size && (b < 0x20 || b >= 0x80 || b == '<');
        const std::string_view text(buffer.data(), size);
        ASSERT_EQ(hit ? at : size, Bytes::FindFirst(text, marked)) << size << " " << at << " " << b;
        // A second marked byte after the first changes nothing.
        if (at + 1 < size) {
          buffer[size - 1] = '<';
          ASSERT_EQ(hit ? at : size - 1, Bytes::FindFirst(text, marked)) << size << " " << at;
        }
      }
    }
  }
}

// ---- the characters XML allows ----

bool AllowedByList(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string Utf8(uint32_t cp) {
  std::string out;
  XmlChars::AppendUtf8(cp, out);
  return out;
}

// The length of the allowed character the bytes start with, found as the
// encoding of some code point that they start with.
size_t LengthByEncoding(const unsigned char* p, size_t size) {
  const unsigned char c = p[0];
  const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || len > size) return 0;
  uint32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  const std::string encoded = Utf8(cp);
  const bool same = encoded.size() == len && encoded.compare(0, len, reinterpret_cast<const char*>(p), len) == 0;
  return same && AllowedByList(cp) ? len : 0;
}

TEST(XmlCharsTest, EveryCodePointIsTakenWhenXmlAllowsItAndOnlyWhole) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const std::string encoded = Utf8(cp);
    const size_t expected = AllowedByList(cp) ? encoded.size() : 0;
    ASSERT_EQ(expected, XmlChars::Length(encoded.data(), encoded.size())) << cp;
    ASSERT_EQ(AllowedByList(cp), XmlChars::Allowed(cp)) << cp;
    // Cut short, no character is there.
    ASSERT_EQ(0u, encoded.size() > 1 ? XmlChars::Length(encoded.data(), encoded.size() - 1) : 0u)
        << cp;
  }
  for (uint32_t cp : {0x110000u, 0x1FFFFFu, 0xFFFFFFFFu}) EXPECT_FALSE(XmlChars::Allowed(cp));
}

TEST(XmlCharsTest, EveryTwoAndThreeByteSequenceAndFourByteLeadsAsByTheirEncoding) {
  for (size_t size : {2u, 3u}) {
    for (uint32_t v = 0; v < (1u << (8 * size)); ++v) {
      const unsigned char bytes[3] = {static_cast<unsigned char>(v >> (8 * size - 8)),
                                      static_cast<unsigned char>(v >> (8 * size - 16)),
                                      static_cast<unsigned char>(v)};
      ASSERT_EQ(LengthByEncoding(bytes, size),
                XmlChars::Length(reinterpret_cast<const char*>(bytes), size))
          << v << " " << size;
    }
  }
  for (int lead = 0xF0; lead <= 0xFF; ++lead) {
    for (int second = 0; second < 256; ++second) {
      for (int last : {0x00, 0x80, 0xBF, 0xC0}) {
        const unsigned char four[4] = {static_cast<unsigned char>(lead),
                                       static_cast<unsigned char>(second), 0x80,
                                       static_cast<unsigned char>(last)};
        ASSERT_EQ(LengthByEncoding(four, 4), XmlChars::Length(reinterpret_cast<const char*>(four), 4))
            << lead << " " << second << " " << last;
      }
    }
  }
}

TEST(XmlCharsTest, FirstNotAllowedIsTheFirstByteThatStartsNoAllowedCharacter) {
  const auto byBytes = [](const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
      const size_t len = LengthByEncoding(p + i, text.size() - i);
      if (len == 0) return i;
      i += len;
    }
    return text.size();
  };
  // Sizes that end inside a block and on its edge, and sizes long enough
  // for runs of four blocks a look (after a first block looked at alone).
  std::vector<size_t> sizes;
  for (size_t size = 1; size <= 33; ++size) sizes.push_back(size);
  for (size_t size : {79, 80, 81, 96, 97, 150}) sizes.push_back(size);
  for (size_t size : sizes) {
    for (size_t at = 0; at < size; ++at) {
      for (int b = 0; b < 256; ++b) {
        for (const char* after : {"a", "\xA9", "\t"}) {
          std::string text(size, 'a');
          text[at] = static_cast<char>(b);
          if (at + 1 < size) text[at + 1] = *after;
          ASSERT_EQ(byBytes(text), XmlChars::FirstNotAllowed(text)) << Shown(text);
        }
      }
    }
  }
  EXPECT_EQ(0u, XmlChars::FirstNotAllowed(""));
  EXPECT_EQ(7u, XmlChars::FirstNotAllowed("caf\xC3\xA9\r\n\xED\xA0\x80"));
}

}  // namespace
}  // namespace I2
