// The rate floor of an answer, fed the server's time and the bytes come so
// far, as a transport feeds it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/http/rate_floor.h"

namespace {

using I2::Http::RateFloor;
using std::chrono::milliseconds;

// Samples of an answer, a second apart from 1 s on: the bytes come in all
// by then.
std::vector<int64_t> Each(int seconds, int64_t (*bytesAt)(int second)) {
  std::vector<int64_t> bytes;
  for (int s = 1; s <= seconds; ++s) bytes.push_back(bytesAt(s));
  return bytes;
}

// A floor of 100 bytes a second over 10-second windows. The answer may take
// a window to begin; from its first byte on, every window must bring 1000
// bytes, however they fall in it.
TEST(RateFloorTest, EachWindowAfterTheFirstByteMustBringTheFloor) {
  struct Case {
    const char* what;
    std::vector<int64_t> bytes;  // at 1 s, 2 s, ...
    int failsAt;                 // the second it fails at; 0: it holds
    const char* why;
  };
  const Case cases[] = {
      {"silent", Each(30, [](int) -> int64_t { return 0; }), 10, "no byte"},
      {"a drip of 3 bytes a second", Each(30, [](int s) -> int64_t { return 3 * s; }), 11,
       "moved 33 bytes in 10.0 s, below the floor of 100"},
      {"a first byte late in the first window, then the floor",
       Each(40, [](int s) -> int64_t { return s < 9 ? 0 : 1 + 100 * (s - 9); }), 0, ""},
      {"the floor exactly, in one burst at each window's end",
       Each(60, [](int s) -> int64_t { return 1 + 1000 * ((s - 1) / 10); }), 0, ""},
      {"bursts too small for the floor, however often the window restarts",
       Each(60, [](int s) -> int64_t { return 1 + 900 * ((s - 1) / 10); }), 11,
       "below the floor"},
      {"fast, then a stall", Each(60, [](int s) -> int64_t { return 5000 * std::min(s, 20); }),
       31, "moved 0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RateFloor floor(100, 10);
    int failedAt = 0;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      const int second = static_cast<int>(i) + 1;
      const bool held = floor.Holds(milliseconds(1000 * second), c.bytes[i]);
      if (!held && failedAt == 0) failedAt = second;
      // Once it failed, it stays failed.
      EXPECT_EQ(held, failedAt == 0);
    }
    EXPECT_EQ(c.failsAt, failedAt);
    EXPECT_NE(std::string::npos, floor.why().find(c.why)) << floor.why();
    EXPECT_EQ(failedAt == 0, floor.why().empty()) << floor.why();
  }
}

TEST(RateFloorTest, NoWindowIsNoFloor) {
  for (const RateFloor& made : {RateFloor(), RateFloor(100, 0), RateFloor(100, -5)}) {
    RateFloor floor = made;
    EXPECT_FALSE(floor.active());
    EXPECT_TRUE(floor.Holds(milliseconds(3600 * 1000), 0));
    EXPECT_TRUE(floor.why().empty());
  }
}

}  // namespace
