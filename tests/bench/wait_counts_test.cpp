// The waits the counting hooks see: each call of ours that waits for a
// socket or for time, or yields, counts once, a timed wait for another
// thread once when it ends by its time-out and not when it is woken; the
// platform's own timed locks among them.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "bench/support/call_counts.h"
#include "platform/base/kw_locks.h"

namespace {

constexpr long kMillisecond = 1000000;  // in nanoseconds

// The time `ms` milliseconds from now on `clock`.
timespec In(clockid_t clock, long ms) {
  timespec at{};
  clock_gettime(clock, &at);
  at.tv_nsec += ms * kMillisecond;
  at.tv_sec += at.tv_nsec / 1000000000;
  at.tv_nsec %= 1000000000;
  return at;
}

struct WaitCase {
  const char* name;
  std::function<void()> call;
};

// A condition nobody signals, with its mutex, and a semaphore and locks
// never given.
struct Unsignalled {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};

void TimedConditionWait() {
  Unsignalled waited;
  pthread_mutex_lock(&waited.mutex);
  const timespec until = In(CLOCK_REALTIME, 1);
  while (pthread_cond_timedwait(&waited.condition, &waited.mutex, &until) == 0) {
  }
  pthread_mutex_unlock(&waited.mutex);
}

void ClockConditionWait() {
  Unsignalled waited;
  pthread_mutex_lock(&waited.mutex);
  const timespec until = In(CLOCK_MONOTONIC, 1);
  while (pthread_cond_clockwait(&waited.condition, &waited.mutex, CLOCK_MONOTONIC, &until) == 0) {
  }
  pthread_mutex_unlock(&waited.mutex);
}

void StdConditionWaitFor() {
  std::mutex mutex;
  std::condition_variable condition;
  std::unique_lock<std::mutex> lock(mutex);
  condition.wait_for(lock, std::chrono::milliseconds(1), [] { return false; });
}

void SemaphoreWait() {
  sem_t semaphore;
  sem_init(&semaphore, 0, 0);
  const timespec until = In(CLOCK_REALTIME, 1);
  sem_timedwait(&semaphore, &until);
  sem_destroy(&semaphore);
}

// A lock another thread holds, tried with a time limit.
void TimedLockOfAHeldMutex() {
  std::timed_mutex held;
  held.lock();
  std::thread([&held] { EXPECT_FALSE(held.try_lock_for(std::chrono::milliseconds(1))); }).join();
  held.unlock();
}

// Runs `wait` while a thread of its own holds a lock (`hold` takes it,
// `release` lets it go there); each side waits for the other without a
// time limit, which counts no wait.
template <typename Hold, typename Release, typename Wait>
void WhileAnotherThreadHolds(Hold hold, Release release, Wait wait) {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, done = false;
  std::thread holder([&] {
    hold();
    std::unique_lock<std::mutex> guard(mutex);
    held = true;
    changed.notify_all();
    changed.wait(guard, [&] { return done; });
    release();
  });
  {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [&] { return held; });
  }
  wait();
  {
    std::lock_guard<std::mutex> guard(mutex);
    done = true;
  }
  changed.notify_all();
  holder.join();
}

void RwlockTimedWait(bool exclusive, bool byClock) {
  pthread_rwlock_t lock = PTHREAD_RWLOCK_INITIALIZER;
  const clockid_t clock = byClock ? CLOCK_MONOTONIC : CLOCK_REALTIME;
  WhileAnotherThreadHolds([&] { pthread_rwlock_wrlock(&lock); },
                          [&] { pthread_rwlock_unlock(&lock); },
                          [&] {
                            const timespec until = In(clock, 1);
                            int result;
                            if (byClock) {
                              result = exclusive
                                           ? pthread_rwlock_clockwrlock(&lock, clock, &until)
                                           : pthread_rwlock_clockrdlock(&lock, clock, &until);
                            } else {
                              result = exclusive ? pthread_rwlock_timedwrlock(&lock, &until)
                                                 : pthread_rwlock_timedrdlock(&lock, &until);
                            }
                            EXPECT_EQ(result, ETIMEDOUT);
                          });
  pthread_rwlock_destroy(&lock);
}

void MutexTimedWait(bool byClock) {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  const clockid_t clock = byClock ? CLOCK_MONOTONIC : CLOCK_REALTIME;
  WhileAnotherThreadHolds([&] { pthread_mutex_lock(&lock); },
                          [&] { pthread_mutex_unlock(&lock); },
                          [&] {
                            const timespec until = In(clock, 1);
                            EXPECT_EQ(byClock ? pthread_mutex_clocklock(&lock, clock, &until)
                                              : pthread_mutex_timedlock(&lock, &until),
                                      ETIMEDOUT);
                          });
  pthread_mutex_destroy(&lock);
}

// The platform's reader-writer lock, held alone by a thread of its own,
// asked for by this one with a limit of a millisecond.
void PlatformLockTimedWait(bool exclusive) {
  I2::Utils::RWLock lock;
  WhileAnotherThreadHolds([&] { ASSERT_TRUE(lock.LockWrite()); }, [&] { lock.UnlockWrite(); },
                          [&] { EXPECT_FALSE(exclusive ? lock.LockWrite(1) : lock.LockRead(1)); });
}

