// A test case run in a process of its own, for code that reads its
// settings once per process:
//
//   EXPECT_EXIT(ExitWithCaseResult([&] { return RunCase(c); }),
//               ::testing::ExitedWithCode(0), "") << c.name;
//
// `run` answers the empty text when the case went as expected, otherwise
// what differed; that goes to stderr, which the failed assertion shows.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace I2 {

[[noreturn]] inline void ExitWithCaseResult(const std::function<std::string()>& run) {
  const std::string diff = run();
  if (!diff.empty()) std::fprintf(stderr, "%s\n", diff.c_str());
  std::exit(diff.empty() ? 0 : 1);
}

}  // namespace I2
