// The characters XML 1.0 allows, in UTF-8: tab, line feed, carriage
// return, U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF, each
// in its shortest form. The one check of them for the XML the library
// reads and writes (its messages, Solr's updates).
//
//   if (!XmlChars::AllPlain(text)) {            // nearly every text is plain
//     size_t bad = XmlChars::FirstNotAllowed(text);
//     ...
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/byte_blocks.h"

namespace I2 {
namespace XmlChars {

// Whether XML allows the code point as a character.
bool Allowed(uint32_t cp);

// The length of the character at `p` (of `left` bytes, at least one) when
// it is one XML allows, or 0: bytes that are no UTF-8, an overlong form, a
// surrogate, a control character other than tab, line feed and carriage
// return, U+FFFE, U+FFFF or beyond U+10FFFF.
size_t Length(const char* p, size_t left);

// 0xFF in each byte of `b` that is not plain: a control character other
// than tab, line feed and carriage return, or a byte from 0x80 up (which
// may belong to a character XML allows; Length tells). Every other byte
// is a character XML allows on its own.
inline Bytes::Block NotPlain(Bytes::Block b) {
  return Bytes::ControlOrHigh(b) & ~(Bytes::Is(b, '\t') | Bytes::Is(b, '\n') | Bytes::Is(b, '\r'));
}

// Whether every byte of `text` is plain: text XML carries as it is,
// without a look at its characters. One pass without an early exit.
bool AllPlain(std::string_view text);

// The offset of the first byte of `text` that does not start a character
// XML allows, or the text's size when every character is allowed.
size_t FirstNotAllowed(std::string_view text);

// Appends the UTF-8 form of the code point (at most U+10FFFF).
void AppendUtf8(uint32_t cp, std::string& out);

}  // namespace XmlChars
}  // namespace I2
