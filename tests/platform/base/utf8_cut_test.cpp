/*
 * Runs Utf8CutLength over a table of texts and byte limits and compares the byte count it returns.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf8_cut.h"

namespace {

using I2::Utils::Utf8CutLength;

// A limit inside a whole character moves the cut back to that character's first byte: ab plus a
// 3-byte character with limit 4 gives 2. Bytes that form no character do not pull the cut back, so
// ab plus stray continuation bytes with limit 6 gives 6.
TEST(Utf8CutTest, TheCutNeverSplitsACharacter) {
  const struct {
    const char* name;
    std::string text;
    size_t limit;
    size_t expected;
  } cases[] = {
      {"empty", "", 0, 0},
      {"fits", "abc", 3, 3},
      {"fits with room", "abc", 10, 3},
      {"ascii", "abcdef", 4, 4},
      {"limit 0", "abc", 0, 0},
      {"2-byte whole before the limit", "a\xC3\xA9z", 3, 3},
      {"2-byte across the limit", "ab\xC3\xA9", 3, 2},
      {"3-byte after its first byte", "ab\xE2\x82\xAC", 3, 2},
      {"3-byte after its second byte", "ab\xE2\x82\xAC", 4, 2},
      {"3-byte whole", "ab\xE2\x82\xAC" "c", 5, 5},
      {"4-byte after its first byte", "a\xF0\x9F\x98\x80", 2, 1},
      {"4-byte after its third byte", "a\xF0\x9F\x98\x80", 4, 1},
      {"4-byte first in the text", "\xF0\x9F\x98\x80" "b", 3, 0},
      {"4-byte whole", "a\xF0\x9F\x98\x80" "b", 5, 5},
      {"stray continuation bytes", "ab\x80\x80\x80\x80\x80", 6, 6},
      {"continuation bytes from the start", "\x80\x80\x80\x80", 2, 2},
      {"lead byte without its continuation", "ab\xC3" "cd", 3, 3},
      {"latin-1 byte", "ab\xE9" "cd", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, Utf8CutLength(c.text, c.limit)) << c.name;
  }
}

}  // namespace
