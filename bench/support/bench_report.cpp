#include "bench/support/bench_report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

// Keeps, per benchmark and counter, the figure to compare: the median when
// repetitions give one, the last run otherwise.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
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
    value = it->second.value;
    return true;
  }

 private:
  struct Figure {
    double value = 0;
    bool fromMedian = false;
  };
  std::map<std::string, std::map<std::string, Figure>> m_figures;
};

std::string Human(double value) {
  char text[32];
  if (value >= 1e6) {
    snprintf(text, sizeof(text), "%.3gM", value / 1e6);
  } else if (value >= 1e3) {
    snprintf(text, sizeof(text), "%.3gk", value / 1e3);
  } else {
    snprintf(text, sizeof(text), "%.3g", value);
  }
  return text;
}

}  // namespace

int RunBenchmarksAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printf("\n%-44s %12s %12s %8s  %s\n", "comparison", "ours", "baseline", "ratio", "counter");
  for (const BenchComparison& line : lines) {
    double ours = 0, baseline = 0;
    if (!reporter.Find(line.ours, line.counter, ours) ||
        !reporter.Find(line.baseline, line.counter, baseline)) {
      continue;
    }
    const double ratio = baseline != 0 ? ours / baseline : 0;
    printf("%-44s %12s %12s %8.2f  %s (%s is better)\n", line.title.c_str(), Human(ours).c_str(),
           Human(baseline).c_str(), ratio, line.counter.c_str(),
           line.higherIsBetter ? "higher" : "lower");
  }
  return 0;
}

int RunInterleavedAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave.data());
  return RunBenchmarksAndCompare(static_cast<int>(args.size()), args.data(), lines);
}
