// The count of the bytes the C allocator holds (bench/support/heap_count.h),
// which the peak-memory goals of the benchmarks read: each case runs a few
// calls of the allocator's entry points within a count and compares the
// bytes held at its end and the most held at once with the blocks that
// should make them up, each weighed by its usable size.
#include <gtest/gtest.h>

#ifdef IDX_SANITIZED_ALLOCATOR

TEST(HeapCount, HoldsTheUsableBytesOfEveryBlockTheWorkHolds) {
  GTEST_SKIP() << "a sanitizer's runtime takes the C allocator's place: the count is of plain "
                  "builds alone (tests/CMakeLists.txt)";
}

#else

#include "bench/support/heap_count.h"

#include <malloc.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The entry points, called through pointers the compiler cannot see
// through, so that no pair of them is folded away.
void* (*volatile g_malloc)(size_t) = malloc;
void* (*volatile g_calloc)(size_t, size_t) = calloc;
void* (*volatile g_realloc)(void*, size_t) = realloc;
void (*volatile g_free)(void*) = free;
void* (*volatile g_alignedAlloc)(size_t, size_t) = aligned_alloc;
int (*volatile g_posixMemalign)(void**, size_t, size_t) = posix_memalign;
void* (*volatile g_memalign)(size_t, size_t) = memalign;
void* (*volatile g_valloc)(size_t) = valloc;
void* (*volatile g_pvalloc)(size_t) = pvalloc;

// A step of a case, as written: "[apart] OPERATION BLOCK... [ALIGNMENT] SIZE".
// "apart" runs it on a thread left out of the counts; "count" ends the
// count and starts another.
struct Step {
  bool apart = false;
  std::string op;
  char block = 0;
  char into = 0;  // realloc's block after the call
  size_t alignment = 0;
  size_t size = 0;
};

std::vector<Step> Parse(const std::string& steps) {
  std::vector<Step> parsed;
  std::istringstream all(steps);
  std::string text;
  while (std::getline(all, text, ';')) {
    std::istringstream words(text);
    Step step;
    words >> step.op;
    if (step.op == "apart") {
      step.apart = true;
      words >> step.op;
    }
    if (step.op != "count") words >> step.block;
    if (step.op == "realloc") words >> step.into;
    if (step.op == "aligned_alloc" || step.op == "posix_memalign" || step.op == "memalign") {
      words >> step.alignment;
    }
    if (step.op != "free" && step.op != "count") words >> step.size;
    parsed.push_back(step);
  }
  return parsed;
}

// The blocks of a case, by their one-letter names, each with its usable
// size when it was taken. No call of these allocates.
struct Blocks {
  void* at[26] = {};
  int64_t usable[26] = {};

  void Take(char name, void* block) {
    at[name - 'a'] = block;
    usable[name - 'a'] = block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
  }
  void* Give(char name) {
    void* block = at[name - 'a'];
    at[name - 'a'] = nullptr;
    return block;
  }

  // The bytes of "a+b", "-a" or "" (none).
  int64_t Bytes(const std::string& sum) const {
    int64_t bytes = 0;
    int sign = 1;
    for (char c : sum) {
      if (c == '-') sign = -1;
      if (c == '+') sign = 1;
      if (c >= 'a' && c <= 'z') bytes += sign * usable[c - 'a'];
    }
    return bytes;
  }
};

void Run(const Step& step, Blocks& blocks) {
  const std::string& op = step.op;
  void* block = nullptr;
  if (op == "free") {
    g_free(blocks.Give(step.block));
    return;
  }
  if (op == "malloc") block = g_malloc(step.size);
  if (op == "calloc") block = g_calloc(1, step.size);
  if (op == "realloc") {
    blocks.Take(step.into, g_realloc(blocks.Give(step.block), step.size));
    return;
  }
  if (op == "aligned_alloc") block = g_alignedAlloc(step.alignment, step.size);
  if (op == "posix_memalign" && g_posixMemalign(&block, step.alignment, step.size) != 0) {
    block = nullptr;
  }
  if (op == "memalign") block = g_memalign(step.alignment, step.size);
  if (op == "valloc") block = g_valloc(step.size);
  if (op == "pvalloc") block = g_pvalloc(step.size);
  blocks.Take(step.block, block);
}

