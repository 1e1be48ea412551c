// A test case run in a process of its own, for code that reads its
// settings once per process:
//
//   EXPECT_EXIT(ExitWithCaseResult([&] { return RunCase(c); }),
//               ::testing::ExitedWithCode(0), "") << c.name;
//
// `run` answers the empty text when the case went as expected, otherwise
// what differed. A GoogleTest assertion that fails while it runs counts as
// a difference too: the child's own test result never reaches the parent,
// which sees only the exit code and stderr. What differed goes to stderr,
// which the failed assertion shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace I2 {

namespace case_process_internal {

inline const ::testing::TestResult* CurrentResult() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test != nullptr ? test->result() : nullptr;
}

inline int PartCount() {
  const ::testing::TestResult* result = CurrentResult();
  return result != nullptr ? result->total_part_count() : 0;
}

// The failures recorded from part `first` on, one line each.
inline std::string FailuresFrom(int first) {
  const ::testing::TestResult* result = CurrentResult();
  std::string text;
  for (int i = first; result != nullptr && i < result->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result->GetTestPartResult(i);
    if (!part.failed()) continue;
    text += std::string(part.file_name() != nullptr ? part.file_name() : "?") + ":" +
            std::to_string(part.line_number()) + ": " + part.summary() + "\n";
  }
  return text;
}

}  // namespace case_process_internal

[[noreturn]] inline void ExitWithCaseResult(const std::function<std::string()>& run) {
  const int partsBefore = case_process_internal::PartCount();
  std::string diff = run();
  const std::string failures = case_process_internal::FailuresFrom(partsBefore);
  if (!failures.empty()) diff += (diff.empty() ? "" : "\n") + failures;
  if (!diff.empty()) std::fprintf(stderr, "%s\n", diff.c_str());
  std::exit(diff.empty() ? 0 : 1);
}

}  // namespace I2
