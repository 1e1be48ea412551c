#include "bench/support/process_memory.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t length = strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, length, key) == 0 && line[length] == ':') {
      return std::stol(line.substr(length + 1));
    }
  }
  return -1;
}

bool ResetPeak() {
  FILE* refs = fopen("/proc/self/clear_refs", "w");
  if (refs == nullptr) return false;
  const bool ok = fputs("5", refs) >= 0;
  return fclose(refs) == 0 && ok;
}
