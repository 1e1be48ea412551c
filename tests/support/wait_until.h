// A test's wait for something another thread or process brings about,
// kept on the clock: it lasts the time it names however long one look or
// one pause takes on a busy machine, never a count of looks that a slow
// machine stretches and a fast one shortens.
//
//   EXPECT_TRUE(WaitUntil(std::chrono::seconds(30), [&] { return done.load(); }));
#pragma once

#include <chrono>
#include <thread>

namespace I2 {
namespace testing {

// Looks at `holds` until it holds, or until `limit` has passed since the
// call; true when it held. The last look comes after the deadline, so a
// wait that slept past it still sees what came meanwhile.
template <class Rep, class Period, class Predicate>
bool WaitUntil(std::chrono::duration<Rep, Period> limit, Predicate holds,
               std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace testing
}  // namespace I2
