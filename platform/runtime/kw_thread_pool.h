// A pool of worker threads that runs work items queued under serial ids.
//
// Ordering rules:
//  - Items queued under one serial id run one at a time, in the order they
//    were queued. A running item blocks only later items of its own id.
//  - Items of different serial ids run in parallel, up to the thread count.
//  - Items queued without a serial id (TP_NO_SERIAL_ID, or the two-argument
//    doWork) are bound to no order: each starts as soon as a thread is free
//    and it is the oldest startable item.
// A serial id is any signed 64-bit value; no value is reserved.
//
// Ownership: the pool never reads, copies or deletes an item. A queued item
// belongs to its body once the body starts; items taken out of the queue
// (forceDiscardQueuedWorkers, fetchQueuedWorkers, Shutdown with a list)
// belong to the caller, together with the body each was queued with, so the
// caller can tell what kind of record it holds.
//
// A body that throws does not end its worker: the exception is caught and
// logged, and the worker goes on with the next item.
//
// Cost: items wait in one FIFO in queue order, and a serial id is looked up
// only while it has an item running or items held back behind one. The
// worker that finds at the front of the FIFO an item whose id is busy moves
// it to that id's own FIFO, so each item is passed over at most once; an id
// whose running item ends and which has items held back becomes ready
// through a heap ordered by the age of its oldest item. Picking the next
// item thus costs the same however much is queued behind busy ids, and
// queuing under a new id each time keeps no state per id. Counting and
// taking out the items of one id pass over the FIFO's items not yet looked
// at. A worker that starts an item while more may start wakes another,
// unless a worker woken already is on its way to take it; a sleeper is
// woken once per item that may start, and only after the lock is let go,
// so the thread that queues is never kept waiting behind a wake-up.
// A worker that runs out of work sleeps until queuing wakes it: the index
// server runs many pools at once, and a worker that watched for work would
// take the CPU the busy ones need.
//
// Tests can hold a pool (Hold) so that queued items stay queued until the
// test lets them start (Step) or releases the pool (Release); queue content
// and order can then be asserted without sleeping.
//
// Thread-safety: every member may be called from any thread, the pool's own
// workers included (a body may queue further work on its pool), except the
// waits: waitForAllWork, waitForAllThreads, Shutdown and the destructor must
// not run on one of the pool's own workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/container/deque.hpp>

#pragma GCC visibility push(default)

// The serial id of a work item.
typedef long long TP_SerialID;
// The body that runs a work item; it receives the item and owns it.
typedef void* (*TP_ThreadBody)(void*);

// A queued item as handed back by the pool.
struct KwQueuedWork {
  TP_ThreadBody body;
  void* item;
};

// One item to queue under a serial id (KwThreadPool::doWorkAll).
struct KwSerialWork {
  TP_SerialID serialId;
  TP_ThreadBody body;
  void* item;
};

// Tag that queues an item without a serial id. Being a type of its own, it
// takes no value away from the serial ids.
struct TP_NoSerialId_t {
  explicit constexpr TP_NoSerialId_t() = default;
};
inline constexpr TP_NoSerialId_t TP_NO_SERIAL_ID{};

class KwThreadPool {
 public:
  // A pool that is not started yet: it refuses work until initThreadPool.
  KwThreadPool();
  // A started pool of `threads` workers (0 is taken as 1). The name is used
  // in log lines. A pool starts all its workers or none: when the system
  // cannot make one of them (no address space for its stack, the thread
  // limit reached), those already started leave and are joined, and
  // std::system_error is thrown, naming the pool and how many started.
  KwThreadPool(const std::string& name, unsigned threads);
  // Finishes everything queued and joins the workers (Shutdown(nullptr)).
  ~KwThreadPool();

  KwThreadPool(const KwThreadPool&) = delete;
  KwThreadPool& operator=(const KwThreadPool&) = delete;

  // Starts a pool made with the default constructor with `threads` workers.
  // The second, third and fifth values are tuning hints of the calling
  // convention that this pool does not need (no queue limit, no priorities);
  // they are accepted and have no effect. False when the name is null,
  // `threads` is below 1, or the pool was started or shut down before; false
  // too, never an exception, when not all of its workers can be started (as
  // for the constructor above): the pool is then down and refuses work.
  bool initThreadPool(const char* name, int queueHint, int minThreadsHint, int threads,
                      int priorityHint);

