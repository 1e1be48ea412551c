#include "bench/support/counted_instructions.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// Functions whose system calls wait for another thread or the network, or
// read the clock: how many of those a stretch makes depends on how its
// threads and the kernel took turns, and outside Valgrind the clock is
// read without entering the kernel at all. (A lock's release enters the
// kernel only to wake a thread that waits for it.) They are left out of a
// stretch's system calls; what remains is the work the code asks of the
// kernel (sending, receiving, opening, looking at files).
bool WaitsOrTellsTime(const std::string& name) {
  static const std::set<std::string> kNames = {
      "poll", "ppoll", "select", "pselect", "epoll_wait", "epoll_pwait",
      "__futex_abstimed_wait_common", "__futex_abstimed_wait_cancelable64", "__lll_lock_wait",
      "__lll_lock_wake", "__lll_lock_wait_private", "__lll_lock_wake_private",
      "pthread_cond_wait", "pthread_cond_timedwait", "pthread_cond_clockwait",
      "pthread_cond_signal", "pthread_cond_broadcast", "pthread_rwlock_unlock", "sched_yield",
      "nanosleep", "clock_nanosleep", "clock_gettime", "time_syscall", "time", "gettimeofday"};
  return kNames.count(name.substr(0, std::min(name.find('@'), name.find(' ')))) != 0;
}

// A function of the C library or the loader that makes system calls of
// its own (a wrapper), as opposed to its locks, allocator and thread start,
// which call the wrappers, and code in any other object.
bool WrapsSystemCalls(const std::string& object, const std::string& name) {
  const std::string file = object.substr(object.rfind('/') + 1);
  if (file.rfind("libc.so", 0) != 0 && file.rfind("ld-linux", 0) != 0) return false;
  for (const char* caller : {"pthread_", "__pthread", "_int_", "malloc", "free", "__lll",
                             "__condvar", "start_thread"}) {
    if (name.rfind(caller, 0) == 0) return false;
  }
  return true;
}

// The C library's copy routines, under the names callgrind gives them
// (the routine the CPU gets, and the entries that lead to it).
bool CopiesMemory(const std::string& name) {
  const std::string base = name.substr(0, std::min(name.find('@'), name.find(' ')));
  for (const char* routine : {"memcpy", "memmove", "mempcpy"}) {
    const std::string inner = std::string("__") + routine + "_";
    if (base == routine || base.rfind(inner, 0) == 0) return true;
  }
  return false;
}

// Whose copies keep the weight callgrind gives them: libcurl's copies of
// the bodies it sends, into its upload buffer, whose share the schedule
// moves (how much of a body the socket takes at once).
bool CopiesAtTheirCount(const std::string& object) {
  return object.find("libcurl") != std::string::npos;
}

// The instructions of `calls` calls of a copy routine, `instructions` in
// all, that moved bytes: beyond the few any call takes, whatever it moves
// (a copy of up to some 128 bytes takes no more).
constexpr uint64_t kCopyCallInstructions = 16;
uint64_t CopyingInstructions(uint64_t instructions, uint64_t calls) {
  const uint64_t fixed = kCopyCallInstructions * calls;
  return instructions > fixed ? instructions - fixed : 0;
}

// A line of a dump that gives a cost: its position, then one figure per
// event (those left off are 0).
bool IsCostLine(const std::string& line) {
  return !line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) != 0 ||
                           line[0] == '+' || line[0] == '-' || line[0] == '*');
}

// The figure at place `at` (1 for the first event) of a cost line; 0 when
// left off.
uint64_t FigureAt(const std::string& line, size_t at) {
  std::istringstream fields(line);
  std::string figure;
  for (size_t i = 0; i <= at && fields >> figure; ++i) {
    if (i == at) return std::strtoull(figure.c_str(), nullptr, 10);
  }
  return 0;
}

