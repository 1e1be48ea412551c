// The write system calls the calling thread has made so far (write, pwrite,
// writev and their kin; not sends on sockets), as the kernel counts them:
// a test of how a stream reaches its file compares two of these.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// Under a sanitizer the thread's count also holds the sanitizer's own
// writes, a few at a time: only a count with room to spare holds there.
constexpr bool ThreadWriteCountsAreExact() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  return true;
#endif
}

// -1 when the kernel does not say.
inline int64_t ThreadWriteCalls() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}
