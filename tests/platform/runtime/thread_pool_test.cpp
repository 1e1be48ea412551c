/*
 * Puts KwThreadPool through ordering, holding, stepping, taking items out, shutdown and failures.
 * Most tests hold the pool, queue Job items whose body is RunJob, then step or release it and
 * compare the tags recorded in the fixture's journal with an expected list. Where overlap matters,
 * one Signal reports that a body has begun and another keeps it running, so the test decides what
 * is busy at a given moment. The fixture owns jobs and journal, which therefore outlive the pool
 * local to each test.
 */
#include "platform/runtime/kw_thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ev_debug.h"

namespace {

// Spent in full only when a signal fails to come; a Wait whose signal arrives returns at once.
const auto kPatience = std::chrono::seconds(20);

// A one-shot signal with a bounded wait, so a broken pool fails a test
// instead of hanging it.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays true from here on, so a Wait that begins after Set passes as well as one already
    // blocked.
    m_set = true;
    m_cv.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before sleeping and after each wake-up, so an early Set is not
    // missed and a spurious wake-up does not count. The result is false only if m_set is still
    // false when the time is up.
    return m_cv.wait_for(lock, kPatience, [&] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set = false;
};

// What the bodies did: the tags in start order, and per serial id how many
// items ran at once at most.
class Journal {
 public:
  void Enter(TP_SerialID id, int tag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_order.push_back(tag);
    // A new id starts at 0. Two overlapping bodies of one id bring this to 1 and then 2, and the
    // maximum of 2 remains after both have left.
    int& active = m_active[id];
    ++active;
    if (active > m_maxActive[id]) m_maxActive[id] = active;
  }
  void Leave(TP_SerialID id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_active[id];
  }
  std::vector<int> Order() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_order;
  }
  int MaxActive(TP_SerialID id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks up with find because operator[] would insert and cannot be used in a const method; an
    // id that never ran reports 0.
    auto it = m_maxActive.find(id);
    return it == m_maxActive.end() ? 0 : it->second;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_order;
  std::map<TP_SerialID, int> m_active;
  std::map<TP_SerialID, int> m_maxActive;
};

// One work item. `started` is set when its body begins; with `gate` set the
// body then waits for it.
struct Job {
  // Must be set before the job is queued: RunJob uses it unchecked, unlike the two signals.
  Journal* journal = nullptr;
  TP_SerialID id = 0;
  int tag = 0;
  Signal* started = nullptr;
  Signal* gate = nullptr;
  bool spin = false;  // stay a little while, to give overlap a chance
  std::atomic<bool> done{false};
};

void* RunJob(void* arg) {
  Job* job = static_cast<Job*>(arg);
  job->journal->Enter(job->id, job->tag);
  // Comes after Enter, so a test that has seen this signal also finds the tag in the journal.
  if (job->started) job->started->Set();
  // The result is ignored: if the gate never opens, the body goes on after kPatience and the
  // worker is not stuck for good.
  if (job->gate) job->gate->Wait();
  if (job->spin) std::this_thread::sleep_for(std::chrono::microseconds(200));
  job->journal->Leave(job->id);
  // Set last, so whoever reads true knows that the body has already left the journal.
  job->done = true;
  return nullptr;
}

// A second body, to tell items apart by what they were queued with.
void* RunOtherJob(void* arg) { return RunJob(arg); }

void* Throw(void*) { throw std::runtime_error("broken item"); }

class ThreadPoolTest : public ::testing::Test {
 protected:
  // Makes a job without queueing it, so its signals can be set before a worker may see it. The
  // pool is given a raw pointer; holding each job by unique_ptr keeps that address valid when the
  // vector grows.
  Job& Add(TP_SerialID id, int tag) {
    auto job = std::make_unique<Job>();
    job->journal = &m_journal;
    job->id = id;
    job->tag = tag;
    m_jobs.push_back(std::move(job));
    return *m_jobs.back();
  }
  // Fields may be set through the returned reference only while the pool is held; otherwise a
  // worker could already be running the job.
  Job& Queue(KwThreadPool& pool, TP_SerialID id, int tag, TP_ThreadBody body = RunJob) {
    Job& job = Add(id, tag);
    EXPECT_EQ(0, pool.doWork(id, body, &job, nullptr));
    return job;
  }
  // The cast is unchecked, so each listed item must have been queued with a Job pointer.
  static std::vector<int> Tags(const std::list<KwQueuedWork>& items) {
    std::vector<int> tags;
    for (const KwQueuedWork& w : items) tags.push_back(static_cast<Job*>(w.item)->tag);
    return tags;
  }

