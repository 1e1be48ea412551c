// How a transfer's answer is held to a usable rate: a floor in bytes a
// second, judged over windows of a number of seconds.
//
// Until its first byte an answer may take one window: a server may work a
// while before it answers. From its first byte on, every window must bring
// at least the floor's bytes a second on average, or the transfer fails.
// So a steady drip fails at the end of its first window, and so does one
// that comes in bursts too small for the floor, however they fall; an
// answer that moves above the floor takes as long as it takes.
//
//   RateFloor floor(1024, 300);
//   ... each time the transfer moves or is looked at:
//   if (!floor.Holds(timeTheServerHad, bytesSoFar)) fail(floor.why());
//
// It keeps no clock of its own: the transport tells it the time the server
// has had, so that a request nobody waited on for a while is not judged
// for that while.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace I2 {
namespace Http {

class RateFloor {
 public:
  // No floor: every answer holds.
  RateFloor() = default;
  // A window of 0 seconds or less: no floor.
  RateFloor(long bytesPerSecond, long windowSeconds);

  bool active() const { return m_window.count() > 0; }
  // Whether the answer still holds to the floor after `elapsed` of the
  // server's time with `bytes` come in all; once false, false for good.
  bool Holds(std::chrono::milliseconds elapsed, int64_t bytes);
  // Why it did not hold; empty while it holds.
  const std::string& why() const { return m_why; }

 private:
  long m_bytesPerSecond = 0;
  std::chrono::milliseconds m_window{0};
  bool m_started = false;  // the answer's first byte has come
  std::chrono::milliseconds m_windowStart{0};
  int64_t m_windowStartBytes = 0;
  std::string m_why;
};

}  // namespace Http
}  // namespace I2