// A thread left out of every count, as a stand-in server's is, that runs
// the steps handed to it one at a time. It starts and ends outside the
// counts: starting and joining a thread allocate.
class ApartThread {
 public:
  explicit ApartThread(Blocks& blocks) : m_blocks(blocks), m_thread([this] { Serve(); }) {}
  ~ApartThread() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  void Run(const Step& step) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_step = &step;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_step == nullptr; });
  }

 private:
  void Serve() {
    LeaveThreadOutOfHeapCount();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
      m_changed.wait(lock, [this] { return m_ending || m_step != nullptr; });
      if (m_step == nullptr) return;
      ::Run(*m_step, m_blocks);
      m_step = nullptr;
      m_changed.notify_all();
    }
  }

  Blocks& m_blocks;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  const Step* m_step = nullptr;
  bool m_ending = false;
  std::thread m_thread;
};

struct Counted {
  int64_t held = 0;
  int64_t peak = 0;
};

// Runs `steps` within a count (the last of them, after a "count"); the
// blocks still held after it are freed outside any count.
Counted Count(const std::vector<Step>& steps, Blocks& blocks) {
  ApartThread apart(blocks);
  Counted counted;
  StartHeapCount();
  for (const Step& step : steps) {
    if (step.op == "count") {
      StopHeapCount();
      StartHeapCount();
    } else if (step.apart) {
      apart.Run(step);
    } else {
      Run(step, blocks);
    }
  }
  counted.held = HeapCountHeld();
  counted.peak = StopHeapCount();
  for (void*& block : blocks.at) {
    g_free(block);
    block = nullptr;
  }
  return counted;
}

TEST(HeapCount, HoldsTheUsableBytesOfEveryBlockTheWorkHolds) {
  struct Case {
    const char* name;
    const char* steps;
    const char* held;  // the blocks held at the end of the last count
    const char* peak;  // the blocks held at once at its most
  } cases[] = {
      {"a block taken", "malloc a 1000", "a", "a"},
      {"a block taken and freed", "malloc a 1000; free a", "", "a"},
      {"the most held at once, not the sum of all taken",
       "malloc a 40000; malloc b 1000; free a; malloc c 20000; free b", "c", "a+b"},
      {"a block zeroed", "calloc a 30000; malloc b 100", "a+b", "a+b"},
      {"a block grown in place or moved", "malloc a 1000; realloc a b 60000", "b", "b"},
      {"a block shrunk", "malloc a 60000; realloc a b 1000", "b", "a"},
      {"a block reallocated to nothing", "malloc a 60000; realloc a b 0; malloc c 1000", "c",
       "a"},
      {"a block reallocated from nothing", "realloc a b 5000", "b", "b"},
      {"aligned blocks",
       "aligned_alloc a 256 4000; posix_memalign b 4096 1000; memalign c 64 30000; "
       "valloc d 1000; pvalloc e 1000",
       "a+b+c+d+e", "a+b+c+d+e"},
      {"aligned blocks freed",
       "aligned_alloc a 256 4000; posix_memalign b 4096 1000; memalign c 64 30000; "
       "valloc d 1000; pvalloc e 1000; free a; free b; free c; free d; free e",
       "", "a+b+c+d+e"},
      {"a thread left out", "apart malloc a 60000; malloc b 1000; apart free a", "b", "b"},
      {"a thread left out reallocates", "apart malloc a 1000; apart realloc a b 60000; "
       "apart calloc c 60000; apart free b; apart free c", "", ""},
      {"two counts in a row: the second's own peak",
       "malloc a 60000; free a; count; malloc b 1000", "b", "b"},
      {"two counts in a row: a block of the first freed in the second hides as much growth",
       "malloc a 60000; malloc b 1000; count; free a; malloc c 2000", "c-a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.steps);
    const std::vector<Step> steps = Parse(c.steps);
    Blocks blocks;
    const Counted counted = Count(steps, blocks);
    EXPECT_EQ(counted.held, blocks.Bytes(c.held)) << "held";
    EXPECT_EQ(counted.peak, blocks.Bytes(c.peak)) << "peak";
  }
}

}  // namespace

#endif  // IDX_SANITIZED_ALLOCATOR
