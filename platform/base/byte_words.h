// Tests of a text's bytes eight at a time, for the checks every field value
// passes through (is it plain ASCII, does it hold a line break, a ']' or a
// '>'). Nearly every value passes them, so they run to the end without an
// early exit; a text of a few dozen bytes takes a handful of steps.
//
//   uint64_t high = 0, closers = 0;
//   ForEachWord(text, [&](uint64_t w) { high |= w; closers |= HasByte(w, '>'); });
//   bool ascii = (high & kHighBits) == 0;
//
// The tests below say whether some byte of the word matches: the bit they
// set is not the matching byte's own when several bytes match.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace I2 {
namespace Bytes {

constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Non-zero when some byte of `w` is zero.
constexpr uint64_t HasZero(uint64_t w) { return (w - kLowBits) & ~w & kHighBits; }
// Non-zero when some byte of `w` is `c`.
constexpr uint64_t HasByte(uint64_t w, uint8_t c) { return HasZero(w ^ (kLowBits * c)); }
// Non-zero when some byte of `w` is below `n` (n at most 128).
constexpr uint64_t HasLess(uint64_t w, uint8_t n) { return (w - kLowBits * n) & ~w & kHighBits; }

// Calls `fold` with each eight bytes of `text` in turn, as one word; the
// last word is filled up with `pad`, a byte none of the caller's tests
// match.
template <typename Fold>
inline void ForEachWord(std::string_view text, Fold fold, char pad = 'a') {
  const char* p = text.data();
  size_t left = text.size();
  uint64_t w;
  for (; left >= sizeof(w); p += sizeof(w), left -= sizeof(w)) {
    std::memcpy(&w, p, sizeof(w));
    fold(w);
  }
  if (left == 0) return;
  char tail[sizeof(w)];
  std::memset(tail, pad, sizeof(tail));
  std::memcpy(tail, p, left);
  std::memcpy(&w, tail, sizeof(w));
  fold(w);
}

}  // namespace Bytes
}  // namespace I2
