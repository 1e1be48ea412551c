/*
 * Checks the error type, the string type and a few small helpers. An error carries a status, a
 * message and the code locations it passed through, and its copies share these details. Strings
 * are checked for never giving a null pointer, for filling numbered placeholders and for surviving
 * a trip through wide text.
 */
#include <gtest/gtest.h>

#include "platform/base/ur_error.h"
#include "platform/base/ur_string.h"
#include "platform/base/ur_utils.h"

TEST(CUrErrorTest, SuccessAndStatusSign) {
  CUrError ok = CUrError::Success();
  EXPECT_FALSE(ok.IsError());
  EXPECT_EQ(0, ok.GetErrorCode());
  // Only a negative status is an error; zero and positive ones are not.
  EXPECT_TRUE(CUrError(-1, nullptr).IsError());
  EXPECT_FALSE(CUrError(1, nullptr).IsError());
}

TEST(CUrErrorTest, CopiesShareDetails) {
  CUrError original = FXERR(22, "bad input [%s]", "x");
  CUrError copy = original;
  EXPECT_TRUE(copy.IsError());
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(copy));
  EXPECT_EQ("bad input [x]", FXErrorUtil::GetMessage(copy));
  // Pushed on the copy and looked for in the original, which shows that both use the same details.
  copy.Push(FXCodeLocation{"caller.cpp", "void caller()", 99});
  EXPECT_NE(std::string::npos, original.AsString().find("caller.cpp:99"));
  EXPECT_NE(std::string::npos, original.AsString().find("error_string_test.cpp"));
}

TEST(CUrErrorTest, LocationHoldsBaseNameAndSignature) {
  FXCodeLocation here = FXCODELOC;
  // The directories of the path are cut off. TestBody is the method GoogleTest generates around a
  // test's code.
  EXPECT_STREQ("error_string_test.cpp", here.file);
  EXPECT_NE(std::string::npos, std::string(here.function).find("TestBody"));
  EXPECT_GT(here.line, 0);
}

TEST(CUrStringTest, EmptyIsNeverNull) {
  CUrString empty;
  ASSERT_NE(nullptr, empty.c_str());
  EXPECT_STREQ("", empty.c_str());
  EXPECT_STREQ("", static_cast<const char*>(CUrString("")));
}

// Placeholders count from 1 and may repeat or come in any order. One without a matching argument,
// such as {3} with a single argument, stays in the text.
TEST(CUrStringTest, FormatReplacesNumberedPlaceholders) {
  struct Case {
    const char* pattern;
    std::vector<CUrString> args;
    const char* expected;
  } cases[] = {
      {"Log file already played back [{1}] so skipping it.", {"a.log"},
       "Log file already played back [a.log] so skipping it."},
      {"Prepared log file[{1}] for streamId[{2}].", {"7", "s1"}, "Prepared log file[7] for streamId[s1]."},
      {"{2}{1}{2}", {"a", "b"}, "bab"},
      {"no placeholder {3} {x} {", {"a"}, "no placeholder {3} {x} {"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.expected, CUrString::Format(c.pattern, c.args).c_str()) << c.pattern;
  }
  EXPECT_STREQ("x-y", CUrString::Format("{1}-{2}", "x", "y").c_str());
}

TEST(CUrStringTest, WideTextRoundTrip) {
  // The literal is split before "e" because a hex escape takes in every hex digit that follows.
  // The text has UTF-8 characters of one to four bytes.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(text, FXString::ToString(FXString::ToWstring(text)));
}

TEST(SmallFunctionsTest, TestBitAndNumbers) {
  EXPECT_TRUE(I2::Utils::TestBit<unsigned int>(5, 0));
  EXPECT_FALSE(I2::Utils::TestBit<unsigned int>(5, 1));
  EXPECT_TRUE(I2::Utils::TestBit<unsigned int>(5, 2));
  EXPECT_TRUE(I2::Utils::TestBit<unsigned int>(0x80000000u, 31));
  // Bit numbers from the type's width upward give false, although all 32 bits are set.
  EXPECT_FALSE(I2::Utils::TestBit<unsigned int>(0xFFFFFFFFu, 32));
  EXPECT_FALSE(I2::Utils::TestBit<unsigned int>(0xFFFFFFFFu, 40));
  EXPECT_EQ("0", I2::intToStr(0));
  EXPECT_EQ("-5", I2::intToStr(-5));
  EXPECT_EQ("18446744073709551615", I2::int64ToStr(static_cast<unsigned long>(-1)));
}
