// Feeds arbitrary bytes to the action-log reader as a log file and reads it
// to its end or its first error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/message/action_log.h"

namespace {

std::string ScratchPath() {
  static const std::string path = "/tmp/action_log_fuzzer." + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, file) != size) abort();
  fclose(file);

  LxMessageBaseFileHandler reader;
  if (reader.Open(path).IsError()) return 0;
  for (;;) {
    std::unique_ptr<LxMessageBase> msg;
    int rc = reader.GetObjectFromFile(msg);
    if (rc != 0) {
      // An error always comes with its text; a clean end with none.
      if ((rc == -1) != reader.LastError().IsError()) abort();
      break;
    }
    if (!msg) abort();
  }
  return 0;
}
