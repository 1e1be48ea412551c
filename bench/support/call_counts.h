// Allocations and lock acquisitions of the calling thread, and the waits
// and file calls of the program's threads, for benchmarks that report them
// per item. Only a program built with the counting hooks (idx_count_calls
// in cmake/IdxCountCalls.cmake) counts: the hooks replace the global
// operator new and wrap the C allocator, the pthread locks and timed waits,
// the C library's waits and file calls and libcurl's polls and transfers at
// link time, in that program alone, so the libraries' own code is the same
// as in production and pays nothing for them.
//
// Counted as allocations: every operator new, and every malloc, calloc,
// realloc and aligned allocation called by code linked into the program
// (not those a shared library, libcurl or the C library itself, makes
// inside).
// Counted as locks: every pthread mutex taken (std::mutex and
// std::recursive_mutex included, tries that succeed too) and every
// reader-writer lock taken, shared or alone. Waits on a condition take
// their mutex again inside the C library and are not counted.
// Counted as waits: every call of the C library's calls that wait for a
// socket or for time to pass (poll, ppoll, select, pselect, epoll_wait,
// epoll_pwait, nanosleep, clock_nanosleep, usleep, sleep; a
// std::this_thread::sleep_for is a nanosleep) made by code linked into the
// program, not by libcurl inside its own calls; every yield (sched_yield,
// std::this_thread::yield): a thread that yields while it waits for
// another spins, and each turn is a wait however short; and every wait for
// another thread with a time limit (a condition's timed wait, a std::
// condition_variable's wait_for or wait_until, a semaphore's timed wait, a
// lock's timed wait: pthread_mutex_timedlock and clocklock, the
// reader-writer lock's timed and clock waits, which std::shared_timed_mutex
// and so the platform's RWLock take) that ends by its time-out: nobody woke
// it, so it waited for time. A wait for another thread that the other ends
// is not one: whether a thread finds the other's work done or waits for it
// is the schedule's choice.
// Counted as file calls: every call of the C library's calls on files and
// descriptors (open, read, write, sync, look at, move, remove, lock; the
// buffered ones: fopen, fread, fwrite, fflush, fclose and the like) made
// by code linked into the program: the files' calls of a path, not
// libcurl's calls on its sockets, whose count follows how much of a body
// the socket takes at once. A path's file calls do not move with the
// schedule, so a goal on them may be their count. Calls the C++ library
// makes inside (std::filesystem, the file streams) are not seen.
// Counted as transfers: every request handed to libcurl
// (curl_multi_add_handle, curl_easy_perform). Our transport leaves every
// wait for a request's sockets to libcurl, so a request costs no wait of
// ours, whatever the load; one of ours shows as one more call.
#pragma once

#include <cstdint>

struct CallCounts {
  uint64_t allocations = 0;
  uint64_t locks = 0;
};

// Waits, transfers and file calls of every thread of the program but
// those left out: a request may be sent, and a log played, by a thread
// other than its caller's.
struct WaitCounts {
  uint64_t waits = 0;
  uint64_t transfers = 0;
  uint64_t fileCalls = 0;
};

// What the calling thread has done since it started.
CallCounts ThreadCallCounts();

// What the program's threads have waited, sent and asked of files so far,
// those left out (below) not counted, also for what they did before they
// left.
WaitCounts ProgramWaitCounts();

// Leaves the calling thread out of ProgramWaitCounts(), what it did
// before included: a stand-in server's threads call it as they wake.
void LeaveThreadOutOfWaitCounts();

// The threads of the program inside libcurl's curl_multi_poll or
// curl_multi_wait now; 0 without the hooks.
int ThreadsInTransportPoll();

// False when the program was built without the hooks (the counts stay 0).
bool CallCountsHooked();

inline CallCounts operator-(const CallCounts& a, const CallCounts& b) {
  CallCounts d;
  d.allocations = a.allocations - b.allocations;
  d.locks = a.locks - b.locks;
  return d;
}

inline WaitCounts operator-(const WaitCounts& a, const WaitCounts& b) {
  WaitCounts d;
  d.waits = a.waits - b.waits;
  d.transfers = a.transfers - b.transfers;
  d.fileCalls = a.fileCalls - b.fileCalls;
  return d;
}
