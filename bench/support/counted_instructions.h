// The user-space instructions a stretch of a benchmark executes, counted by
// Valgrind's callgrind (scripts/run_benchmarks.sh runs each program a
// second time under it). A count is the same for the same code whatever
// else runs on the machine, so a goal on it may sit close to what the code
// takes: a loop, a log line or a lock more per item moves it, the load
// does not.
//
// With callgrind's --collect-systime the system calls of a stretch are
// counted beside its instructions: a call into the kernel is a handful of
// instructions in user space, but costs the host some microseconds.
//
// The program runs uninstrumented (--instr-atstart=no) outside the
// stretches it counts, at a few times native speed; a count covers every
// thread of the program but those that leave themselves out (a stand-in
// server's), from Restart to Stop.
#pragma once

#include <algorithm>
#include <cstdint>

// True when the program runs under callgrind with the environment variable
// IDX_CALLGRIND_OUT naming the --callgrind-out-file it was given.
bool CountingInstructions();

// A copy routine's instructions that move bytes (beyond the few any call
// takes) count this many times in a stretch's instructions, unless
// libcurl called it. Counted runs copy with a vector loop, some ten
// instructions per 128 bytes, so a copy of a document or a body would
// weigh a tenth of what the string move instruction made it weigh (once a
// byte), and slip under a goal a few percent above its figure; so weighed,
// it counts about once a byte again, in proportion to its bytes whatever
// its size or place, while a short string's copy counts as it is.
// libcurl's copies of the bodies it sends, into its upload buffer, are
// left at their count: how much of a body it copies there follows how much
// the socket takes at once.
constexpr uint64_t kCopyWeight = 10;

// What a stretch counted.
struct StretchCounts {
  uint64_t instructions = 0;  // a copy's weighed as kCopyWeight says
  uint64_t systemCalls = 0;  // 0 unless the run counts them
  // Of those, the calls put down to the C library's own calls of the
  // kernel (its wrappers: brk, mmap, clone, write...). Callgrind puts a
  // call during which another thread ran down to the function that thread
  // was in when the caller's turn came back: a wait thus lands in code of
  // ours or the C++ library's, where the waits left out are not looked
  // for, more or fewer with the schedule. These leave such places out, and
  // the C library's locks, allocator and thread start, which make their
  // calls through wrappers of their own; a count of them repeats.
  uint64_t wrapperSystemCalls = 0;
};

// One counted stretch. Construction switches instrumentation on (threads
// that are to stay out must leave in this time, see LeaveThreadUncounted);
// Restart drops what was counted so far (the warm-up that set such
// threads apart); Stop ends the stretch and returns its count of
// instructions, 0 when nothing is counted; counts() then gives all it
// counted.
class CountedInstructions {
 public:
  CountedInstructions();
  ~CountedInstructions();
  CountedInstructions(const CountedInstructions&) = delete;
  CountedInstructions& operator=(const CountedInstructions&) = delete;

  void Restart();
  uint64_t Stop();
  const StretchCounts& counts() const { return m_counts; }

 private:
  bool m_running = false;
  StretchCounts m_counts;
};

// Leaves the calling thread out of the stretch being counted, and of any
// later count in that stretch; a thread that serves a stand-in server's
// requests calls it on each request. Does nothing when not counting.
void LeaveThreadUncounted();

// While it lives, the calling thread's work is left out of the stretch
// being counted (a benchmark making its inputs between the calls it
// counts). Does nothing when not counting.
class UncountedScope {
 public:
  UncountedScope();
  ~UncountedScope();
  UncountedScope(const UncountedScope&) = delete;
  UncountedScope& operator=(const UncountedScope&) = delete;

 private:
  uint64_t m_stretch;
};

// The least of `times` counts of `stretch`, each figure the least of its
// own: `stretch` counts one stretch and returns what it counted, no
// instructions when it failed; nothing counted when any failed. A count
// varies now and then by work that is no part of what it measures (a post
// whose answer came in two pieces takes one more pass of reading it;
// which worker of a pool gets a lock first), and the least is the count
// without it: a baseline counted so holds still, and a goal beside it may
// sit close.
template <typename Stretch>
StretchCounts LeastCounts(int times, Stretch stretch) {
  StretchCounts least;
  for (int i = 0; i < times; ++i) {
    const StretchCounts counts = stretch();
    if (counts.instructions == 0) return StretchCounts();
    if (i == 0) {
      least = counts;
      continue;
    }
    least.instructions = std::min(least.instructions, counts.instructions);
    least.systemCalls = std::min(least.systemCalls, counts.systemCalls);
    least.wrapperSystemCalls = std::min(least.wrapperSystemCalls, counts.wrapperSystemCalls);
  }
  return least;
}

// The same for a stretch that counts its instructions alone: `stretch`
// returns its count, 0 when it failed; 0 when any failed.
template <typename Stretch>
uint64_t LeastCount(int times, Stretch stretch) {
  return LeastCounts(times, [&stretch] {
           StretchCounts counts;
           counts.instructions = stretch();
           return counts;
         }).instructions;
}
