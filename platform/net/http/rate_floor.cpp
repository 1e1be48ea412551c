#include "platform/net/http/rate_floor.h"

#include <cstdio>

namespace I2 {
namespace Http {

RateFloor::RateFloor(long bytesPerSecond, long windowSeconds)
    : m_bytesPerSecond(bytesPerSecond > 0 ? bytesPerSecond : 0),
      m_window(windowSeconds > 0 ? std::chrono::seconds(windowSeconds)
                                 : std::chrono::milliseconds(0)) {}

bool RateFloor::Holds(std::chrono::milliseconds elapsed, int64_t bytes) {
  if (!active() || !m_why.empty()) return m_why.empty();
  char text[160];
  if (!m_started) {
    if (bytes > 0) {
      // The first window counts what came with the first byte.
      m_started = true;
      m_windowStart = elapsed;
      return true;
    }
    if (elapsed < m_window) return true;
    snprintf(text, sizeof(text), "no byte of the answer came in %lld s",
             static_cast<long long>(elapsed.count() / 1000));
    m_why = text;
    return false;
  }
  const std::chrono::milliseconds span = elapsed - m_windowStart;
  if (span < m_window) return true;
  const int64_t moved = bytes - m_windowStartBytes;
  // moved / span below the floor, without a division.
  if (moved * 1000 < static_cast<int64_t>(m_bytesPerSecond) * span.count()) {
    snprintf(text, sizeof(text),
             "the answer moved %lld bytes in %.1f s, below the floor of %ld bytes a second",
             static_cast<long long>(moved), span.count() / 1000.0, m_bytesPerSecond);
    m_why = text;
    return false;
  }
  m_windowStart = elapsed;
  m_windowStartBytes = bytes;
  return true;
}

}  // namespace Http
}  // namespace I2
