/*
 * Reads this process's memory figures from /proc/self/status and mallinfo2. ResetPeak saves the
 * peak in g_droppedPeakKb before clearing it, so ProgramPeakKb can still answer with the highest.
 */
#include "bench/support/process_memory.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t length = strlen(key);
  while (std::getline(in, line)) {
    // The colon keeps a key from matching a longer name that begins with it.
    if (line.compare(0, length, key) == 0 && line[length] == ':') {
      return std::stol(line.substr(length + 1));
    }
  }
  return -1;
}

size_t HeapInUseBytes() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

namespace {

std::atomic<long> g_droppedPeakKb{0};

void KeepPeak(long kb) {
  long kept = g_droppedPeakKb.load();
  // A failed exchange reloads `kept`, so the loop ends once a peak at least as high is stored.
  while (kb > kept && !g_droppedPeakKb.compare_exchange_weak(kept, kb)) {
  }
}

}  // namespace

long ProgramPeakKb() {
  KeepPeak(StatusKb("VmHWM"));
  return g_droppedPeakKb.load();
}

bool ResetPeak() {
  KeepPeak(StatusKb("VmHWM"));
  FILE* refs = fopen("/proc/self/clear_refs", "w");
  if (refs == nullptr) return false;
  const bool ok = fputs("5", refs) >= 0;
  // The write is buffered, so a refusal may show only in fclose, which runs even after a failed
  // fputs.
  return fclose(refs) == 0 && ok;
}
