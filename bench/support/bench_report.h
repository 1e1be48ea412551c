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
  // When not 0, the line is a goal: ours / baseline must be at least this
  // (higher is better) or at most this (lower is better).
  double goal = 0;
  // A figure below this counts as this in the ratio: a memory growth of a
  // few allocator chunks and thread stacks is no growth with the size of
  // the work, and between two such small figures the ratio is noise.
  double floor = 0;
  // When set, the figure of this benchmark (same counter) is taken off
  // ours first: work our path shares with it, done by the same code (the
  // same posts through the same transport), whose count moves with the
  // copy routine the C library picks for the CPU on both sides alike.
  std::string oursLess = "";
};

// A figure that should not move with the size of the work (a time or a
// memory per item): the summary sets its largest value over the
// benchmarks beside its smallest.
struct BenchSpread {
  std::string title;
  std::vector<std::string> benchmarks;
  std::string counter;
  // When not 0, the line is a goal: largest / smallest must not exceed it.
  double goal = 0;
};

// A goal of one figure against a fixed bound: the figure / bound must not
// exceed 1.
struct BenchBound {
  std::string title;
  std::string benchmark;
  std::string counter;
  double bound;
};

// The peak resident memory of the whole program, every benchmark's run
// included, is printed with the summary as a goal against this bound.
constexpr double kPeakMemoryBoundMb = 200;

// A peak memory flat in the size of the work: its growth at the larger size
// at most this many times that at the smaller, a growth below
// kFlatMemoryFloorKb counting as that.
constexpr double kFlatMemoryGoal = 1.25;
constexpr double kFlatMemoryFloorKb = 1024;

// The counter of a peak memory flat in the size of the work: the growth of
// the bytes the allocator holds (support/peak_memory.h).
constexpr const char* kPeakGrowthCounter = "peak_growth_kb";

// True when the program runs for its peak-memory goals alone: with the
// environment variable IDX_PEAK_MEMORY_GOALS set to 1, as CI's counted
// step runs them (scripts/run_counted_goals.sh). Those goals count bytes,
// which no load moves, and so give one verdict on any machine. A program
// that would start a service for its other benchmarks asks this first.
bool RunningPeakMemoryGoals();

// Runs the benchmarks selected by the command line, then prints the
// comparisons whose two sides both ran, with ours / baseline as a ratio,
// the spreads of which at least two benchmarks ran, with largest /
// smallest, the bounds whose benchmark ran, and the program's peak memory
// against its bound. Lines that are goals start
// with "goal " and end with "met" or "NOT MET" (scripts/run_benchmarks.sh
// gathers them); a goal whose figures are missing is not met.
// When RunningPeakMemoryGoals(), runs once each only the benchmarks of the
// lines on kPeakGrowthCounter, whatever the command line selects, and
// prints those lines alone.
int RunBenchmarksAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines,
                            const std::vector<BenchSpread>& spreads = {},
                            const std::vector<BenchBound>& bounds = {});

// For a program that cannot measure at all (no local Solr): prints why,
// then the summary with every goal line "not measured; NOT MET", so the
// count of goals stays the same.
void ReportNothingMeasured(const std::string& why, const std::vector<BenchComparison>& lines,
                           const std::vector<BenchSpread>& spreads = {},
                           const std::vector<BenchBound>& bounds = {});

// The same, with the repetitions of the benchmarks run in random
// interleaved order whatever the command line says: a server's pace drifts
// over a run (merges, caches), and interleaving puts that drift on both
// sides of a ratio.
int RunInterleavedAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines,
                             const std::vector<BenchSpread>& spreads = {},
                             const std::vector<BenchBound>& bounds = {});

// The counted run of a program (under callgrind, see
// support/counted_instructions.h): runs once each only the benchmarks
// whose names start with "Counted" (a program registers them only then),
// whatever the command line selects, and prints `lines` and `bounds`
// alone; the timed lines and the peak memory belong to the program's run
// without Valgrind. A figure of 0 is a count that did not happen, on
// either side of a line and whatever its counter: the line is not
// measured, not met.
int RunCountedAndCompare(int argc, char** argv, const std::vector<BenchComparison>& lines,
                         const std::vector<BenchBound>& bounds = {});
