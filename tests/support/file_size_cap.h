// Caps the size of the files this process may write while the object
// exists: a write past the cap fails with EFBIG, as a full device fails it,
// instead of raising SIGXFSZ. The limit and the signal's disposition are
// the process's own, so a test holds one only while no other thread of it
// writes files.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace I2 {
namespace testing {

class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    m_hadLimit = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
    struct rlimit cap = m_old;
    cap.rlim_cur = bytes;
    m_ok = m_hadLimit && setrlimit(RLIMIT_FSIZE, &cap) == 0;
  }
  ~FileSizeCap() {
    if (m_hadLimit) setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

  // Whether the cap holds; false when the limit could not be set.
  bool ok() const { return m_ok; }

 private:
  struct rlimit m_old {};
  void (*m_oldHandler)(int) = SIG_DFL;
  bool m_hadLimit = false;
  bool m_ok = false;
};

}  // namespace testing
}  // namespace I2
