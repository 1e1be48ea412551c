/*
 * Runs a table of texts through IsUrlNameComponent and checks the verdict on each; the empty text,
 * a percent escape, non-ASCII bytes and an embedded NUL are refused just like URL delimiters.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/net/http/url_encode.h"

namespace {

TEST(UrlNameComponentTest, OnlyLettersDigitsUnderscoreHyphenAndDotMakeAName) {
  struct Case {
    std::string text;
    bool name;
  };
  const Case cases[] = {
      {"journalmbx", true},
      {"exch_2-A.b9", true},
      {"", false},
      {"a?b", false},
      {"a/b", false},
      {"a#b", false},
      {"a b", false},
      {"a%2Fb", false},
      {"a&b", false},
      {"caf\xC3\xA9", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, I2::Utils::IsUrlNameComponent(c.text)) << c.text;
}

}  // namespace
