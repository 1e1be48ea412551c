// What a counted stretch of a benchmark counts (bench/support/
// counted_instructions.h with the hooks of call_counts.h), planted one
// thing at a time: a copy's bytes weighed about once a byte, a system call
// one more (among the C library's wrappers' too), a yield and a timed lock
// wait one wait each. Only under
// Valgrind's callgrind, started as a counted run starts it
// (tests/scripts/counted_stretch_test.sh); in a plain run the tests skip.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/call_counts.h"
#include "bench/support/counted_instructions.h"
#include "platform/base/kw_locks.h"

namespace {

constexpr size_t kCopiedBytes = 64 << 10;

// What one stretch counted: its instructions and system calls, and the
// waits of the program's threads.
struct Counted {
  StretchCounts counts;
  uint64_t waits = 0;
};

// The least of a few counts of a stretch running `plant`, each figure the
// least of its own (what the heap's history or a first call's binding adds
// now and then).
Counted CountStretch(const std::function<void()>& plant) {
  Counted least;
  bool first = true;
  least.counts = LeastCounts(3, [&] {
    CountedInstructions count;
    const WaitCounts before = ProgramWaitCounts();
    plant();
    const uint64_t waits = (ProgramWaitCounts() - before).waits;
    least.waits = first ? waits : std::min(least.waits, waits);
    first = false;
    count.Stop();
    return count.counts();
  });
  return least;
}

// A copy of kCopiedBytes through the C library's copy routine, which the
// compiler can neither fold nor inline: the size is not known to it.
void CopyBytes() {
  static std::vector<char> from(kCopiedBytes, 'x'), to(kCopiedBytes);
  volatile size_t size = kCopiedBytes;
  std::memcpy(to.data(), from.data(), size);
  ASSERT_EQ(to[kCopiedBytes - 1], 'x');
}

// One system call that neither waits nor tells the time.
void LookAtAFile() {
  struct stat status;
  fstat(STDIN_FILENO, &status);
}

// The platform's reader-writer lock held alone by a thread of its own for
// as long as it lives; the holder and its maker wait for each other
// without a limit, which is no wait of theirs.
class HeldLock {
 public:
  HeldLock()
      : m_holder([this] {
          ASSERT_TRUE(m_lock.LockWrite());
          std::unique_lock<std::mutex> guard(m_mutex);
          m_held = true;
          m_changed.notify_all();
          m_changed.wait(guard, [&] { return m_done; });
          m_lock.UnlockWrite();
        }) {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait(guard, [&] { return m_held; });
  }
  ~HeldLock() {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_done = true;
    }
    m_changed.notify_all();
    m_holder.join();
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  I2::Utils::RWLock& lock() { return m_lock; }

 private:
  I2::Utils::RWLock m_lock;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false, m_done = false;
  std::thread m_holder;  // last: it starts once the rest is made
};

// Each stretch runs `plant` while another thread holds a lock, which a
// timed wait of the plant's may ask for; without a plant, what that costs
// alone.
Counted CountBesideAHeldLock(const std::function<void(I2::Utils::RWLock&)>& plant) {
  return CountStretch([&] {
    HeldLock held;
    if (plant) plant(held.lock());
  });
}

TEST(CountedStretch, EachPlantedCostIsCounted) {
  if (!CountingInstructions()) {
    GTEST_SKIP() << "counts only under callgrind (tests/scripts/counted_stretch_test.sh)";
  }
  ASSERT_TRUE(CallCountsHooked()) << "the program is built without the counting hooks";
  const Counted bare = CountBesideAHeldLock(nullptr);
  ASSERT_NE(bare.counts.instructions, 0u) << "nothing counted";
  struct Plant {
    const char* what;
    std::function<void(I2::Utils::RWLock&)> plant;
    // The instructions it adds per byte copied (a copy of kCopiedBytes),
    // at least and at most; not asked when both are 0.
    double leastPerByte, mostPerByte;
    uint64_t systemCalls;
    uint64_t waits;
  };
  const Plant plants[] = {
      // Counted runs copy with a vector loop, some ten instructions per
      // 128 bytes, whose bytes weigh about once a byte again. Unweighed
      // (the weight 1, or the CPU's copy routine not known for one) it
      // counts a tenth of that; with the string move instruction, which
      // callgrind counts once a byte, the weight makes it ten.
      {"a copy of 64 KiB", [](I2::Utils::RWLock&) { CopyBytes(); }, 0.5, 2, 0, 0},
      {"a system call", [](I2::Utils::RWLock&) { LookAtAFile(); }, 0, 0, 1, 0},
      {"sched_yield", [](I2::Utils::RWLock&) { sched_yield(); }, 0, 0, 0, 1},
      {"std::this_thread::yield", [](I2::Utils::RWLock&) { std::this_thread::yield(); }, 0, 0,
       0, 1},
      {"the platform's timed lock wait ending by its time-out",
       [](I2::Utils::RWLock& held) { EXPECT_FALSE(held.LockWrite(1)); }, 0, 0, 0, 1},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    const Counted planted = CountBesideAHeldLock(p.plant);
    ASSERT_NE(planted.counts.instructions, 0u) << "nothing counted";
    if (p.mostPerByte != 0) {
      const double perByte = (static_cast<double>(planted.counts.instructions) -
                              static_cast<double>(bare.counts.instructions)) /
                             static_cast<double>(kCopiedBytes);
      EXPECT_GE(perByte, p.leastPerByte) << "a copy's bytes not weighed";
      EXPECT_LE(perByte, p.mostPerByte) << "a copy's bytes weighed more than once a byte again";
    }
    EXPECT_EQ(planted.counts.systemCalls - bare.counts.systemCalls, p.systemCalls)
        << planted.counts.systemCalls << " system calls beside " << bare.counts.systemCalls;
    // A planted call is the C library's own: its wrapper's count sees it.
    EXPECT_EQ(planted.counts.wrapperSystemCalls - bare.counts.wrapperSystemCalls, p.systemCalls)
        << planted.counts.wrapperSystemCalls << " system calls of the C library's wrappers beside "
        << bare.counts.wrapperSystemCalls;
    EXPECT_EQ(planted.waits - bare.waits, p.waits);
  }
}

}  // namespace
