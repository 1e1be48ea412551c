// Starting a thread where the memory for the thread's own state runs out,
// rather than its stack or the thread limit: each allocation a start makes
// on the calling thread is made to fail in turn, and every way of starting
// answers as it says (false, an exception naming the pool, a pool that
// refuses work), leaves no thread behind and lets the process go on.
//
// The allocations fail through this program's own global operator new: a
// count the calling thread sets tells which of its next allocations fails.
// Unset, as in every other test of the program, it only passes each
// allocation on to malloc.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/runtime/kw_thread_pool.h"
#include "platform/runtime/thread_start.h"
#include "support/case_process.h"

namespace {

// The allocations the calling thread makes before the one that fails; -1:
// none fails; -2: the failure came.
thread_local long t_allocationsBeforeFailure = -1;

}  // namespace

__attribute__((visibility("default"), noinline)) void* operator new(std::size_t size) {
  if (t_allocationsBeforeFailure == 0) {
    t_allocationsBeforeFailure = -2;
    throw std::bad_alloc();
  }
  if (t_allocationsBeforeFailure > 0) --t_allocationsBeforeFailure;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

__attribute__((visibility("default"), noinline)) void operator delete(void* block) noexcept {
  std::free(block);
}

__attribute__((visibility("default"), noinline)) void operator delete(void* block,
                                                                     std::size_t) noexcept {
  std::free(block);
}

namespace I2 {
namespace {

// While it exists, allocation number `n` (from 0) the calling thread makes
// fails with std::bad_alloc; those of other threads never do.
class FailingAllocation {
 public:
  explicit FailingAllocation(long n) { t_allocationsBeforeFailure = n; }
  ~FailingAllocation() { t_allocationsBeforeFailure = -1; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  bool failed() const { return t_allocationsBeforeFailure == -2; }
};

void* CountRun(void* item) {
  ++*static_cast<std::atomic<int>*>(item);
  return nullptr;
}

// Empty when the pool runs an item queued on it.
std::string RunsWork(KwThreadPool& pool) {
  std::atomic<int> runs{0};
  if (pool.doWork(1, CountRun, &runs) != 0) return "the pool refused work";
  pool.waitForAllWork();
  return runs.load() == 1 ? "" : "the pool did not run the item";
}

// One way of starting threads, with allocation `n` of the calling thread
// failing. Empty when it answered as it must; `failed` tells whether the
// allocation came, `said` what the start answered then.
using Start = std::function<std::string(long n, bool& failed, std::string& said)>;

std::string StartOneThread(long n, bool& failed, std::string& said) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  std::error_code why;
  bool started = false;
  {
    FailingAllocation fail(n);
    try {
      started = StartThread(thread, [ran] { *ran = true; }, why);
    } catch (const std::exception& e) {
      return std::string("StartThread threw: ") + e.what();
    }
    failed = fail.failed();
  }
  if (started) {
    thread.join();
    return *ran ? "" : "the started thread did not run its body";
  }
  said = why.message();
  if (thread.joinable()) return "a thread that did not start is joinable";
  if (why != std::errc::not_enough_memory) return "not started for [" + said + "]";
  return ran.use_count() == 1 ? "" : "the body was kept";
}

std::string MakePool(long n, bool& failed, std::string& said) {
  std::unique_ptr<KwThreadPool> pool;
  {
    FailingAllocation fail(n);
    try {
      pool = std::make_unique<KwThreadPool>("Probe", 2);
    } catch (const std::system_error& e) {
      said = e.what();
    } catch (const std::bad_alloc&) {
      said = "no memory for the pool";
    }
    failed = fail.failed();
  }
  if (pool != nullptr) return RunsWork(*pool);
  return said.find("Probe") != std::string::npos || said == "no memory for the pool"
             ? ""
             : "the pool failed for [" + said + "]";
}

std::string StartPoolLater(long n, bool& failed, std::string& said) {
  KwThreadPool pool;
  bool started = false;
  {
    FailingAllocation fail(n);
    started = pool.initThreadPool("Probe", 10, 1, 2, 1);
    failed = fail.failed();
  }
  if (started) return RunsWork(pool);
  said = "not started";
  std::atomic<int> runs{0};
  return pool.doWork(1, CountRun, &runs) == -1 ? "" : "a pool that did not start took work";
}

TEST(ThreadStateAllocationTest, AStartWhoseThreadStateCannotBeAllocatedFailsToItsCaller) {
  struct Case {
    const char* name;
    Start start;
    // What one of the starts must answer: the failure of a thread's own
    // state, not of an allocation around it.
    const char* stateFailure;
  };
  const Case cases[] = {
      {"StartThread", StartOneThread, "Cannot allocate memory"},
      {"pool made with its threads", MakePool,
       "Thread pool [Probe] could start only 1 of its 2 threads: Cannot allocate memory"},
      {"pool started later", StartPoolLater, "not started"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    EXPECT_EXIT(ExitWithCaseResult([&c] {
                  bool sawStateFailure = false;
                  for (long n = 0; n < 1000; ++n) {
                    bool failed = false;
                    std::string said;
                    const std::string wrong = c.start(n, failed, said);
                    if (!wrong.empty()) {
                      return "allocation " + std::to_string(n) + " failing: " + wrong;
                    }
                    sawStateFailure = sawStateFailure || said == c.stateFailure;
                    if (!failed) break;  // every allocation of the start was tried
                  }
                  return sawStateFailure ? std::string()
                                         : std::string("no start answered [") + c.stateFailure +
                                               "]";
                }),
                ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

}  // namespace
}  // namespace I2
