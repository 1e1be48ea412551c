// The summary of a counted benchmark run: a line whose count did not happen
// on either side, whatever its counter, is not measured and not met, where
// a ratio of two zeros, or of something to nothing, would read as met.
// The summary of a program run for its peak-memory goals alone: only those
// lines, their benchmarks run and no other.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"

namespace {

// Registers a counted benchmark that reports `value` for `counter`.
void RegisterCounted(const std::string& name, const std::string& counter, double value) {
  benchmark::RegisterBenchmark(name.c_str(), [counter, value](benchmark::State& state) {
    for (auto _ : state) {
    }
    state.counters[counter] = value;
  })->Iterations(1);
}

// The lines of `out` that are goals.
std::vector<std::string> GoalLinesOf(const std::string& out) {
  std::vector<std::string> goals;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.rfind("goal ", 0) == 0) goals.push_back(line);
    at = end + 1;
  }
  return goals;
}

// The goal lines a counted run prints for one comparison and one bound,
// each side's figure given.
std::vector<std::string> GoalLines(double ours, double baseline, double bounded) {
  benchmark::ClearRegisteredBenchmarks();
  RegisterCounted("CountedOurs", "calls_per_item", ours);
  RegisterCounted("CountedBaseline", "calls_per_item", baseline);
  RegisterCounted("CountedBounded", "locks_per_item", bounded);
  char name[] = "counted_summary_test";
  char* argv[] = {name, nullptr};
  testing::internal::CaptureStdout();
  const int status = RunCountedAndCompare(
      1, argv,
      {{"calls/item: ours vs baseline", "CountedOurs", "CountedBaseline", "calls_per_item", false,
        "", 1.5}},
      {{"locks per item vs bound", "CountedBounded", "locks_per_item", 1}});
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  return GoalLinesOf(out);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(CountedSummaryTest, ALineWithNothingCountedOnEitherSideIsNotMet) {
  struct Case {
    const char* what;
    double ours, baseline, bounded;
    bool comparisonMet, boundMet;
  };
  const Case cases[] = {
      {"both sides and the bound counted", 12, 10, 0.5, true, true},
      {"neither side counted (a counter not collected)", 0, 0, 0.5, false, true},
      {"our side counted nothing", 0, 10, 0.5, false, true},
      {"the baseline counted nothing", 12, 0, 0.5, false, true},
      {"the bounded figure counted nothing", 12, 10, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> goals = GoalLines(c.ours, c.baseline, c.bounded);
    ASSERT_EQ(goals.size(), 2u);
    EXPECT_TRUE(EndsWith(goals[0], c.comparisonMet ? ": met" : "not measured; NOT MET"))
        << goals[0];
    EXPECT_TRUE(EndsWith(goals[1], c.boundMet ? ": met" : "not measured; NOT MET")) << goals[1];
  }
}

// Sets IDX_PEAK_MEMORY_GOALS=1 while it lives.
class PeakMemoryRun {
 public:
  PeakMemoryRun() { setenv("IDX_PEAK_MEMORY_GOALS", "1", 1); }
  ~PeakMemoryRun() { unsetenv("IDX_PEAK_MEMORY_GOALS"); }
  PeakMemoryRun(const PeakMemoryRun&) = delete;
  PeakMemoryRun& operator=(const PeakMemoryRun&) = delete;
};

TEST(PeakMemorySummaryTest, RunsThePeakMemoryGoalsAloneEachOnce) {
  struct Case {
    const char* what;
    double large, small;  // the growths, KiB
    const char* verdict;
  } cases[] = {
      {"flat", 5000, 4800, ": met"},
      {"growing with the work", 48000, 4800, ": NOT MET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    benchmark::ClearRegisteredBenchmarks();
    std::multiset<std::string> ran;
    const auto registered = [&ran](const char* name, const char* counter, double value) {
      benchmark::RegisterBenchmark(name, [&ran, name, counter, value](benchmark::State& state) {
        for (auto _ : state) {
        }
        ran.insert(name);
        state.counters[counter] = value;
      })->Iterations(1);
    };
    registered("BM_PeakMemoryLarge", "peak_growth_kb", c.large);
    registered("BM_PeakMemorySmall", "peak_growth_kb", c.small);
    registered("BM_PeakMemorySmallToo", "peak_growth_kb", c.small);
    registered("BM_Timed", "items_per_second", 10);
    char name[] = "counted_summary_test";
    char* argv[] = {name, nullptr};
    const PeakMemoryRun peakMemoryRun;
    testing::internal::CaptureStdout();
    const int status = RunBenchmarksAndCompare(
        1, argv,
        {{"items/s: timed vs itself", "BM_Timed", "BM_Timed", "items_per_second", true, "", 0.5},
         {"peak memory: large vs small", "BM_PeakMemoryLarge", "BM_PeakMemorySmall",
          "peak_growth_kb", false, "", kFlatMemoryGoal, kFlatMemoryFloorKb}},
        {{"items/s spread", {"BM_Timed", "BM_PeakMemoryLarge"}, "items_per_second", 2}},
        {{"items/s vs bound", "BM_Timed", "items_per_second", 100}});
    fflush(stdout);
    const std::vector<std::string> goals = GoalLinesOf(testing::internal::GetCapturedStdout());
    EXPECT_EQ(status, 0);
    ASSERT_EQ(goals.size(), 1u) << testing::PrintToString(goals);
    EXPECT_EQ(goals[0].rfind("goal peak memory: large vs small ", 0), 0u) << goals[0];
    EXPECT_TRUE(EndsWith(goals[0], c.verdict)) << goals[0];
    EXPECT_EQ(ran, (std::multiset<std::string>{"BM_PeakMemoryLarge", "BM_PeakMemorySmall"}));
  }
}

}  // namespace
