// Running the benchmarks of one program and setting each of our figures
// beside the baseline measured in the same run.
#pragma once

#include <string>
#include <vector>

// One line of the closing summary: the benchmark named `ours` beside the one
// named `baseline` (function names, as registered), compared on `counter`.
// With a median over repetitions, the medians are compared.
struct BenchComparison {
  std::string title;
  std::string ours;
  std::string baseline;
  std::string counter;     // "items_per_second", or a user counter
  bool higherIsBetter;     // rates: true; sizes and times: false
  // The baseline's counter when it is another one: a figure beside the
  // limit the same benchmark reports for it.
  std::string baselineCounter = "";
};

// A figure that should not move with the size of the work (a time or a
// memory per item): the summary sets its largest value over the
// benchmarks beside its smallest.
struct BenchSpread {
  std::string title;
  std::vector<std::string> benchmarks;
  std::string counter;
};

// Runs the benchmarks selected by the command line, then prints the
// comparisons whose two sides both ran, with ours / baseline as a ratio,
// and the spreads of which at least two benchmarks ran, with largest /
// smallest.
int RunBenchmarksAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines,
                            const std::vector<BenchSpread>& spreads = {});

// The same, with the repetitions of the benchmarks run in random
// interleaved order whatever the command line says: a server's pace drifts
// over a run (merges, caches), and interleaving puts that drift on both
// sides of a ratio.
int RunInterleavedAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines,
                             const std::vector<BenchSpread>& spreads = {});
