#include "bench/support/counted_instructions.h"

#include <valgrind/callgrind.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The stretch being counted (0: none) and the number of the last one
// begun; a thread's toggle holds only within the stretch it was made in
// (instrumentation switched on again resets every thread's state).
std::atomic<uint64_t> g_activeStretch{0};
std::atomic<uint64_t> g_lastStretch{0};
// Callgrind numbers its dumps from 1 in the order they are made; only
// this file makes any.
int g_dumps = 0;

const char* OutFile() { return std::getenv("IDX_CALLGRIND_OUT"); }

// The "totals:" figure of dump number `dump`; 0 when it cannot be read.
uint64_t ReadTotals(int dump) {
  std::ifstream in(std::string(OutFile()) + "." + std::to_string(dump));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("totals:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  return 0;
}

}  // namespace

bool CountingInstructions() { return RUNNING_ON_VALGRIND && OutFile() != nullptr; }

CountedInstructions::CountedInstructions() {
  if (!CountingInstructions()) return;
  m_running = true;
  CALLGRIND_START_INSTRUMENTATION;
  g_activeStretch.store(++g_lastStretch);
  CALLGRIND_ZERO_STATS;
}

CountedInstructions::~CountedInstructions() { Stop(); }

void CountedInstructions::Restart() {
  if (m_running) CALLGRIND_ZERO_STATS;
}

uint64_t CountedInstructions::Stop() {
  if (!m_running) return 0;
  m_running = false;
  g_activeStretch.store(0);
  CALLGRIND_STOP_INSTRUMENTATION;
  CALLGRIND_DUMP_STATS_AT("counted stretch");
  return ReadTotals(++g_dumps);
}

void LeaveThreadUncounted() {
  thread_local uint64_t leftIn = 0;
  const uint64_t stretch = g_activeStretch.load();
  if (stretch == 0 || stretch == leftIn) return;
  leftIn = stretch;
  CALLGRIND_TOGGLE_COLLECT;
}

UncountedScope::UncountedScope() : m_stretch(g_activeStretch.load()) {
  if (m_stretch != 0) CALLGRIND_TOGGLE_COLLECT;
}

UncountedScope::~UncountedScope() {
  // A stretch that ended meanwhile took the toggle with it.
  if (m_stretch != 0 && g_activeStretch.load() == m_stretch) CALLGRIND_TOGGLE_COLLECT;
}