  Journal m_journal;
  std::vector<std::unique_ptr<Job>> m_jobs;
};

// Tags are dealt out round by round over the five ids: id 0 expects 0, 5, 10 and so on up to 145,
// id -1 expects 1, 6, 11 up to 146.
TEST_F(ThreadPoolTest, ItemsOfOneSerialIdRunOneAtATimeInQueueOrder) {
  // Extreme ids too: no value is reserved.
  const TP_SerialID ids[] = {0, -1, 0x7FFFFFFF, LLONG_MIN, LLONG_MAX};
  KwThreadPool pool("order", 4);
  pool.Hold();
  std::map<TP_SerialID, std::vector<int>> expected;
  std::map<int, TP_SerialID> idOfTag;
  int tag = 0;
  for (int round = 0; round < 30; ++round) {
    for (TP_SerialID id : ids) {
      Queue(pool, id, tag).spin = true;
      expected[id].push_back(tag);
      idOfTag[tag++] = id;
    }
  }
  pool.Release();
  pool.waitForAllWork();

  // Splits the start order by id before comparing, because how the ids interleave is left to the
  // four workers.
  std::map<TP_SerialID, std::vector<int>> seen;
  for (int t : m_journal.Order()) seen[idOfTag[t]].push_back(t);
  EXPECT_EQ(expected, seen);
  for (TP_SerialID id : ids) EXPECT_EQ(1, m_journal.MaxActive(id)) << "serial id " << id;
}

TEST_F(ThreadPoolTest, StartOrderFollowsQueueOrderPerSerialId) {
  // With a single id, the two other workers must stay idle rather than overtake, so the whole
  // journal has to read 0 to 49.
  KwThreadPool pool("fifo", 3);
  pool.Hold();
  for (int i = 0; i < 50; ++i) Queue(pool, 7, i).spin = true;
  pool.Release();
  pool.waitForAllWork();
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(expected, m_journal.Order());
  EXPECT_EQ(1, m_journal.MaxActive(7));
}

TEST_F(ThreadPoolTest, ItemsOfDifferentSerialIdsOverlap) {
  KwThreadPool pool("overlap", 2);
  Signal aStarted, bStarted;
  // This pool is not held, so the signals are set between Add and doWork, before a worker can get
  // at the job.
  Job& a = Add(1, 1);
  Job& b = Add(2, 2);
  a.started = &aStarted;
  a.gate = &bStarted;  // A ends only once B has started: both run at once
  b.started = &bStarted;
  b.gate = &aStarted;
  ASSERT_EQ(0, pool.doWork(1, RunJob, &a));
  ASSERT_EQ(0, pool.doWork(2, RunJob, &b));
  // Run one after the other, the first body would wait out kPatience for a signal that only the
  // second one gives.
  EXPECT_TRUE(pool.waitForAllThreads(true, true, true, 20000));
  EXPECT_TRUE(aStarted.Wait());
  EXPECT_TRUE(bStarted.Wait());
}

TEST_F(ThreadPoolTest, RunningItemBlocksOnlyItsOwnSerialId) {
  KwThreadPool pool("block", 2);
  pool.Hold();
  Signal started, gate, uStarted, otherStarted;
  Job& a1 = Queue(pool, 5, 1);
  a1.started = &started;
  a1.gate = &gate;
  Queue(pool, 5, 2);
  // The id 0 here is only the journal's key; the doWork overload below queues the item without a
  // serial id.
  Job& u = Add(0, 3);
  u.started = &uStarted;
  ASSERT_EQ(0, pool.doWork(RunJob, &u));  // no serial id
  Queue(pool, 6, 4).started = &otherStarted;

  // a1 starts first; while it runs, item 2 may not start, so the other two
  // steps go to the later items of other ids.
  pool.Step(3);
  ASSERT_TRUE(started.Wait());
  ASSERT_TRUE(uStarted.Wait());
  ASSERT_TRUE(otherStarted.Wait());
  // Item 1 is running and no longer counts as pending, which leaves item 2.
  EXPECT_EQ(1u, pool.getPendingWorkCount(5));
  gate.Set();
  pool.waitForAllWork();
  EXPECT_EQ(1u, pool.getPendingWorkCount(5));  // never stepped
  // Two workers start their items at once, so only which items ran is
  // fixed, not the order in which their bodies began.
  std::vector<int> ran = m_journal.Order();
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ((std::vector<int>{1, 3, 4}), ran);

  pool.Release();
  pool.waitForAllWork();
  EXPECT_EQ(0u, pool.getPendingWorkCount(5));
  // Item 2 could start only after the release, when 1, 3 and 4 had already ended, so it must be
  // last.
  EXPECT_EQ(2, m_journal.Order().back());
}

TEST_F(ThreadPoolTest, OldestStartableItemStartsFirstAcrossIds) {
  KwThreadPool pool("age", 1);
  pool.Hold();
  Signal started, gate;
  Job& a1 = Queue(pool, 1, 1);  // runs first and holds id 1 busy
  a1.started = &started;
  a1.gate = &gate;
  Queue(pool, 2, 2);
  Queue(pool, 1, 3);
  Queue(pool, 3, 4);
  Queue(pool, 2, 5);
  Job& u = Add(0, 6);
  ASSERT_EQ(0, pool.doWork(RunJob, &u));
  Queue(pool, 3, 7);
  // Taking out id 3's oldest item makes its next one younger than the rest.
  std::list<KwQueuedWork> taken;
  ASSERT_EQ(1, pool.fetchQueuedWorkers(3, taken, 1));
  EXPECT_EQ(std::vector<int>({4}), Tags(taken));

  // Still queued, by age, are 1, 2, 3, 5, 6 and 7. Item 7 is now the oldest of id 3, but must not
  // inherit the place of item 4, which would put it ahead of 5 and 6.
  pool.Step(1);
  ASSERT_TRUE(started.Wait());
  gate.Set();
  pool.waitForAllWork();
  pool.Release();
  pool.waitForAllWork();
  // One worker: the start order is the order of age among what could start.
  EXPECT_EQ(std::vector<int>({1, 2, 3, 5, 6, 7}), m_journal.Order());
}

TEST_F(ThreadPoolTest, HeldPoolStartsOnlyWhatIsStepped) {
  KwThreadPool pool("held", 4);
  pool.Hold();
  for (int i = 0; i < 3; ++i) Queue(pool, 9, i);
  Queue(pool, 10, 100);
  EXPECT_EQ(3u, pool.getPendingWorkCount(9));
  EXPECT_EQ(1u, pool.getPendingWorkCount(10));
  EXPECT_EQ(0u, pool.getPendingWorkCount(11));

  pool.Step(1);
  // Under a hold the wait covers only what was stepped: it returns here with three items still
  // queued.
  pool.waitForAllWork();
  EXPECT_EQ(std::vector<int>({0}), m_journal.Order());
  // Items 1 and 100 could both start now; item 1 was queued earlier, so it gets the step.
  pool.Step(1);
  pool.waitForAllWork();
  EXPECT_EQ(std::vector<int>({0, 1}), m_journal.Order());
  EXPECT_EQ(1u, pool.getPendingWorkCount(9));
  EXPECT_EQ(1u, pool.getPendingWorkCount(10));

  pool.Release();
  pool.waitForAllWork();
  EXPECT_EQ(0u, pool.getPendingWorkCount(9));
  EXPECT_EQ(4u, m_journal.Order().size());
}

TEST_F(ThreadPoolTest, DiscardHandsBackOnlyNotStartedItemsWithTheirBodies) {
  KwThreadPool pool("discard", 2);
  pool.Hold();
  Signal started, gate;
  Job& a1 = Queue(pool, 3, 1);
  a1.started = &started;
  a1.gate = &gate;
  Queue(pool, 3, 2, RunOtherJob);
  Queue(pool, 4, 10);
  Queue(pool, 3, 3);
  pool.Step(1);
  ASSERT_TRUE(started.Wait());

  std::list<KwQueuedWork> out;
  // Item 1 is running and stays with the pool. Items 2 and 3 come back oldest first, each with the
  // body it was queued with, and id 4 keeps its item.
  EXPECT_EQ(2, pool.forceDiscardQueuedWorkers(3, out));
  EXPECT_EQ(std::vector<int>({2, 3}), Tags(out));
  EXPECT_EQ(RunOtherJob, out.front().body);
  EXPECT_EQ(RunJob, out.back().body);
  EXPECT_EQ(0u, pool.getPendingWorkCount(3));
  EXPECT_EQ(1u, pool.getPendingWorkCount(4));

  gate.Set();
  pool.Release();
  pool.waitForAllWork();
  EXPECT_EQ(std::vector<int>({1, 10}), m_journal.Order());
}

TEST_F(ThreadPoolTest, TakingOutItemsByCountAndByBody) {
  struct Case {
    const char* what;
    unsigned max;
    TP_ThreadBody onlyBody;
    std::vector<int> taken;
    unsigned left;
  };
  // Items 2 and 4 carry RunOtherJob; 1, 3 and 5 carry RunJob. A body given as filter skips the
  // others without using up the count: with a maximum of 1 and RunOtherJob, item 1 is passed by,
  // item 2 is taken and four remain.
  const Case cases[] = {
      {"first two", 2, nullptr, {1, 2}, 3},
      {"more than queued", 10, nullptr, {1, 2, 3, 4, 5}, 0},
      {"none", 0, nullptr, {}, 5},
      {"only one body", 10, RunOtherJob, {2, 4}, 3},
      {"one of one body", 1, RunOtherJob, {2}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KwThreadPool pool("fetch", 1);
    pool.Hold();
    for (int i = 1; i <= 5; ++i) Queue(pool, 8, i, i % 2 == 0 ? RunOtherJob : RunJob);
    // Belongs to another id and must still be queued after each case.
    Queue(pool, 99, 100);
    std::list<KwQueuedWork> out;
    EXPECT_EQ(static_cast<int>(c.taken.size()), pool.fetchQueuedWorkers(8, out, c.max, c.onlyBody));
    EXPECT_EQ(c.taken, Tags(out));
    EXPECT_EQ(c.left, pool.getPendingWorkCount(8));
    EXPECT_EQ(1u, pool.getPendingWorkCount(99));
    // Given a list, Shutdown hands back what is left instead of running it.
    std::list<KwQueuedWork> rest;
    pool.Shutdown(&rest);
  }
}

// Items of a busy id that a worker passed over while it looked for work,
// and items queued after them, are counted and taken out as one queue.
TEST_F(ThreadPoolTest, TakingOutItemsOfABusyIdPassedOverAndQueuedLater) {
  struct Case {
    const char* what;
    unsigned max;
    TP_ThreadBody onlyBody;
    std::vector<int> taken;
    std::vector<int> ranAfter;  // id 1's items that run once it is free
  };
  // Item 1 keeps id 1 busy throughout. With a maximum of 3, items 2 and 3 come from those passed
  // over and item 4 from behind item 10, so only 5 is left to run.
  const Case cases[] = {
      {"across both", 3, nullptr, {2, 3, 4}, {5}},
      {"one body", 10, RunOtherJob, {3, 5}, {2, 4}},
      {"all", 10, nullptr, {2, 3, 4, 5}, {}},
      {"none", 0, nullptr, {}, {2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The journal is shared by all cases, so this marks where the entries of the current one
    // begin.
    const size_t before = m_journal.Order().size();
    KwThreadPool pool("busy", 2);
    pool.Hold();
    Signal started, gate, otherStarted;
    Job& a1 = Queue(pool, 1, 1);
    a1.started = &started;
    a1.gate = &gate;
    pool.Step(1);
    ASSERT_TRUE(started.Wait());
    Queue(pool, 1, 2);
    Queue(pool, 1, 3, RunOtherJob);
    Queue(pool, 2, 10).started = &otherStarted;
    Queue(pool, 1, 4);
    Queue(pool, 1, 5, RunOtherJob);
    // The one step passes over items 2 and 3 to start item 10.
    pool.Step(1);
    ASSERT_TRUE(otherStarted.Wait());
    EXPECT_EQ(4u, pool.getPendingWorkCount(1));

    std::list<KwQueuedWork> out;
    EXPECT_EQ(static_cast<int>(c.taken.size()), pool.fetchQueuedWorkers(1, out, c.max, c.onlyBody));
    EXPECT_EQ(c.taken, Tags(out));
    EXPECT_EQ(c.ranAfter.size(), pool.getPendingWorkCount(1));

    gate.Set();
    pool.Release();
    pool.waitForAllWork();
    const std::vector<int> order = m_journal.Order();
    std::vector<int> ranOfId1;
    for (size_t i = before; i < order.size(); ++i) {
      // Item 10 belongs to id 2; the tags below 10 are those of id 1.
      if (order[i] < 10) ranOfId1.push_back(order[i]);
    }
    std::vector<int> expected{1};
    expected.insert(expected.end(), c.ranAfter.begin(), c.ranAfter.end());
    EXPECT_EQ(expected, ranOfId1);
    EXPECT_EQ(1, m_journal.MaxActive(1));
  }
}

TEST_F(ThreadPoolTest, TakingOutItemsFromTheFrontWhileTheyAreAccepted) {
  struct Case {
    const char* what;
    unsigned max;
    TP_ThreadBody accepted;  // null: every item
    std::vector<int> taken;
    unsigned left;
  };
  // Unlike the body filter of fetchQueuedWorkers, a refusal ends the search. Accepting only RunJob
  // takes item 1 and stops at item 2, although 3 and 5 would match; accepting only RunOtherJob
  // stops at item 1 and takes nothing.
  const Case cases[] = {
      {"all accepted, by count", 3, nullptr, {1, 2, 3}, 2},
      {"all accepted", 10, nullptr, {1, 2, 3, 4, 5}, 0},
      {"the first refused item stops it", 10, RunJob, {1}, 4},
      {"a refused first item", 10, RunOtherJob, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KwThreadPool pool("fetchwhile", 1);
    pool.Hold();
    for (int i = 1; i <= 5; ++i) Queue(pool, 8, i, i % 2 == 0 ? RunOtherJob : RunJob);
    std::list<KwQueuedWork> out;
    const auto accept = [&c](const KwQueuedWork& work) {
      return c.accepted == nullptr || work.body == c.accepted;
    };
    EXPECT_EQ(static_cast<int>(c.taken.size()), pool.fetchQueuedWorkersWhile(8, out, c.max, accept));
    EXPECT_EQ(c.taken, Tags(out));
    EXPECT_EQ(c.left, pool.getPendingWorkCount(8));
    std::list<KwQueuedWork> rest;
    pool.Shutdown(&rest);
  }
}

TEST_F(ThreadPoolTest, ShutdownFinishesQueuedWorkThenRefuses) {
  KwThreadPool pool("finish", 2);
  pool.Hold();
  for (int i = 0; i < 5; ++i) Queue(pool, 1, i);
  pool.Shutdown();  // releases the hold and runs all five
  EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4}), m_journal.Order());
  // Both doWork overloads, with and without a serial id, must refuse once the pool is down.
  Job& late = Add(1, 9);
  EXPECT_EQ(-1, pool.doWork(1, RunJob, &late));
  EXPECT_EQ(-1, pool.doWork(RunJob, &late));
  pool.Shutdown();  // again: nothing happens
}

TEST_F(ThreadPoolTest, ShutdownWithListHandsBackQueuedAndWaitsForRunning) {
  KwThreadPool pool("drop", 2);
  pool.Hold();
  Signal started, gate;
  Job& running = Queue(pool, 1, 1);
  running.started = &started;
  running.gate = &gate;
  Queue(pool, 2, 2);
  Queue(pool, 1, 3);
  pool.Step(1);
  ASSERT_TRUE(started.Wait());

  std::list<KwQueuedWork> out;
  // The gate is opened from another thread because Shutdown blocks this one until the running item
  // ends.
  std::thread opener([&] { gate.Set(); });
  pool.Shutdown(&out);
  // Read before the join, straight after Shutdown returned: this is what shows that it waited for
  // the body.
  EXPECT_TRUE(running.done);
  opener.join();
  // Items of different ids come back in one list in the order they were queued.
  EXPECT_EQ(std::vector<int>({2, 3}), Tags(out));
  EXPECT_EQ(std::vector<int>({1}), m_journal.Order());
}

void* Nothing(void*) { return nullptr; }

TEST_F(ThreadPoolTest, ConcurrentShutdownReturnsOnlyOnceThePoolIsDown) {
  KwThreadPool pool("twice", 1);
  Signal started, gate;
  Job& running = Add(1, 1);
  running.started = &started;
  running.gate = &gate;
  ASSERT_EQ(0, pool.doWork(1, RunJob, &running));
  ASSERT_TRUE(started.Wait());

  // Probes accepted before that point carry an empty body and write no journal entry, so the
  // shutdown can finish them without affecting the result.
  std::thread first([&] { pool.Shutdown(); });
  // The first shutdown has begun once outside work is refused.
  while (pool.doWork(Nothing, nullptr) == 0) std::this_thread::yield();

  std::atomic<bool> doneWhenSecondReturned{false};
  std::thread second([&] {
    pool.Shutdown();
    // Captured at the moment the second call returns. Looking only after the joins would prove
    // nothing, since the item has ended by then in either case.
    doneWhenSecondReturned = running.done.load();
  });
  // Give a faulty second call the chance to come back early; a sound one
  // stays blocked until the running item ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  gate.Set();
  second.join();
  first.join();
  EXPECT_TRUE(doneWhenSecondReturned.load());
  EXPECT_TRUE(running.done);
}

// A first step that queues its follow-up on the same pool, as a
// consistency step hands its item on to the worker.
struct Chain {
  KwThreadPool* pool;
  Job* next;
};
void* QueueFollowUp(void* arg) {
  Chain* chain = static_cast<Chain*>(arg);
  // The result is not checked here; a refused follow-up shows as tag 44 missing from the journal.
  chain->pool->doWork(chain->next->id, RunJob, chain->next);
  return nullptr;
}

TEST_F(ThreadPoolTest, ShutdownAlsoFinishesFollowUpWorkOfItsOwnItems) {
  KwThreadPool pool("chain", 1);
  pool.Hold();
  Job& next = Add(4, 44);
  Chain chain{&pool, &next};
  ASSERT_EQ(0, pool.doWork(4, QueueFollowUp, &chain));
  // The follow-up is queued by the pool's own item while the shutdown is under way, and must be
  // accepted although outside work is refused. QueueFollowUp writes no journal entry, so only 44
  // appears.
  pool.Shutdown();
  EXPECT_EQ(std::vector<int>({44}), m_journal.Order());
}

TEST_F(ThreadPoolTest, ThrowingBodyIsLoggedAndWorkerGoesOn) {
  // Declared before the pool, so it exists before the worker starts and is destroyed after the
  // pool.
  EvDebugCapture capture;
  KwThreadPool pool("throws", 1);
  pool.Hold();
  ASSERT_EQ(0, pool.doWork(12, Throw, nullptr));
  // Same id and the only worker: this item runs only if the exception neither ends the worker nor
  // leaves id 12 marked busy.
  Queue(pool, 12, 1);
  pool.Release();
  pool.waitForAllWork();
  EXPECT_EQ(std::vector<int>({1}), m_journal.Order());
  EXPECT_TRUE(capture.Contains("broken item"));
}

TEST_F(ThreadPoolTest, PoolStartedLaterByInitThreadPool) {
  KwThreadPool pool;
  Job& job = Add(1, 1);
  EXPECT_EQ(-1, pool.doWork(1, RunJob, &job));  // not started
  // Differs from the accepted call below only in its fourth argument, 0 instead of 2. The refused
  // attempts must leave the pool able to start later.
  EXPECT_FALSE(pool.initThreadPool("IdxExchangeApp_Pruning", 10, 1, 0, 1));
  EXPECT_FALSE(pool.initThreadPool(nullptr, 10, 1, 2, 1));
  ASSERT_TRUE(pool.initThreadPool("IdxExchangeApp_Pruning", 10, 1, 2, 1));
  // A second start is refused and must not disturb the running pool, which still takes work below.
  EXPECT_FALSE(pool.initThreadPool("IdxExchangeApp_Pruning", 10, 1, 2, 1));
  EXPECT_EQ("IdxExchangeApp_Pruning", pool.name());
  EXPECT_EQ(0, pool.doWork(1, RunJob, &job));
  EXPECT_TRUE(pool.waitForAllThreads(true, true, true, -1));
  EXPECT_EQ(std::vector<int>({1}), m_journal.Order());
}

TEST_F(ThreadPoolTest, BoundedWaitReportsUnfinishedWork) {
  KwThreadPool pool("timeout", 1);
  Signal started, gate;
  Job& job = Add(1, 1);
  job.started = &started;
  job.gate = &gate;
  ASSERT_EQ(0, pool.doWork(1, RunJob, &job));
  ASSERT_TRUE(started.Wait());
  // The gate is closed, so the item cannot have ended. Giving up does not cancel it: once the gate
  // opens, the next wait finds it finished.
  EXPECT_FALSE(pool.waitForAllThreads(true, true, true, 10));
  gate.Set();
  EXPECT_TRUE(pool.waitForAllThreads(true, true, true, -1));
}

TEST_F(ThreadPoolTest, NullBodyIsRefused) {
  KwThreadPool pool("null", 1);
  // It is the null body that is refused; a null item is allowed, as the probes with Nothing show.
  EXPECT_EQ(-1, pool.doWork(1, nullptr, nullptr));
}

}  // namespace
