// Every way the platform starts a pool of threads, where the system lets
// only the first thread start (address space for one thread's stack and a
// half), and where the memory for a thread's own state runs out (each
// allocation a start makes on the calling thread fails in turn): the
// caller hears of it as the way of starting says (an exception, false, a
// refused request), no thread is left behind, nothing ends the process,
// and once there is room again a pool starts whole.
//
// Each case runs in a process of its own, started afresh, so that what it
// maps is its own and no stack of an ended thread waits there for reuse.
//
// The allocations fail through this program's own global operator new: a
// count the calling thread sets tells which of its next allocations fails.
// Unset, as in every other test of the program, it only passes each
// allocation on to malloc.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/net/http/http_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/kw_thread_pool.h"
#include "platform/runtime/thread_start.h"
#include "support/address_space_limit.h"
#include "support/case_process.h"
#include "support/closed_port.h"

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

using testing::AddressSpaceRoom;

// Room for the first thread a pool starts, not for its second.
size_t RoomForOneThread() {
  const size_t stack = testing::DefaultThreadStackBytes();
  return stack + stack / 2;
}

void* CountRun(void* item) {
  ++*static_cast<std::atomic<int>*>(item);
  return nullptr;
}

// Empty when the pool runs an item queued on it.
std::string RunsWork(KwThreadPool* pool) {
  if (pool == nullptr) return "no pool";
  std::atomic<int> runs{0};
  if (pool->doWork(1, CountRun, &runs) != 0) return "pool [" + pool->name() + "] refused work";
  pool->waitForAllWork();
  return runs.load() == 1 ? "" : "pool [" + pool->name() + "] did not run the item";
}

// Empty when `text` holds `part`.
std::string Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos ? "" : "[" + text + "] lacks [" + part + "]";
}

struct Case {
  const char* name;
  // What the start answers with room for one thread: empty when as it must.
  std::function<std::string()> cramped;
  // The same start with room again.
  std::function<std::string()> roomy;
};

std::string PoolMadeWithItsThreads() {
  try {
    KwThreadPool pool("Probe", 8);
    return "the pool was made";
  } catch (const std::system_error& e) {
    return Holds(e.what(), "Thread pool [Probe] could start only 1 of its 8 threads");
  }
}

std::string PoolStartedLater() {
  KwThreadPool pool;
  if (pool.initThreadPool("Probe", 10, 1, 8, 1)) return "the pool started";
  std::atomic<int> runs{0};
  if (pool.doWork(1, CountRun, &runs) != -1) return "the pool took work";
  if (pool.initThreadPool("Probe", 10, 1, 8, 1)) return "the pool started on a second call";
  return "";
}

std::string PoolStartedLaterWithRoom() {
  KwThreadPool pool;
  if (!pool.initThreadPool("Probe", 10, 1, 8, 1)) return "the pool did not start";
  return RunsWork(&pool);
}

std::string DatabaseManager() {
  try {
    IdxLuceneDbManager::Instance();
    return "the manager was made";
  } catch (const std::system_error& e) {
    return Holds(e.what(), "Thread pool [LuceneDatabasePool] could start only 1 of its 10");
  }
}

std::string DatabaseManagerWithRoom() {
  IdxLuceneDbManager* db = IdxLuceneDbManager::Instance();
  return RunsWork(db->GetDbPool()) + RunsWork(db->GetBrowseThreadPool()) +
         RunsWork(db->GetDownloadThreadPool());
}

// The first request is what makes the manager.
std::string FirstHttpRequest(const ClosedPort& port, long code, const std::string& says) {
  Http::HttpRequest request;
  request.url = port.Url("/x");
  const Http::HttpResponse answer = Http::SendHttpRequest(request);
  if (answer.curlCode != code) {
    return "curl code " + std::to_string(answer.curlCode) + " [" + answer.error + "]";
  }
  return Holds(answer.error, says);
}

TEST(PoolStartTest, APoolThatCannotStartItsThreadsFailsToItsCallerAndTheProcessGoesOn) {
  if (!testing::AddressSpaceLimitWorks()) GTEST_SKIP() << "the sanitizer owns the address space";
  ClosedPort port;
  const Case cases[] = {
      {"pool made with its threads", PoolMadeWithItsThreads,
       [] {
         KwThreadPool pool("Probe", 8);
         return RunsWork(&pool);
       }},
      {"pool started later", PoolStartedLater, PoolStartedLaterWithRoom},
      {"database manager", DatabaseManager, DatabaseManagerWithRoom},
      {"first HTTP request",
       [&port] {
         return FirstHttpRequest(port, CURLE_FAILED_INIT,
                                 "not sent: Thread pool [LuceneDatabasePool] could start only 1");
       },
       [&port] { return FirstHttpRequest(port, CURLE_COULDNT_CONNECT, "127.0.0.1"); }},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    EXPECT_EXIT(ExitWithCaseResult([&c] {
                  std::string cramped;
                  {
                    AddressSpaceRoom room(RoomForOneThread());
                    if (!room.ok()) return std::string("cannot limit the address space");
                    cramped = c.cramped();
                  }
                  if (!cramped.empty()) return "with room for one thread: " + cramped;
                  const std::string roomy = c.roomy();
                  return roomy.empty() ? roomy : "with room again: " + roomy;
                }),
                ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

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

// One way of starting threads, with allocation `n` of the calling thread
// failing. Empty when it answered as it must; `failed` tells whether the
// allocation came, `said` what the start answered then.
using Start = std::function<std::string(long n, bool& failed, std::string& said)>;

std::string ThreadStartedWithAnAllocationFailing(long n, bool& failed, std::string& said) {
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

std::string PoolMadeWithAnAllocationFailing(long n, bool& failed, std::string& said) {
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
  if (pool != nullptr) return RunsWork(pool.get());
  return said.find("Probe") != std::string::npos || said == "no memory for the pool"
             ? ""
             : "the pool failed for [" + said + "]";
}

std::string PoolStartedLaterWithAnAllocationFailing(long n, bool& failed, std::string& said) {
  KwThreadPool pool;
  bool started = false;
  {
    FailingAllocation fail(n);
    started = pool.initThreadPool("Probe", 10, 1, 2, 1);
    failed = fail.failed();
  }
  if (started) return RunsWork(&pool);
  said = "not started";
  std::atomic<int> runs{0};
  return pool.doWork(1, CountRun, &runs) == -1 ? "" : "a pool that did not start took work";
}

TEST(PoolStartTest, AStartWhoseThreadStateCannotBeAllocatedFailsToItsCaller) {
  struct Case {
    const char* name;
    Start start;
    // What one of the starts must answer: the failure of a thread's own
    // state, not of an allocation around it.
    const char* stateFailure;
  };
  const Case cases[] = {
      {"StartThread", ThreadStartedWithAnAllocationFailing, "Cannot allocate memory"},
      {"pool made with its threads", PoolMadeWithAnAllocationFailing,
       "Thread pool [Probe] could start only 1 of its 2 threads: Cannot allocate memory"},
      {"pool started later", PoolStartedLaterWithAnAllocationFailing, "not started"},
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
