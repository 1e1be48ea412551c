// The checks of a text's bytes that the field writers make of every value,
// sixteen bytes a step (byte_blocks.h), without an early exit: nearly every
// value passes them, so most are not looked at again.
//
//   const Bytes::TextBytes seen = Bytes::Examine(value);
//   if (seen.lineBreak) ...
//   guid = Bytes::Lower(std::move(guid));
#pragma once

#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace I2 {
namespace Bytes {

// What a text holds of the bytes its clean-up changes.
struct TextBytes {
  bool lineBreak = false;  // a carriage return or a line feed
  bool nonAscii = false;   // a byte from 0x80 up
  bool closer = false;     // a '>', which may end a "]]>"
};
TextBytes Examine(std::string_view text);

// The text with its ASCII letters in lower case, whatever the process's
// locale (a locale's facet, looked up once per character, costs more than
// the whole loop); every other byte as it is.
std::string Lower(std::string text);

}  // namespace Bytes
}  // namespace I2

#pragma GCC visibility pop
