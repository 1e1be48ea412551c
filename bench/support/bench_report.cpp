#include "bench/support/bench_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/process_memory.h"

namespace {

// Keeps, per benchmark and counter, the figure to compare: the median when
// repetitions give one, the last run otherwise.
//
// In a counted run a figure of 0 is a count that did not happen, whatever
// its counter: callgrind not asked for the system calls, a program built
// without the counting hooks, a stretch that counted nothing. Every path a
// counted line measures makes some of each event it counts, so such a
// figure is taken as missing, and its line is not measured, not met.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(bool counted = false) : m_counted(counted) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.aggregate_name == "median";
      if (!median && !run.aggregate_name.empty()) continue;
      const std::string& name = run.run_name.function_name;
      for (const auto& counter : run.counters) {
        Figure& figure = m_figures[name][counter.first];
        if (median || !figure.fromMedian) figure = {counter.second.value, median};
      }
    }
  }

  bool Find(const std::string& name, const std::string& counter, double& value) const {
    auto byName = m_figures.find(name);
    if (byName == m_figures.end()) return false;
    auto it = byName->second.find(counter);
    if (it == byName->second.end()) return false;
    if (m_counted && it->second.value == 0) return false;
    value = it->second.value;
    return true;
  }

 private:
  const bool m_counted;
  struct Figure {
    double value = 0;
    bool fromMedian = false;
  };
  std::map<std::string, std::map<std::string, Figure>> m_figures;
};

std::string Human(double value) {
  char text[32];
  if (value >= 1e9) {
    snprintf(text, sizeof(text), "%.3gG", value / 1e9);
  } else if (value >= 1e6) {
    snprintf(text, sizeof(text), "%.3gM", value / 1e6);
  } else if (value >= 1e3) {
    snprintf(text, sizeof(text), "%.3gk", value / 1e3);
  } else {
    snprintf(text, sizeof(text), "%.3g", value);
  }
  return text;
}

// "goal " before a line that is one; its verdict after it.
const char* GoalMark(double goal) { return goal != 0 ? "goal " : ""; }

void PrintVerdict(double ratio, double goal, bool higherIsBetter) {
  if (goal == 0) {
    printf("\n");
    return;
  }
  const bool met = higherIsBetter ? ratio >= goal : ratio <= goal;
  // How far the figure may still move the wrong way before the goal fails
  // (negative: how far it is past it), as a share of the goal.
  const double margin = higherIsBetter ? ratio / goal - 1 : 1 - ratio / goal;
  printf("; goal %s %.3f, margin %+.1f%%: %s\n", higherIsBetter ? ">=" : "<=", goal,
         margin * 100, met ? "met" : "NOT MET");
}

// A goal without its figures (a benchmark skipped with an error, or not
// selected) is not met.
void PrintUnmeasured(const std::string& title, double goal) {
  if (goal != 0) printf("goal %-44s not measured; NOT MET\n", title.c_str());
}

void PrintComparison(const CollectingReporter& reporter, const BenchComparison& line) {
  const std::string& baselineCounter =
      line.baselineCounter.empty() ? line.counter : line.baselineCounter;
  double ours = 0, baseline = 0, shared = 0;
  if (!reporter.Find(line.ours, line.counter, ours) ||
      !reporter.Find(line.baseline, baselineCounter, baseline) ||
      (!line.oursLess.empty() && !reporter.Find(line.oursLess, line.counter, shared))) {
    PrintUnmeasured(line.title, line.goal);
    return;
  }
  ours -= shared;
  ours = std::max(ours, line.floor);
  baseline = std::max(baseline, line.floor);
  const double ratio = baseline != 0 ? ours / baseline : 0;
  const std::string counter = line.counter == baselineCounter
                                  ? line.counter
                                  : line.counter + " / " + baselineCounter;
  printf("%s%-44s %12s %12s %8.3f  %s (%s is better)", GoalMark(line.goal), line.title.c_str(),
         Human(ours).c_str(), Human(baseline).c_str(), ratio, counter.c_str(),
         line.higherIsBetter ? "higher" : "lower");
  PrintVerdict(ratio, line.goal, line.higherIsBetter);
}

void PrintSpread(const CollectingReporter& reporter, const BenchSpread& spread) {
  double largest = 0, smallest = 0;
  std::string largestName, smallestName;
  for (const std::string& name : spread.benchmarks) {
    double value = 0;
    if (!reporter.Find(name, spread.counter, value)) continue;
    if (largestName.empty() || value > largest) {
      largest = value;
      largestName = name;
    }
    if (smallestName.empty() || value < smallest) {
      smallest = value;
      smallestName = name;
    }
  }
  if (largestName.empty() || largestName == smallestName) {
    PrintUnmeasured(spread.title, spread.goal);
    return;
  }
  const double ratio = smallest != 0 ? largest / smallest : 0;
  printf("%s%-44s %12s %12s %8.2f  %s (largest %s / smallest %s; 1 is flat)",
         GoalMark(spread.goal), spread.title.c_str(), Human(largest).c_str(),
         Human(smallest).c_str(), ratio, spread.counter.c_str(), largestName.c_str(),
         smallestName.c_str());
  PrintVerdict(ratio, spread.goal, false);
}

