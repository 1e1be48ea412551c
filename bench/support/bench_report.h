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
};

// Runs the benchmarks selected by the command line, then prints the
// comparisons whose two sides both ran, with ours / baseline as a ratio.
int RunBenchmarksAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines);
// The same with the repetitions of all benchmarks interleaved in random
// order, whatever the command line says: a drift in the pace of a server
// or of the machine then falls on ours and on its baseline alike.
int RunInterleavedAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines);
