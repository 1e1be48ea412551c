#include "platform/base/log_writer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The global log writer writes where the calling thread logs: the job's log
// on a worker bound to one, else the process log; levels filter as usual.
TEST(LogWriterTest, WritesToTheLogOfTheCallingThread) {
  const int saved = EvDebug::CurrentLevel();
  EvDebug::SetDebugLevel(5);
  EvDebugCapture capture;
  std::thread worker([] {
    EvDebugFileInstance instance;
    I2::Utils::DbgLogger jobLogger;
    jobLogger.initialize(&instance, EvDebug::getLogId("IndexServer"), 42, false, "");
    ThLvlEvDebugFileInstance binding(&instance);
    EV_LOG(*g_ptrLogWriter, 5, "routed");
    EV_LOG(*g_ptrLogWriter, 7, "too detailed");
  });
  worker.join();
  EV_LOG(*g_ptrLogWriter, -1, "outside");
  EvDebug::SetDebugLevel(saved);

  const std::vector<EvLogLine> lines = capture.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("routed", lines[0].text);
  EXPECT_EQ("IndexServer", lines[0].log);
  EXPECT_EQ(42, lines[0].jobId);
  EXPECT_EQ("outside", lines[1].text);
  EXPECT_EQ("", lines[1].log);
}

}  // namespace
