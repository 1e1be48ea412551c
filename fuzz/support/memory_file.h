// An anonymous memory file holding given bytes, opened by the code under
// test through its /proc path: nothing is left behind on disk, whatever way
// a fuzz run ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace fuzzing {

class MemoryFile {
 public:
  MemoryFile(const void* data, size_t size) : m_fd(memfd_create("fuzz_input", 0)) {
    if (m_fd < 0) abort();
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(m_fd, bytes + done, size - done);
      if (n <= 0) abort();
      done += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() { close(m_fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

 private:
  int m_fd;
};

}  // namespace fuzzing
