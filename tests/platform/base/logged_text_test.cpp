/*
 * Pins down how LoggedPeerText shortens a text for the log: up to kLoggedPeerTextBytes it comes
 * back unchanged, beyond that as a head followed by the full size in bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/logged_text.h"

namespace {

using I2::Utils::kLoggedPeerTextBytes;
using I2::Utils::LoggedPeerText;

TEST(LoggedPeerTextTest, ShortTextsStayWholeLongOnesKeepAHeadAndTheirSize) {
  const std::string bound(kLoggedPeerTextBytes, 'a');
  EXPECT_EQ("", LoggedPeerText(""));
  EXPECT_EQ("<response/>", LoggedPeerText("<response/>"));
  EXPECT_EQ(bound, LoggedPeerText(bound));
  EXPECT_EQ(bound + "... [1025 bytes]", LoggedPeerText(bound + "b"));
  const std::string huge(100u << 20, 'x');
  EXPECT_EQ(std::string(kLoggedPeerTextBytes, 'x') + "... [104857600 bytes]",
            LoggedPeerText(huge));
}

TEST(LoggedPeerTextTest, TheHeadEndsOnACharacterBoundary) {
  // A three-byte character straddling the bound at each of its offsets.
  for (size_t before = 1; before <= 3; ++before) {
    SCOPED_TRACE(before);
    const std::string head(kLoggedPeerTextBytes - before, 'a');
    const std::string text = head + "\xE2\x82\xAC" + std::string(100, 'z');
    // With before at 1 or 2 the character would be split, so the head drops it and ends at 1023 or
    // 1022 bytes; at 3 it fits exactly, filling 1024.
    const std::string expected =
        (before == 3 ? head + "\xE2\x82\xAC" : head) + "... [" + std::to_string(text.size()) +
        " bytes]";
    EXPECT_EQ(expected, LoggedPeerText(text));
  }
}

}  // namespace