  // Queues an item under a serial id. 0 when queued; -1 when refused
  // (the pool is not started or is shut down, or body is null); a refused
  // item still belongs to the caller. `reserved` is ignored.
  int doWork(TP_SerialID serialId, TP_ThreadBody body, void* item, void* reserved = nullptr);
  // Queues an item without a serial id (same result as above).
  int doWork(TP_NoSerialId_t, TP_ThreadBody body, void* item, void* reserved = nullptr);
  int doWork(TP_ThreadBody body, void* item) { return doWork(TP_NO_SERIAL_ID, body, item); }
  // Queues every item, in order, at once: no worker takes any before all
  // are queued, and whoever takes queued items back sees them all. 0, or -1
  // with none queued (the items stay the caller's) when the pool refuses
  // work or a body is null.
  int doWorkAll(const std::vector<KwSerialWork>& work);

  // The number of items queued under the serial id that have not started.
  unsigned getPendingWorkCount(TP_SerialID serialId) const;

  // Moves every not-started item of the serial id to the end of `out`, in
  // queue order; running items are not touched. With `onlyBody` set, only
  // items queued with that body are taken and the others stay queued in
  // their place. Returns the number of items moved.
  int forceDiscardQueuedWorkers(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                TP_ThreadBody onlyBody = nullptr);

  // Moves every not-started item queued under any serial id that `accept`
  // holds for to the end of `out`, each id's in queue order; the others
  // stay in their place. `accept` runs under the pool's lock and must not
  // call the pool. Returns the number of items moved.
  int forceDiscardQueuedWorkersIf(std::list<KwQueuedWork>& out,
                                  const std::function<bool(const KwQueuedWork&)>& accept);

  // The same for the items of one serial id.
  int forceDiscardQueuedWorkersIf(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                                  const std::function<bool(const KwQueuedWork&)>& accept);

  // As forceDiscardQueuedWorkers, but takes at most the first `maxItems`.
  int fetchQueuedWorkers(TP_SerialID serialId, std::list<KwQueuedWork>& out, unsigned maxItems,
                         TP_ThreadBody onlyBody = nullptr);
  // Takes not-started items of the serial id from the front of its queue,
  // in order, while `accept` holds for them: at most `maxItems`, and none
  // from the first item it refuses on. `accept` runs under the pool's lock
  // and must not call the pool.
  int fetchQueuedWorkersWhile(TP_SerialID serialId, std::list<KwQueuedWork>& out,
                              unsigned maxItems,
                              const std::function<bool(const KwQueuedWork&)>& accept);

  // Waits until nothing is queued or running. While the pool is held it
  // waits only until nothing runs and no stepped item is left to start; the
  // held items stay queued.
  void waitForAllWork();
  // As waitForAllWork, with a limit in milliseconds (negative: none). True
  // when the work was done in time. The three flags are options of the
  // calling convention with no effect here.
  bool waitForAllThreads(bool, bool, bool, int timeoutMs);

  // Stops taking new work (doWork refuses it, except from the pool's own
  // workers while they end) and joins the workers. With `discarded` null,
  // every queued item runs first (a held pool is released for this);
  // otherwise no further item starts, the running ones are waited for, and
  // every not-started item is moved to `discarded` in queue order. A later
  // or concurrent call does nothing more, but returns only once the pool is
  // down (its workers joined).
  void Shutdown(std::list<KwQueuedWork>* discarded = nullptr);

  // Test control. Hold: queued items no longer start by themselves.
  // Step: lets the next `n` startable items start, in queue order (returns
  // at once; follow with waitForAllWork to let them finish). Release: back
  // to normal running.
  void Hold();
  void Release();
  void Step(unsigned n = 1);
  // Refusal mode: while on, doWork refuses every item (answers -1) as a
  // pool that cannot take work would, and the item stays the caller's.
  void SetRefuseWork(bool refuse);

  const std::string& name() const { return m_name; }

 private:
  struct Entry {
    bool hasSerialId;
    TP_SerialID serialId;
    TP_ThreadBody body;
    void* item;
    uint64_t age;  // order of queueing, pool-wide
  };
  // A serial id with an item running, or with items held back behind one
  // that ran. Its deque allocates nothing until an item is held back, so an
  // id that only runs costs one map entry while it runs.
  struct BusyId {
    boost::container::deque<Entry> heldBack;  // ages rising
    bool running = false;
  };
  // A busy id whose oldest held-back item may start, keyed by that item's
  // age. A key goes stale when that item starts or is taken out; stale keys
  // are dropped when they come up.
  struct ReadyKey {
    uint64_t age;
    TP_SerialID serialId;
    bool operator>(const ReadyKey& other) const { return age > other.age; }
  };
  using ReadyHeap = std::priority_queue<ReadyKey, std::vector<ReadyKey>, std::greater<ReadyKey>>;
  using BusyMap = std::unordered_map<TP_SerialID, BusyId>;

