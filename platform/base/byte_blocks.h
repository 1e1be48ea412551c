// Tests of a text's bytes sixteen at a time: the one way this code base
// scans bytes. The blocks are the compiler's vector type (one SSE2 register
// on x86-64); a test makes 0xFF of each byte it marks and 0 of the others.
//
// For the checks every field value passes through (is it plain ASCII, does
// it hold a line break, a ']' or a '>'), which nearly every value passes, a
// fold runs to the end without an early exit; a text of a few dozen bytes
// takes two or three steps:
//
//   Bytes::Block high{}, closers{};
//   Bytes::ForEachBlock(text, [&](Bytes::Block b) {
//     high |= b;
//     closers |= Bytes::Is(b, '>');
//   });
//   bool ascii = !Bytes::Any(high & 0x80);
//
// For a run of plain bytes up to the first one a test marks, FindFirst:
//
//   size_t plain = Bytes::FindFirst(text, [](Bytes::Block b) {
//     return Bytes::ControlOrHigh(b) | Bytes::Is(b, '&');
//   });
//
// The checks built on these live in byte_checks.h and xml_chars.h.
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

// 0xFF in each byte of `b` below 0x20 (a control character) or from 0x80
// up (a byte of a multi-byte character): as signed bytes, those from 0x80
// up are negative, so one compare finds both.
inline Block ControlOrHigh(Block b) {
  typedef int8_t Signed __attribute__((vector_size(16)));
  return reinterpret_cast<Block>(reinterpret_cast<Signed>(b) < 0x20);
}

// Whether any byte of `b` is not zero.
inline bool Any(Block b) {
  uint64_t half[2];
  std::memcpy(half, &b, sizeof(half));
  return (half[0] | half[1]) != 0;
}

// One bit for each byte of `marks`, a test's result (0xFF or 0 in each
// byte), the first byte's the lowest.
inline unsigned MarkBits(Block marks) {
#if defined(__SSE2__)
  typedef char Chars __attribute__((vector_size(16)));
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars>(marks)));
#else
  unsigned bits = 0;
  for (size_t i = 0; i < sizeof(Block); ++i) bits |= static_cast<unsigned>(marks[i] & 1) << i;
  return bits;
#endif
}

// The `size` bytes at `p` (fewer than a block), filled up with `pad`. The
// bytes are moved in two pieces of a fixed width that may overlap, which
// the compiler inlines, where a copy of any length would be a call.
inline Block TailBlock(const char* p, size_t size, char pad) {
  char tail[sizeof(Block)];
  std::memset(tail, pad, sizeof(tail));
  if (size >= 8) {
    std::memcpy(tail, p, 8);
    std::memcpy(tail + size - 8, p + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(tail, p, 4);
    std::memcpy(tail + size - 4, p + size - 4, 4);
  } else if (size != 0) {
    tail[0] = p[0];
    tail[size / 2] = p[size / 2];
    tail[size - 1] = p[size - 1];
  }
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

// The offset of the first byte of `text` that `test` marks, or the text's
// size when it marks none. The last block is filled up with `pad`, a byte
// `test` does not mark.
template <typename Test>
inline size_t FindFirst(std::string_view text, Test test, char pad = 'a') {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  Block b0, b1, b2, b3;
  if (end - p >= 16) {
    // Most runs are short: the first block is looked at alone; a long one
    // (a whole document) goes on four blocks a look.
    std::memcpy(&b0, p, sizeof(Block));
    if (const unsigned bits = MarkBits(test(b0))) return static_cast<size_t>(__builtin_ctz(bits));
    p += sizeof(Block);
    for (; end - p >= 64; p += 64) {
      std::memcpy(&b0, p, sizeof(Block));
      std::memcpy(&b1, p + 16, sizeof(Block));
      std::memcpy(&b2, p + 32, sizeof(Block));
      std::memcpy(&b3, p + 48, sizeof(Block));
      if (MarkBits(test(b0) | test(b1) | test(b2) | test(b3)) != 0) break;
    }
    for (; end - p >= 16; p += sizeof(Block)) {
      std::memcpy(&b0, p, sizeof(Block));
      if (const unsigned bits = MarkBits(test(b0))) {
        return static_cast<size_t>(p - begin) + static_cast<size_t>(__builtin_ctz(bits));
      }
    }
  }
  if (p == end) return text.size();
  const unsigned bits = MarkBits(test(TailBlock(p, static_cast<size_t>(end - p), pad)));
  return bits != 0 ? static_cast<size_t>(p - begin) + static_cast<size_t>(__builtin_ctz(bits))
                   : text.size();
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
  // Written back as TailBlock reads: in two pieces that may overlap.
  char tail[sizeof(Block)];
  std::memcpy(tail, &b, sizeof(tail));
  if (size >= 8) {
    std::memcpy(text, tail, 8);
    std::memcpy(text + size - 8, tail + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(text, tail, 4);
    std::memcpy(text + size - 4, tail + size - 4, 4);
  } else {
    text[0] = tail[0];
    text[size / 2] = tail[size / 2];
    text[size - 1] = tail[size - 1];
  }
}

}  // namespace Bytes
}  // namespace I2
