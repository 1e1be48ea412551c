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

#include <cstddef>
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

// The `size` bytes at `p` (fewer than a block, at least one), filled up
// with `pad`. The bytes are read in pieces of a fixed width that may
// overlap and put together in registers: a copy of any length would be a
// call, and one through memory would wait for its stores.
inline Block TailBlock(const char* p, size_t size, char pad) {
  const auto load = [](const char* at, size_t width) {
    uint64_t w = 0;
    if (width == 8) std::memcpy(&w, at, 8);
    if (width == 4) std::memcpy(&w, at, 4);
    return w;
  };
  const uint64_t pads = 0x0101010101010101ull * static_cast<uint8_t>(pad);
  uint64_t half[2];
  if (size > 8) {
    half[0] = load(p, 8);
    // The last eight bytes, shifted down to follow the first eight.
    half[1] = (load(p + size - 8, 8) >> (8 * (16 - size))) | (pads << (8 * (size - 8)));
  } else {
    uint64_t w;
    if (size >= 4) {
      w = load(p, 4) | (load(p + size - 4, 4) << (8 * (size - 4)));
    } else {
      w = static_cast<uint8_t>(p[0]) | (uint64_t{static_cast<uint8_t>(p[size / 2])} << (8 * (size / 2))) |
          (uint64_t{static_cast<uint8_t>(p[size - 1])} << (8 * (size - 1)));
    }
    half[0] = size == 8 ? w : w | (pads << (8 * size));
    half[1] = pads;
  }
  typedef uint64_t Halves __attribute__((vector_size(16)));
  return reinterpret_cast<Block>(Halves{half[0], half[1]});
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
  // The offset of the first byte `test` marks in the block at `p`, or -1.
  const auto firstIn = [&](Block b) {
    const unsigned bits = MarkBits(test(b));
    return bits == 0 ? -1 : static_cast<ptrdiff_t>(p - begin) + __builtin_ctz(bits);
  };
  Block b0, b1, b2, b3;
  // Most runs are short: their first blocks are looked at one by one; a
  // longer run (a whole document) goes on four blocks a look.
  const char* const shortEnd = end - p > 64 ? p + 64 : end;
  for (; shortEnd - p >= 16; p += sizeof(Block)) {
    std::memcpy(&b0, p, sizeof(Block));
    if (const ptrdiff_t at = firstIn(b0); at >= 0) return static_cast<size_t>(at);
  }
  for (; end - p >= 64; p += 64) {
    std::memcpy(&b0, p, sizeof(Block));
    std::memcpy(&b1, p + 16, sizeof(Block));
    std::memcpy(&b2, p + 32, sizeof(Block));
    std::memcpy(&b3, p + 48, sizeof(Block));
    if (MarkBits(test(b0) | test(b1) | test(b2) | test(b3)) != 0) break;
  }
  for (; end - p >= 16; p += sizeof(Block)) {
    std::memcpy(&b0, p, sizeof(Block));
    if (const ptrdiff_t at = firstIn(b0); at >= 0) return static_cast<size_t>(at);
  }
  if (p == end) return text.size();
  const ptrdiff_t at = firstIn(TailBlock(p, static_cast<size_t>(end - p), pad));
  return at >= 0 ? static_cast<size_t>(at) : text.size();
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