// The platform's named lock, held by another of its name, asked for with
// a limit of a millisecond.
void NamedLockTimedWait() {
  MDLock holder("wait-counts-test");
  ASSERT_EQ(holder.set(), 0);
  MDLock waiter("wait-counts-test");
  EXPECT_EQ(waiter.set(1), -1);
  holder.unset();
}

void EpollPwait() {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  epoll_pwait(epoll, &event, 1, 1, nullptr);
  close(epoll);
}

void SemaphoreClockWait() {
  sem_t semaphore;
  sem_init(&semaphore, 0, 0);
  const timespec until = In(CLOCK_MONOTONIC, 1);
  sem_clockwait(&semaphore, CLOCK_MONOTONIC, &until);
  sem_destroy(&semaphore);
}

void EpollWait() {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  epoll_wait(epoll, &event, 1, 1);
  close(epoll);
}

void Select() {
  timeval oneMs{0, 1000};
  select(0, nullptr, nullptr, nullptr, &oneMs);
}

void Pselect() {
  const timespec oneMs{0, kMillisecond};
  pselect(0, nullptr, nullptr, nullptr, &oneMs, nullptr);
}

void Ppoll() {
  const timespec oneMs{0, kMillisecond};
  ppoll(nullptr, 0, &oneMs, nullptr);
}

void NanoSleep() {
  const timespec oneMs{0, kMillisecond};
  nanosleep(&oneMs, nullptr);
}

void ClockNanoSleep() {
  const timespec oneMs{0, kMillisecond};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
}

const WaitCase kOneWaitEach[] = {
    {"poll", [] { poll(nullptr, 0, 1); }},
    {"ppoll", Ppoll},
    {"select", Select},
    {"pselect", Pselect},
    {"epoll_wait", EpollWait},
    {"nanosleep", NanoSleep},
    {"clock_nanosleep", ClockNanoSleep},
    {"usleep", [] { usleep(1000); }},
    {"sleep", [] { sleep(0); }},
    {"std::this_thread::sleep_for", [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }},
    {"pthread_cond_timedwait ending by its time-out", TimedConditionWait},
    {"pthread_cond_clockwait ending by its time-out", ClockConditionWait},
    {"std::condition_variable::wait_for ending by its time-out", StdConditionWaitFor},
    {"sem_timedwait ending by its time-out", SemaphoreWait},
    {"a timed lock ending by its time-out", TimedLockOfAHeldMutex},
    {"epoll_pwait", EpollPwait},
    {"sem_clockwait ending by its time-out", SemaphoreClockWait},
    {"pthread_mutex_timedlock ending by its time-out", [] { MutexTimedWait(false); }},
    {"pthread_mutex_clocklock ending by its time-out", [] { MutexTimedWait(true); }},
    {"pthread_rwlock_timedrdlock ending by its time-out", [] { RwlockTimedWait(false, false); }},
    {"pthread_rwlock_timedwrlock ending by its time-out", [] { RwlockTimedWait(true, false); }},
    {"pthread_rwlock_clockrdlock ending by its time-out", [] { RwlockTimedWait(false, true); }},
    {"pthread_rwlock_clockwrlock ending by its time-out", [] { RwlockTimedWait(true, true); }},
    {"the platform's RWLock shared, ending by its time-out", [] { PlatformLockTimedWait(false); }},
    {"the platform's RWLock alone, ending by its time-out", [] { PlatformLockTimedWait(true); }},
    {"the platform's named lock ending by its time-out", NamedLockTimedWait},
    {"sched_yield", [] { sched_yield(); }},
    {"std::this_thread::yield", [] { std::this_thread::yield(); }},
};

TEST(WaitCounts, EachCallOfOursThatWaitsForTimeOrASocketCountsOnce) {
  ASSERT_TRUE(CallCountsHooked()) << "the program is built without the counting hooks";
  for (const WaitCase& row : kOneWaitEach) {
    const WaitCounts before = ProgramWaitCounts();
    row.call();
    EXPECT_EQ((ProgramWaitCounts() - before).waits, 1u) << row.name;
  }
}

// A timed wait that another thread ends is a wait for that thread, not for
// time, however long it took.
TEST(WaitCounts, ATimedWaitThatAnotherThreadEndsIsNoWait) {
  std::mutex mutex;
  std::condition_variable condition;
  bool woken = false;
  const WaitCounts before = ProgramWaitCounts();
  std::thread waker([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      woken = true;
    }
    condition.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(condition.wait_for(lock, std::chrono::minutes(5), [&] { return woken; }));
  }
  waker.join();
  EXPECT_EQ((ProgramWaitCounts() - before).waits, 0u);
}

// A thread left out of the counts (a stand-in server's) waits unseen.
TEST(WaitCounts, AThreadLeftOutWaitsUnseen) {
  const WaitCounts before = ProgramWaitCounts();
  std::thread([] {
    LeaveThreadOutOfWaitCounts();
    poll(nullptr, 0, 1);
  }).join();
  EXPECT_EQ((ProgramWaitCounts() - before).waits, 0u);
}

}  // namespace
