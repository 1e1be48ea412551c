// Makes the report of the sanitizer its argument names ("address",
// "undefined", "leak" or "thread") and otherwise exits 0. CI runs it to
// prove that a sanitizer's report ends a program with the sanitizers' own
// exit status, and that ctest sees it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Read and written through volatile, so the compiler keeps every access.
void* volatile g_kept = nullptr;
volatile int g_shared = 0;

int ReadPastTheEnd(size_t size) {
  char* block = new char[size];
  std::memset(block, 1, size);
  const int value = static_cast<volatile char*>(block)[size];
  delete[] block;
  return value;
}

int OverflowASignedInt(int by) {
  volatile int value = INT_MAX;
  return value + by;
}

int LoseABlock() {
  g_kept = std::malloc(64);
  g_kept = nullptr;
  return 0;
}

int RaceOnAnInt() {
  std::thread first([] { g_shared = g_shared + 1; });
  std::thread second([] { g_shared = g_shared + 1; });
  first.join();
  second.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* kind = argc > 1 ? argv[1] : "";
  int result = 0;
  if (std::strcmp(kind, "address") == 0) {
    result = ReadPastTheEnd(static_cast<size_t>(argc) * 8);
  } else if (std::strcmp(kind, "undefined") == 0) {
    result = OverflowASignedInt(argc);
  } else if (std::strcmp(kind, "leak") == 0) {
    result = LoseABlock();
  } else if (std::strcmp(kind, "thread") == 0) {
    result = RaceOnAnInt();
  } else {
    std::fprintf(stderr, "usage: sanitizer_report_probe address|undefined|leak|thread\n");
    return 2;
  }
  // Reached only when the sanitizer let the fault pass.
  std::printf("no report stopped the program (%d)\n", result);
  return 0;
}
