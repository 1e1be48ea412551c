// Tests of a text's bytes sixteen at a time, for the checks every field
// value passes through (is it plain ASCII, does it hold a line break, a ']'
// or a '>'). Nearly every value passes them, so they run to the end without
// an early exit; a text of a few dozen bytes takes two or three steps. The
// blocks are the compiler's vector type (one SSE2 register on x86-64).
//
//   Bytes::Block high{}, closers{};
//   Bytes::ForEachBlock(text, [&](Bytes::Block b) {
//     high |= b;
//     closers |= Bytes::Is(b, '>');
//   });
//   bool ascii = !Bytes::Any(high & 0x80);
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace I2 {
namespace Bytes {

typedef uint8_t Block __attribute__((vector_size(16)));

// 0xFF in each byte of `b` that is `c`, in each that is below `n`, and in
// each from `first` to `last`.
inline Block Is(Block b, uint8_t c) { return reinterpret_cast<Block>(b == c); }
inline Block Below(Block b, uint8_t n) { return reinterpret_cast<Block>(b < n); }
inline Block Within(Block b, uint8_t first, uint8_t last) {
  return Below(b - first, static_cast<uint8_t>(last - first + 1));
}

// Whether any byte of `b` is not zero.
inline bool Any(Block b) {
  uint64_t half[2];
  std::memcpy(half, &b, sizeof(half));
  return (half[0] | half[1]) != 0;
}

// The `size` bytes at `p` (fewer than a block), filled up with `pad`.
inline Block TailBlock(const char* p, size_t size, char pad) {
  char tail[sizeof(Block)];
  std::memset(tail, pad, sizeof(tail));
  std::memcpy(tail, p, size);
  Block b;
  std::memcpy(&b, tail, sizeof(b));
  return b;
}

// Calls `fold` with each sixteen bytes of `text` in turn; the last block is
// filled up with `pad`, a byte none of the caller's tests match.
template <typename Fold>
inline void ForEachBlock(std::string_view text, Fold fold, char pad = 'a') {
  const char* p = text.data();
  size_t left = text.size();
  Block b;
  for (; left >= sizeof(b); p += sizeof(b), left -= sizeof(b)) {
    std::memcpy(&b, p, sizeof(b));
    fold(b);
  }
  if (left != 0) fold(TailBlock(p, left, pad));
}

// Replaces each sixteen bytes of `text` with what `map` makes of them; the
// last block is filled up with `pad` for `map`, and only the text's own
// bytes are written back.
template <typename Map>
inline void MapEachBlock(char* text, size_t size, Map map, char pad = 'a') {
  Block b;
  for (; size >= sizeof(b); text += sizeof(b), size -= sizeof(b)) {
    std::memcpy(&b, text, sizeof(b));
    b = map(b);
    std::memcpy(text, &b, sizeof(b));
  }
  if (size == 0) return;
  b = map(TailBlock(text, size, pad));
  std::memcpy(text, &b, size);
}

}  // namespace Bytes
}  // namespace I2
