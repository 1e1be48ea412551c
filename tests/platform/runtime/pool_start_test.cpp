// Every way the platform starts a pool of threads, where the system lets
// only the first thread start (address space for one thread's stack and a
// half): the caller hears of it as the way of starting says (an exception,
// false, a refused request), no thread is left behind, nothing ends the
// process, and once there is room again a pool starts whole.
//
// Each case runs in a process of its own, started afresh, so that what it
// maps is its own and no stack of an ended thread waits there for reuse.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <string>
#include <system_error>

#include "platform/net/http/http_transport.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/kw_thread_pool.h"
#include "support/address_space_limit.h"
#include "support/case_process.h"
#include "support/closed_port.h"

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

}  // namespace
}  // namespace I2