void PrintBoundFigure(const std::string& title, double value, double bound,
                      const std::string& counter) {
  const double ratio = value / bound;
  printf("goal %-44s %12s %12s %8.2f  %s / bound", title.c_str(), Human(value).c_str(),
         Human(bound).c_str(), ratio, counter.c_str());
  PrintVerdict(ratio, 1, false);
}

void PrintBound(const CollectingReporter& reporter, const BenchBound& bound) {
  double value = 0;
  if (!reporter.Find(bound.benchmark, bound.counter, value)) {
    PrintUnmeasured(bound.title, 1);
    return;
  }
  PrintBoundFigure(bound.title, value, bound.bound, bound.counter);
}

void PrintSummary(const CollectingReporter& reporter, const std::vector<BenchComparison>& lines,
                  const std::vector<BenchSpread>& spreads, const std::vector<BenchBound>& bounds) {
  printf("\n%-44s %12s %12s %8s  %s\n", "comparison", "ours", "baseline", "ratio", "counter");
  for (const BenchComparison& line : lines) PrintComparison(reporter, line);
  for (const BenchSpread& spread : spreads) PrintSpread(reporter, spread);
  for (const BenchBound& bound : bounds) PrintBound(reporter, bound);
}

// Runs the benchmarks whose names `filter` matches, each once, whatever
// the command line selects (later flags win), into `reporter`; false on
// an argument Google Benchmark does not know.
bool RunEachOnce(int argc, char** argv, const std::string& filter, CollectingReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  std::string filterFlag = "--benchmark_filter=" + filter;
  std::string once = "--benchmark_repetitions=1";
  std::string interleave = "--benchmark_enable_random_interleaving=false";
  args.push_back(filterFlag.data());
  args.push_back(once.data());
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

// The peak-memory goals of `lines` alone, their benchmarks run once each.
int RunPeakMemoryGoals(int argc, char** argv, const std::vector<BenchComparison>& lines) {
  std::vector<BenchComparison> peaks;
  std::string names;
  for (const BenchComparison& line : lines) {
    if (line.counter != kPeakGrowthCounter) continue;
    peaks.push_back(line);
    names += (names.empty() ? "" : "|") + line.ours + "|" + line.baseline;
  }
  // A program without such a goal prints none, which fails the step.
  if (peaks.empty()) return 0;
  CollectingReporter reporter;
  // The whole name, or the name before its arguments ("/iterations:1").
  if (!RunEachOnce(argc, argv, "^(" + names + ")(/|$)", reporter)) return 1;
  PrintSummary(reporter, peaks, {}, {});
  return 0;
}

}  // namespace

bool RunningPeakMemoryGoals() {
  const char* goals = std::getenv("IDX_PEAK_MEMORY_GOALS");
  return goals != nullptr && std::string(goals) == "1";
}

int RunBenchmarksAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines,
                            const std::vector<BenchSpread>& spreads,
                            const std::vector<BenchBound>& bounds) {
  if (RunningPeakMemoryGoals()) return RunPeakMemoryGoals(argc, argv, lines);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary(reporter, lines, spreads, bounds);
  PrintBoundFigure("peak memory of the program vs bound (MB)",
                   static_cast<double>(ProgramPeakKb()) / 1024, kPeakMemoryBoundMb,
                   "peak_memory_mb");
  return 0;
}

void ReportNothingMeasured(const std::string& why, const std::vector<BenchComparison>& lines,
                           const std::vector<BenchSpread>& spreads,
                           const std::vector<BenchBound>& bounds) {
  printf("nothing measured: %s\n", why.c_str());
  PrintSummary(CollectingReporter(), lines, spreads, bounds);
  PrintUnmeasured("peak memory of the program vs bound (MB)", 1);
}

int RunInterleavedAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines,
                             const std::vector<BenchSpread>& spreads,
                             const std::vector<BenchBound>& bounds) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave.data());
  return RunBenchmarksAndCompare(static_cast<int>(args.size()), args.data(), lines, spreads,
                                 bounds);
}

int RunCountedAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines,
                         const std::vector<BenchBound>& bounds) {
  CollectingReporter reporter(true);
  if (!RunEachOnce(argc, argv, "^Counted", reporter)) return 1;
  PrintSummary(reporter, lines, {}, bounds);
  return 0;
}
