/*
 * Decides which UTF-8 bytes form characters XML accepts, and encodes code points. AllPlain is the
 * quick test over blocks of bytes; FirstNotAllowed uses blocks to jump to the next suspicious byte
 * and has Length decode that one character. Length in turn leaves the verdict on the code point to
 * Allowed.
 */
#include "platform/base/xml_chars.h"

namespace I2 {
namespace XmlChars {

bool Allowed(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

size_t Length(const char* p, size_t left) {
  const unsigned char c = static_cast<unsigned char>(p[0]);
  if (c < 0x80) return Allowed(c) ? 1 : 0;
  size_t len;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;  // a continuation byte, or no UTF-8 lead byte
  }
  // Checked before the loop, so a character cut off by the end of the text is refused without
  // reading past it.
  if (left < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const unsigned char next = static_cast<unsigned char>(p[i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, and is refused.
  static const uint32_t kLeastOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeastOfLength[len]) return 0;  // overlong
  return Allowed(cp) ? len : 0;
}

bool AllPlain(std::string_view text) {
  Bytes::Block notPlain{};
  Bytes::ForEachBlock(text, [&notPlain](Bytes::Block b) { notPlain |= NotPlain(b); });
  return !Bytes::Any(notPlain);
}

size_t FirstNotAllowed(std::string_view text) {
  // The runs end at tabs and line ends too, which Length takes: the test
  // is one compare.
  size_t i = 0;
  while (i < text.size()) {
    i += Bytes::FindFirst(text.substr(i), [](Bytes::Block b) { return Bytes::ControlOrHigh(b); });
    if (i == text.size()) break;
    const size_t len = Length(text.data() + i, text.size() - i);
    if (len == 0) return i;
    // Length gave at least 1 here, so the loop moves on with each round.
    i += len;
  }
  return text.size();
}

// The code point is not checked. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace XmlChars
}  // namespace I2
