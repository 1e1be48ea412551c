// An anonymous memory file that the code under test opens through its /proc
// path: nothing is left behind on disk, whatever way a fuzz run ends. One
// file serves every input of a run (Hold replaces its bytes), as making and
// dropping a file per input would cost more than most inputs.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace fuzzing {

class MemoryFile {
 public:
  MemoryFile() : m_fd(memfd_create("fuzz_input", 0)) {
    if (m_fd < 0) abort();
  }
  ~MemoryFile() { close(m_fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The file holds exactly these bytes from now on.
  void Hold(const void* data, size_t size) {
    // Overwritten first, then cut to length: the pages of the last input
    // are reused rather than freed and taken again.
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(done));
      if (n <= 0) abort();
      done += static_cast<size_t>(n);
    }
    if (ftruncate(m_fd, static_cast<off_t>(size)) != 0) abort();
  }

  std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

 private:
  int m_fd;
};

}  // namespace fuzzing