// The function a "fn=" or "cfn=" line names, or the object an "ob=" or
// "cob=" line names: "(id) name" names it and gives it the id, "(id)"
// alone names it by the id given before.
std::string FunctionName(const std::string& line, std::map<std::string, std::string>& names) {
  const std::string spec = line.substr(line.find('=') + 1);
  if (spec.empty() || spec[0] != '(') return spec;
  const size_t close = spec.find(')');
  const std::string id = spec.substr(0, close + 1);
  if (close + 2 <= spec.size()) names[id] = spec.substr(close + 2);
  return names[id];
}

// The place of `event` among the events an "events:" line names (1 for
// the first); 0 when it is not counted.
size_t EventAt(const std::string& line, const std::string& event) {
  std::istringstream fields(line.substr(7));
  const std::vector<std::string> events{std::istream_iterator<std::string>(fields), {}};
  const auto at = std::find(events.begin(), events.end(), event);
  return at == events.end() ? 0 : static_cast<size_t>(at - events.begin()) + 1;
}

// The stretch's figures as dump number `dump` gives them: its
// instructions from the "totals:" line, with those of the copy routines
// called by anything but libcurl that move bytes counted kCopyWeight
// times; its system calls added up over the functions that make them,
// those that wait or tell the time left out, and apart those of the C
// library's wrappers. All 0 when the dump cannot be read.
StretchCounts ReadTotals(int dump) {
  std::ifstream in(std::string(OutFile()) + "." + std::to_string(dump));
  std::map<std::string, std::string> names;    // of functions, by compressed id, "(id)"
  std::map<std::string, std::string> objects;  // of objects, the same
  size_t instructionsAt = 0, systemCallsAt = 0;
  std::string object;           // of the current function
  bool leftOut = false;         // the system calls of the current function
  bool wrapper = false;         // the current function is a system call's wrapper
  bool copying = false;         // the current function is a copy routine
  bool callsACopy = false;      // the call after the current cfn= line
  bool inclusive = false;       // the next cost line is a call's, not the function's own
  uint64_t calls = 0;           // how many times that call was made
  StretchCounts counts;
  uint64_t copied = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("events:", 0) == 0) {
      instructionsAt = EventAt(line, "Ir");
      systemCallsAt = EventAt(line, "sysCount");
    } else if (line.rfind("ob=", 0) == 0) {
      object = FunctionName(line, objects);
    } else if (line.rfind("cob=", 0) == 0) {
      FunctionName(line, objects);
    } else if (line.rfind("fn=", 0) == 0) {
      const std::string name = FunctionName(line, names);
      leftOut = WaitsOrTellsTime(name);
      wrapper = !leftOut && WrapsSystemCalls(object, name);
      copying = CopiesMemory(name);
    } else if (line.rfind("cfn=", 0) == 0) {
      callsACopy = CopiesMemory(FunctionName(line, names));
    } else if (line.rfind("calls=", 0) == 0) {
      inclusive = true;
      calls = std::strtoull(line.c_str() + 6, nullptr, 10);
    } else if (IsCostLine(line)) {
      if (!inclusive && !leftOut && systemCallsAt != 0) {
        const uint64_t made = FigureAt(line, systemCallsAt);
        counts.systemCalls += made;
        if (wrapper) counts.wrapperSystemCalls += made;
      }
      if (inclusive && callsACopy && !copying && !CopiesAtTheirCount(object) &&
          instructionsAt != 0) {
        copied += CopyingInstructions(FigureAt(line, instructionsAt), calls);
      }
      inclusive = false;
    } else if (line.rfind("totals:", 0) == 0) {
      counts.instructions = std::strtoull(line.c_str() + 7, nullptr, 10);
    }
  }
  if (counts.instructions != 0) counts.instructions += (kCopyWeight - 1) * copied;
  return counts;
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
  if (!m_running) return m_counts.instructions;
  m_running = false;
  g_activeStretch.store(0);
  CALLGRIND_STOP_INSTRUMENTATION;
  CALLGRIND_DUMP_STATS_AT("counted stretch");
  m_counts = ReadTotals(++g_dumps);
  return m_counts.instructions;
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
