// Runs a piece of work where memory runs out: in a child process whose
// address space may grow by only so much more, so that allocating past it
// fails (std::bad_alloc) as it would on a loaded machine, without touching
// the test program itself.
//
//   EXPECT_EQ(0, RunWithAddressSpaceLeft(64 << 20, [] { return Work() ? 0 : 1; }));
//
// or, in a fresh process (see ExitWithAddressSpaceLeft),
//
//   EXPECT_EXIT(ExitWithAddressSpaceLeft(64 << 20, [] { return Work() ? 0 : 1; }),
//               ::testing::ExitedWithCode(0), "");
//
// Under a sanitizer the address space is the sanitizer's, so such a test
// skips (AddressSpaceLimitWorks).
#pragma once

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>

namespace I2 {
namespace testing {

constexpr bool AddressSpaceLimitWorks() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  return true;
#endif
}

// The bytes of address space the process has mapped; 0 when unknown.
inline size_t MappedBytes() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  return read ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The stack a thread gets unless it asks for another: the address space
// each thread start maps.
inline size_t DefaultThreadStackBytes() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_default_np(&attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// While it exists, the process may map only `room` bytes more than it had
// mapped when it was made (the soft limit; the limit before comes back with
// its destruction), whichever thread maps them. Meant for a process of its
// own, such as the child of a death test in the "threadsafe" style, which
// runs afresh: no stacks of ended threads kept for reuse, no earlier
// test's heap.
class AddressSpaceRoom {
 public:
  explicit AddressSpaceRoom(size_t room) {
    const size_t mapped = MappedBytes();
    if (mapped == 0 || getrlimit(RLIMIT_AS, &m_old) != 0) return;
    struct rlimit limit = m_old;
    limit.rlim_cur = static_cast<rlim_t>(mapped + room);
    m_ok = (m_old.rlim_max == RLIM_INFINITY || limit.rlim_cur <= m_old.rlim_max) &&
           setrlimit(RLIMIT_AS, &limit) == 0;
  }
  ~AddressSpaceRoom() {
    if (m_ok) setrlimit(RLIMIT_AS, &m_old);
  }
  AddressSpaceRoom(const AddressSpaceRoom&) = delete;
  AddressSpaceRoom& operator=(const AddressSpaceRoom&) = delete;

  // Whether the limit holds.
  bool ok() const { return m_ok; }

 private:
  struct rlimit m_old {};
  bool m_ok = false;
};

// Runs `work` where the address space may grow by only `headroom` bytes
// more, then ends the process with its status: 124 when it threw, 125 or
// 126 when no limit could be set. Nothing may leave the process but its
// status: an exception caught by the test framework would run the rest of
// the program in it.
//
// The heap's free bytes count against the headroom: blocks kept by the
// allocator would otherwise give the work more room than it is meant to
// have. In a process that ran other tests before, they depend on those
// tests, and may be too scattered for the work's big blocks besides; a
// test whose verdict must not depend on them calls this as the statement
// of a death test in the "threadsafe" style, whose child is a fresh run of
// that test alone:
//
//   GTEST_FLAG_SET(death_test_style, "threadsafe");
//   EXPECT_EXIT(ExitWithAddressSpaceLeft(64 << 20, Work), ::testing::ExitedWithCode(0), "");
[[noreturn]] inline void ExitWithAddressSpaceLeft(size_t headroom,
                                                  const std::function<int()>& work) {
  const size_t mapped = MappedBytes();
  if (mapped == 0) _exit(125);
  malloc_trim(0);
  const size_t heldFree = mallinfo2().fordblks;
  const size_t room = headroom > heldFree ? headroom - heldFree : 0;
  const rlim_t size = static_cast<rlim_t>(mapped + room);
  const struct rlimit limit = {size, size};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  int status = 124;
  try {
    status = work();
  } catch (...) {
  }
  _exit(status);
}

// The exit status of `work` run in a forked child whose address space may
// grow by `headroom` bytes (as ExitWithAddressSpaceLeft), 128 + the signal
// that ended it, or -1 when no child could be started. The child shares
// what the parent's threads serve, such as a loopback server that counts
// what the work sent, but also the heap the tests before left.
inline int RunWithAddressSpaceLeft(size_t headroom, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) ExitWithAddressSpaceLeft(headroom, work);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace testing
}  // namespace I2
