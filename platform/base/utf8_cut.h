// Where a text of UTF-8 may be cut to a byte limit without splitting one
// of its characters: a split character would leave bytes that are no
// UTF-8, which later conversions turn into replacement characters.
//
//   text.resize(Utf8CutLength(text, 5120));
#pragma once

#include <cstddef>
#include <string_view>

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

// The size of the longest head of `text` with at most `limit` bytes that
// ends on a character boundary: the whole text when it fits, else `limit`
// moved back to the start of the character the limit falls in. Where no
// such start lies within one character's width (bytes that are no UTF-8),
// the cut stays at the limit.
size_t Utf8CutLength(std::string_view text, size_t limit);

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
