/*
 * Examine gathers its marks over the whole text and reads them once at the end; Lower rewrites its
 * own copy.
 */
#include "platform/base/byte_checks.h"

#include "platform/base/byte_blocks.h"

namespace I2 {
namespace Bytes {

TextBytes Examine(std::string_view text) {
  Block lineBreak{};
  Block any{};
  Block closer{};
  ForEachBlock(text, [&](Block b) {
    lineBreak |= Is(b, '\r') | Is(b, '\n');
    any |= b;
    closer |= Is(b, '>');
  });
  TextBytes bytes;
  bytes.lineBreak = Any(lineBreak);
  bytes.nonAscii = Any(any & 0x80);
  bytes.closer = Any(closer);
  return bytes;
}

std::string Lower(std::string text) {
  MapEachBlock(text.data(), text.size(),
               [](Block b) { return b + (Within(b, 'A', 'Z') & ('a' - 'A')); });
  return text;
}

}  // namespace Bytes
}  // namespace I2
