// The per-case child processes of the table tests: a case fails on the
// difference it answers and on any assertion that failed while it ran.

#include <gtest/gtest.h>

#include <string>

#include "support/case_process.h"

namespace I2 {
namespace {

void FailFatallyInAHelper() { ASSERT_TRUE(false) << "fatal failure in a helper"; }

TEST(CaseProcessTest, ACaseFailsOnItsDifferenceOrOnAFailedAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithCaseResult([] { return std::string(); }), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExitWithCaseResult([] { return std::string("the count differed"); }),
              ::testing::ExitedWithCode(1), "the count differed");
  EXPECT_EXIT(ExitWithCaseResult([] {
                EXPECT_EQ(1, 2) << "a failed expectation";
                return std::string();
              }),
              ::testing::ExitedWithCode(1), "a failed expectation");
  EXPECT_EXIT(ExitWithCaseResult([] {
                FailFatallyInAHelper();
                return std::string();
              }),
              ::testing::ExitedWithCode(1), "fatal failure in a helper");
  EXPECT_EXIT(ExitWithCaseResult([] {
                ADD_FAILURE() << "both are shown";
                return std::string("a difference");
              }),
              ::testing::ExitedWithCode(1), "a difference\n.*both are shown");
}

}  // namespace
}  // namespace I2