  // Starts the workers, all or none, under the lock. When one cannot be
  // made the pool goes down: the workers made leave and are joined (the
  // lock is let go), and the pool refuses work from then on. The
  // reason the start failed, empty when all started; `started` tells how
  // many were made.
  std::error_code StartWorkersLocked(std::unique_lock<std::mutex>& lock, unsigned threads,
                                     unsigned& started);
  // Lets the workers leave once nothing is queued and joins them, then
  // marks the pool down. Returns with the lock let go.
  void ExitAndJoinLocked(std::unique_lock<std::mutex>& lock);
  int Enqueue(bool hasSerialId, TP_SerialID serialId, TP_ThreadBody body, void* item);
  bool AcceptsWorkLocked() const;
  // Puts a ready key for the id when it has items held back and none running.
  void MarkReadyLocked(TP_SerialID serialId, const BusyId& busy);
  bool IsStaleLocked(const ReadyKey& key) const;
  // Moves the items at the front of the FIFO whose ids are busy behind
  // their ids and drops stale keys; true when some item may start.
  bool HasStartableLocked();
  // Takes the oldest startable item; HasStartableLocked must be true.
  Entry TakeNextLocked();
  // Marks the id running; it must not be busy.
  void StartBusyLocked(TP_SerialID serialId);
  // Forgets a busy id that neither runs nor holds items back.
  void EndBusyLocked(BusyMap::iterator it);
  // Ends a run; an id with items held back becomes ready.
  void FinishLocked(const Entry& entry);
  bool MayStartLocked() const;
  bool IdleLocked();
  enum TakeDecision { kTakeItem, kSkipItem, kStopTaking };
  int Take(TP_SerialID serialId, std::list<KwQueuedWork>& out, unsigned maxItems,
           const std::function<TakeDecision(const KwQueuedWork&)>& decide);
  int TakeQueuedLocked(TP_SerialID serialId, std::list<KwQueuedWork>& out, unsigned maxItems,
                       const std::function<TakeDecision(const KwQueuedWork&)>& decide);
  void WorkerLoop();
  // Waits until something may start or the pool exits; false when the
  // worker is to leave.
  bool AwaitStartLocked(std::unique_lock<std::mutex>& lock);
  // Counts a sleeping worker as woken; true when there was one, and the
  // caller is then to notify m_workReady once (after unlocking, as it may).
  bool WakeOneLocked();
  // Counts every sleeping worker as woken; the caller notifies them all.
  void WakeAllLocked();
  void RunOne(const Entry& entry);
  bool OnOwnWorker() const;

  std::string m_name;
  mutable std::mutex m_mutex;
  std::condition_variable m_workReady;  // workers: something may start
  std::condition_variable m_idle;       // waiters: the state moved on

  std::deque<Entry> m_queue;                        // not looked at yet, ages rising
  BusyMap m_busy;                                   // ids running or holding items back
  std::vector<BusyMap::node_type> m_spareBusy;      // entries of ended ids, to reuse
  ReadyHeap m_ready;
  uint64_t m_nextAge = 0;
  size_t m_queued = 0;  // not-started items, all queues
  unsigned m_runningTotal = 0;
  // Workers waiting on m_workReady, in two counts: those no wake-up was
  // sent for, and the wake-ups sent and not yet taken by a worker. A
  // wake-up is sent only to a sleeper that none was sent for, as a worker
  // that is awake or on its way checks for work before it sleeps.
  unsigned m_sleepingWorkers = 0;
  unsigned m_wakeUpsSent = 0;

  bool m_started = false;
  bool m_stopping = false;   // no new work from outside
  bool m_exit = false;       // workers leave when the queue is empty
  bool m_down = false;       // Shutdown has joined the workers
  bool m_held = false;
  unsigned m_stepBudget = 0;
  bool m_refuseWork = false;

  std::vector<std::thread> m_workers;
};

#pragma GCC visibility pop
