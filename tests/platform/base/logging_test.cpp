#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "platform/base/ev_debug.h"
#include "platform/base/ur_clock.h"
#include "support/file_size_cap.h"
#include "support/missing_right.h"
#include "support/refusing_file_calls.h"
#include "support/temp_dir.h"

namespace {

class LevelGuard {
 public:
  explicit LevelGuard(int level) : m_saved(EvDebug::CurrentLevel()) { EvDebug::SetDebugLevel(level); }
  ~LevelGuard() { EvDebug::SetDebugLevel(m_saved); }

 private:
  int m_saved;
};

void LogAtEveryLevel(EvDebug& logger) {
  for (int level = -1; level <= 8; ++level) EV_LOG(logger, level, "message at %d", level);
}

// What `write` logs through a logger bound to the log `name` of job 7,
// written under a log directory of its own: the text of the log's file.
std::string WriteJobLog(const char* name, const std::function<void(EvDebug&)>& write) {
  char dir[] = "/tmp/idxlogXXXXXX";
  if (mkdtemp(dir) == nullptr) return std::string();
  const std::string saved = EvDebug::LogDirectory();
  EvDebug::SetLogDirectory(dir);
  {
    I2::Utils::DbgLogger logger;
    EvDebugFileInstance instance;
    logger.initialize(&instance, EvDebug::getLogId(name), 7, false, "");
    ThLvlEvDebugFileInstance binding(&instance);
    EvDebug appLogger;
    write(appLogger);
  }
  EvDebug::SetLogDirectory(saved);
  const std::string path = std::string(dir) + "/" + name + "_7.log";
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::remove(path.c_str());
  rmdir(dir);
  return text.str();
}

TEST(LoggingTest, MessagesAreFilteredByLevel) {
  struct Case {
    int current;
    size_t written;
  } cases[] = {{-1, 1}, {0, 2}, {1, 3}, {4, 6}, {8, 10}};
  for (const Case& c : cases) {
    LevelGuard level(c.current);
    EvDebugCapture capture;
    I2::Utils::DbgLogger logger;
    LogAtEveryLevel(logger);
    std::vector<EvLogLine> lines = capture.Lines();
    EXPECT_EQ(c.written, lines.size()) << "level " << c.current;
    for (const EvLogLine& line : lines) EXPECT_LE(line.level, c.current);
  }
}

// A capture of the error lines keeps only those, whatever the current
// level lets through to the files.
TEST(LoggingTest, ACaptureOfALevelKeepsOnlyTheLinesUpToIt) {
  LevelGuard level(8);
  EvDebugCapture errors(-1);
  EvDebugCapture upToTwo(2);
  EvDebugCapture every;
  I2::Utils::DbgLogger logger;
  LogAtEveryLevel(logger);
  ASSERT_EQ(1u, errors.Lines().size());
  EXPECT_EQ("message at -1", errors.Lines()[0].text);
  EXPECT_EQ(4u, upToTwo.Lines().size());
  EXPECT_EQ(10u, every.Lines().size());
}

TEST(LoggingTest, PrefixIsTheSignatureFromLevelTwo) {
  for (int current : {1, 2}) {
    LevelGuard level(current);
    EvDebugCapture capture;
    EvDebug logger;
    EV_LOG(logger, 0, "hello %s", "world");
    ASSERT_EQ(1u, capture.Lines().size());
    const EvLogLine line = capture.Lines()[0];
    EXPECT_EQ("hello world", line.text);
    if (current >= 2) {
      EXPECT_NE(std::string::npos, line.prefix.find("TestBody"));
    } else {
      EXPECT_EQ("", line.prefix);
    }
  }
}

TEST(LoggingTest, DebugLvlIsFilteredByTheLogger) {
  LevelGuard level(3);
  EvDebugCapture capture;
  EvDebug logger;
  logger.DebugLvl("void f()", 4, "dropped");
  logger.DebugLvl("void f()", 3, "kept");
  ASSERT_EQ(1u, capture.Lines().size());
  EXPECT_EQ("kept", capture.Lines()[0].text);
  EXPECT_EQ("void f()", capture.Lines()[0].prefix);
}

TEST(LoggingTest, ThreadBindingRoutesToTheJobLog) {
  LevelGuard level(1);
  EvDebugCapture capture;
  std::thread worker([] {
    I2::Utils::DbgLogger jobLogger;
    EvDebugFileInstance instance;
    EXPECT_EQ(-1, instance.handle);
    uint32_t logId = EvDebug::getLogId("IndexServer");
    jobLogger.initialize(&instance, logId, 42, false, "");
    jobLogger.setJobId(42);
    ThLvlEvDebugFileInstance binding(&instance);
    I2::Utils::DbgLogger appLogger;  // made without a file instance, like an application's
    EV_LOG(appLogger, 0, "played");
  });
  worker.join();
  EvDebug unbound;
  EV_LOG(unbound, 0, "outside");

  std::vector<EvLogLine> lines = capture.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("IndexServer", lines[0].log);
  EXPECT_EQ(42, lines[0].jobId);
  EXPECT_EQ("played", lines[0].text);
  EXPECT_EQ("", lines[1].log);
  EXPECT_EQ(0, lines[1].jobId);
  EXPECT_EQ(EvDebug::getLogId("IndexServer"), EvDebug::getLogId("IndexServer"));
  EXPECT_NE(EvDebug::getLogId("IndexServer"), EvDebug::getLogId("Browse"));
}

TEST(LoggingTest, JobLogIsWrittenUnderTheLogDirectory) {
  LevelGuard level(1);
  const std::string text =
      WriteJobLog("Browse", [](EvDebug& logger) { EV_LOG(logger, 0, "browse line"); });
  EXPECT_NE(std::string::npos, text.find("browse line"));
}

// Each line of a job log is "PID THREAD MM/DD hh:mm:ss.mmm JOB ", the
// signature and ": " (the level is 2), then the text, whole however long.
TEST(LoggingTest, JobLogLinesCarryTheirHeadAndTheWholeText) {
  LevelGuard level(2);
  const std::vector<std::string> texts = {"", "short line", std::string(511, 'a'),
                                          std::string(512, 'b'), std::string(5000, 'c')};
  std::istringstream in(WriteJobLog("Lines", [&](EvDebug& logger) {
    for (const std::string& text : texts) {
      EV_LOG(logger, 1, "%s", text.c_str());
      EV_LOG(logger, 2, "[%s]", text.c_str());
    }
  }));
  const std::regex head(R"(^\d+ [0-9a-f]+ \d\d/\d\d \d\d:\d\d:\d\d\.\d{3} 7 (.*)$)");
  std::string line;
  for (const std::string& text : texts) {
    for (const std::string& expected : {text, "[" + text + "]"}) {
      ASSERT_TRUE(std::getline(in, line));
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(line, parts, head)) << line.substr(0, 80);
      // At level 2 the signature and ": " stand before the text.
      const std::string rest = parts[1];
      const std::string tail = ": " + expected;
      ASSERT_GT(rest.size(), tail.size());
      EXPECT_EQ(tail, rest.substr(rest.size() - tail.size()));
      EXPECT_NE(std::string::npos, rest.find("TestBody"));
    }
  }
  EXPECT_FALSE(std::getline(in, line));
}

// The process's time zone, set for a while (a POSIX zone text, which needs
// no zone database).
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* saved = std::getenv("TZ");
    m_hadZone = saved != nullptr;
    if (m_hadZone) m_saved = saved;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (m_hadZone) {
      setenv("TZ", m_saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  bool m_hadZone = false;
  std::string m_saved;
};

// The head's time is the clock in use, in local time: the month counted
// from 1, then the day, the hours, minutes, seconds and milliseconds (three
// digits). The moment is one whose minutes and seconds differ.
TEST(LoggingTest, JobLogLinesCarryTheTimeOfTheClockInUse) {
  LevelGuard level(1);
  const int64_t seconds = 1697899072;  // 2023-10-21 14:37:52 UTC
  const struct {
    const char* zone;
    int ms;
    const char* head;
  } cases[] = {
      {"UTC0", 689, "10/21 14:37:52.689"},
      {"<+0530>-5:30", 7, "10/21 20:07:52.007"},
      {"<-03>3", 42, "10/21 11:37:52.042"},
      {"<+11>-11", 0, "10/22 01:37:52.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneGuard zone(c.zone);
    I2::Utils::ManualClock clock(seconds);
    clock.AdvanceMs(c.ms);
    I2::Utils::ScopedClock use(clock);
    const std::string text =
        WriteJobLog("Clock", [](EvDebug& logger) { EV_LOG(logger, 0, "timed line"); });

    const std::regex head(R"(^\d+ [0-9a-f]+ (\S+ \S+) 7 timed line\n$)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, head)) << text;
    EXPECT_EQ(c.head, parts[1].str());
  }
}

// A job log on a full disk: whatever byte the disk stops the log at, the
// file ends on a whole line, and the lines written once there is room
// again each stand on a line of their own after the whole ones before.
TEST(LoggingTest, AJobLogLineCutByAFullDiskLeavesTheFileOnAWholeLine) {
  LevelGuard level(1);
  I2::Utils::ManualClock clock(1697899072);
  I2::Utils::ScopedClock use(clock);
  std::vector<std::string> cut, after;
  for (int i = 0; i < 3; ++i) cut.push_back("line " + std::to_string(i) + " " + std::string(20 + 9 * i, 'x'));
  for (int i = 0; i < 2; ++i) after.push_back("after " + std::to_string(i));
  auto write = [&](EvDebug& logger, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) EV_LOG(logger, 0, "%s", text.c_str());
  };
  const size_t whole =
      WriteJobLog("Full", [&](EvDebug& logger) { write(logger, cut); }).size();
  ASSERT_GT(whole, 60u);

  const std::regex head(R"(^\d+ [0-9a-f]+ \d\d/\d\d \d\d:\d\d:\d\d\.\d{3} 7 (.*)$)");
  size_t broken = 0;
  for (size_t budget = 0; budget <= whole; ++budget) {
    const std::string text = WriteJobLog("Full", [&](EvDebug& logger) {
      {
        I2::testing::FileSizeCap cap(budget);
        ASSERT_TRUE(cap.ok());
        write(logger, cut);
      }
      write(logger, after);
    });
    std::vector<std::string> texts;
    std::istringstream in(text);
    std::string line;
    bool whole_lines = !text.empty() && text.back() == '\n';
    while (whole_lines && std::getline(in, line)) {
      std::smatch parts;
      whole_lines = std::regex_match(line, parts, head);
      if (whole_lines) texts.push_back(parts[1]);
    }
    std::vector<std::string> expected;
    if (whole_lines && texts.size() >= after.size()) {
      expected.assign(cut.begin(), cut.begin() + static_cast<long>(texts.size() - after.size()));
    }
    expected.insert(expected.end(), after.begin(), after.end());
    if (!whole_lines || texts != expected) {
      if (++broken <= 3) ADD_FAILURE() << "budget " << budget << " of " << whole << ":\n" << text;
    }
  }
  EXPECT_EQ(broken, 0u) << "of " << whole + 1 << " budgets";
}

// A job log found ending inside a line (its writer was killed part way,
// or its take-back of a line the disk cut was refused): the next line
// marks that one cut before it writes its own, so neither is glued to the
// other.
TEST(LoggingTest, AJobLogEndingInsideALineGetsItMarkedCutBeforeTheNextLine) {
  LevelGuard level(1);
  const std::string text = WriteJobLog("Marked", [](EvDebug& logger) {
    const std::string path = EvDebug::LogDirectory() + "/Marked_7.log";
    std::ofstream(path, std::ios::binary) << "1 2 10/21 14:37:52.689 7 whole line\n"
                                          << "1 2 10/21 14:37:52.690 7 a line cu";
    EV_LOG(logger, 0, "next line");
  });
  const std::regex expected(
      "1 2 10/21 14:37:52.689 7 whole line\n"
      "1 2 10/21 14:37:52.690 7 a line cu \\[line cut short\\]\n"
      "\\d+ [0-9a-f]+ \\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} 7 next line\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// A job log line the disk cuts part way (a write refused after some bytes,
// or a short write), with the file's lock held or refused (a file system
// without locks), and with or without another writer's line appended right
// after the first part (a writer that got no lock): the log never takes
// out what it did not write, nor puts the rest of a line after another
// writer's. Under the lock, with nothing after it, a refused line is taken
// back out and a short write goes on; otherwise the cut line stays, and
// the next line marks it when the file still ends inside it.
TEST(LoggingTest, AJobLogLineCutPartWayTakesOutNoOtherWritersLine) {
  using Calls = I2::testing::RefusingFileCalls;
  LevelGuard level(1);
  I2::Utils::ManualClock clock(1697899072);
  I2::Utils::ScopedClock use(clock);
  const std::string other = "1 2 10/21 14:37:52.689 7 another writer's line\n";
  constexpr size_t kCut = 10;  // bytes of the line's first write
  enum class Disk { kRefusesTheRest, kTakesShortWrites };
  enum class Then { kTakenBack, kWhole, kMarked, kOtherLine };  // after the cut part
  const struct {
    const char* what;
    bool lockRefused;
    Disk disk;
    bool otherFollows;
    Then then;
  } cases[] = {
      {"lock held, nothing after the cut part", false, Disk::kRefusesTheRest, false,
       Then::kTakenBack},
      {"lock held, another writer's line after the cut part", false, Disk::kRefusesTheRest, true,
       Then::kOtherLine},
      {"lock held, short writes", false, Disk::kTakesShortWrites, false, Then::kWhole},
      {"lock refused, nothing after the cut part", true, Disk::kRefusesTheRest, false,
       Then::kMarked},
      {"lock refused, another writer's line after the cut part", true, Disk::kRefusesTheRest,
       true, Then::kOtherLine},
      {"lock refused, a short write, another writer's line after it", true,
       Disk::kTakesShortWrites, true, Then::kOtherLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = WriteJobLog("Cut", [&](EvDebug& logger) {
      const std::string path = EvDebug::LogDirectory() + "/Cut_7.log";
      Calls calls;
      EvDebugFileCalls through(calls);
      if (c.lockRefused) calls.Refuse(Calls::kFlock, ENOLCK);
      EV_LOG(logger, 0, "first line");
      if (c.disk == Disk::kRefusesTheRest) {
        calls.RefuseWritesAfter(kCut, ENOSPC);
      } else {
        calls.SplitWrites(kCut);
      }
      bool appended = !c.otherFollows;
      calls.After([&](Calls::Call call) {
        if (call != Calls::kWrite || appended) return;
        appended = true;
        std::ofstream(path, std::ios::app | std::ios::binary) << other;
      });
      EV_LOG(logger, 0, "second line, cut");
      calls.After(nullptr);
      calls.Allow(Calls::kWrite);
      calls.SplitWrites(0);
      EV_LOG(logger, 0, "third line");
    });
    const std::string head = text.substr(0, text.find("first line"));
    ASSERT_FALSE(head.empty()) << text;
    const std::string second = head + "second line, cut\n";
    std::string expected = head + "first line\n";
    if (c.then == Then::kWhole) expected += second;
    if (c.then == Then::kMarked) expected += second.substr(0, kCut) + " [line cut short]\n";
    if (c.then == Then::kOtherLine) expected += second.substr(0, kCut) + other;
    expected += head + "third line\n";
    EXPECT_EQ(text, expected);
  }
}

// A tmpfs of its own for a test; mounted() is false where it cannot be
// mounted (not root, or no right to mount), why() says what refused, and
// which right is missing when that was it.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& size) {
    char dir[] = "/tmp/idxtmpfsXXXXXX";
    if (mkdtemp(dir) == nullptr) {
      m_why = std::string("no folder for a tmpfs can be made in /tmp: ") + strerror(errno);
      return;
    }
    m_dir = dir;
    const std::string options = "size=" + size;
    m_mounted = mount("tmpfs", dir, "tmpfs", 0, options.c_str()) == 0;
    if (m_mounted) return;
    const int error = errno;
    const std::string refused = "no tmpfs can be mounted at [" + m_dir + "]";
    m_why = error == EPERM ? I2::testing::MissingRight(I2::testing::kNamespaceRight, refused,
                                                       strerror(error))
                           : refused + ": " + strerror(error);
  }
  ~SmallTmpfs() {
    if (m_mounted) umount2(m_dir.c_str(), MNT_DETACH);
    if (!m_dir.empty()) rmdir(m_dir.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return m_mounted; }
  const std::string& why() const { return m_why; }
  const std::string& dir() const { return m_dir; }

 private:
  std::string m_dir;
  bool m_mounted = false;
  std::string m_why;
};

// The text of line k of writer w: every third one longer than a page, so
// that a full disk cuts it part way, the others short.
std::string SharedLineText(int writer, int k) {
  return "w" + std::to_string(writer) + " n" + std::to_string(k) + " " +
         std::string(k % 3 == 0 ? 6000 : 40 + k % 50, 'x');
}

std::string ReadAll(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The file calls of one writer of the shared log, which tell how many lines
// its writes have put whole into the file: a write that takes all it was
// given and ends a line ends a whole one.
class LineCountingCalls : public I2::testing::RefusingFileCalls {
 public:
  ssize_t Write(int fd, const void* data, size_t size) override {
    const ssize_t put = RefusingFileCalls::Write(fd, data, size);
    if (size > 0 && put == static_cast<ssize_t>(size) &&
        static_cast<const char*>(data)[size - 1] == '\n') {
      ++m_wholeLines;
    }
    return put;
  }
  size_t WholeLines() const { return m_wholeLines; }

 private:
  size_t m_wholeLines = 0;
};

// Where the room of the shared log's disk ends.
enum class Room {
  kTmpfsComesAndGoes,  // a tmpfs, filled and let go of a page or two, over and over
  kEveryThirdLineCut,  // the calls let every third line reach the disk only in part
};

// What one writer of the shared log wrote: line k of writer w through a job
// logger, for every k; the calls refuse the lock when asked, and with
// Room::kEveryThirdLineCut let every third line through only up to a byte
// of its own (none, for some). Gives the numbers of the lines whose writes
// went whole into the file, one a line.
std::string WriteSharedLog(int w, int lines, bool lockRefused, Room room) {
  using Calls = I2::testing::RefusingFileCalls;
  LineCountingCalls calls;
  EvDebugFileCalls through(calls);
  if (lockRefused) calls.Refuse(Calls::kFlock, ENOLCK);
  I2::Utils::DbgLogger logger;
  EvDebugFileInstance instance;
  logger.initialize(&instance, EvDebug::getLogId("Shared"), 7, false, "");
  std::string written;
  for (int k = 0; k < lines; ++k) {
    const bool cut = room == Room::kEveryThirdLineCut && k % 3 == 0;
    if (cut) calls.RefuseWritesAfter(static_cast<uint64_t>((k * 131 + w * 17) % 5000), ENOSPC);
    const size_t before = calls.WholeLines();
    const std::string text = SharedLineText(w, k);
    EV_LOG(logger, 0, "%s", text.c_str());
    if (cut) calls.Allow(Calls::kWrite);
    if (calls.WholeLines() > before) written += std::to_string(k) + "\n";
  }
  return written;
}

// What became of the lines of the shared log. Under the lock every line of
// the file is some writer's whole line. Without it a line may also be
// left cut (marked by the next writer, or glued before another writer's
// whole line, whose bytes still stand together), and the file may end
// inside one.
struct SharedLogLines {
  std::map<std::pair<int, int>, int> whole;  // (writer, line) -> times found whole
  std::vector<std::string> broken;           // lines that are none of these
};

// Whether text is line k of writer w, whole; w and k are then set.
bool IsWholeSharedLine(const std::string& text, int& w, int& k) {
  return std::sscanf(text.c_str(), "w%d n%d", &w, &k) == 2 && w >= 0 && w <= 9 && k >= 0 &&
         text == SharedLineText(w, k);
}

SharedLogLines ReadSharedLog(const std::string& text, bool locked) {
  const std::regex head(R"(\d+ [0-9a-f]+ \d\d/\d\d \d\d:\d\d:\d\d\.\d{3} 7 )");
  const std::string textStart = " 7 w";  // where a head ends and a writer's text starts
  const std::string mark = " [line cut short]";
  SharedLogLines found;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const bool ended = end != std::string::npos;
    const std::string line = text.substr(start, ended ? end - start : std::string::npos);
    start = ended ? end + 1 : text.size();
    // The text after the line's last head: some writer's whole text, or a
    // cut one that the next writer marked.
    const size_t last = line.rfind(textStart);
    const size_t textAt = last == std::string::npos ? last : last + 3;
    int w = -1, k = -1;
    const bool isWhole =
        ended && textAt != std::string::npos && IsWholeSharedLine(line.substr(textAt), w, k);
    // On a line of its own: its head is the line's only one, at its start.
    const bool lone = textAt != std::string::npos && line.find(textStart) == last &&
                      std::regex_match(line.substr(0, textAt), head);
    if (isWhole && (lone || !locked)) {
      ++found.whole[{w, k}];
      continue;
    }
    const bool marked = ended && line.size() >= mark.size() &&
                        line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
    if (!locked && (marked || !ended)) continue;
    found.broken.push_back(line.substr(0, 200) + (line.size() > 200 ? "..." : ""));
  }
  return found;
}

// Two processes write one job log on a disk whose room ends part way
// through many of their lines: a tmpfs whose room comes and goes (the test
// fills it and lets go of a page or two, over and over), or calls that let
// every third line reach the disk only in part, with the file's lock held
// or refused (a file system without locks). Every line a writer's writes
// put whole into the file is there, whole, exactly once, and no other
// whole line is; under the lock every line of the file is some writer's
// whole line. Each writer reads the log only at the end, through the
// test: the verdict rests on what became of the lines, not on the pace of
// the writers or of the room.
TEST(LoggingTest, TwoProcessesWritingOneJobLogOnAFullDiskKeepEachOthersWholeLines) {
  LevelGuard level(1);
  constexpr int kWriters = 2, kLines = 300, kRounds = 16;
  const struct {
    const char* what;
    bool lockRefused;
    Room room;
  } cases[] = {
      {"lock held, a tmpfs whose room comes and goes", false, Room::kTmpfsComesAndGoes},
      {"lock refused, a tmpfs whose room comes and goes", true, Room::kTmpfsComesAndGoes},
      {"lock held, every third line cut", false, Room::kEveryThirdLineCut},
      {"lock refused, every third line cut", true, Room::kEveryThirdLineCut},
  };
  SmallTmpfs tmpfs("1m");
  const I2::testing::TempDir plainDir("idxshared");
  const I2::testing::TempDir seenDir("idxseen");
  const std::string saved = EvDebug::LogDirectory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool onTmpfs = c.room == Room::kTmpfsComesAndGoes;
    if (onTmpfs && !tmpfs.mounted()) {
      ADD_FAILURE() << tmpfs.why();
      continue;
    }
    const std::string dir = onTmpfs ? tmpfs.dir() : plainDir.str();
    const std::string log = dir + "/Shared_7.log";
    const std::string filler = dir + "/filler";
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::remove(log.c_str());
      std::remove(filler.c_str());
      // The room: filled to the last page, then a few pages let go, from
      // before the writers start until they end.
      const int room = onTmpfs ? open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
      ASSERT_TRUE(!onTmpfs || room >= 0);
      const std::string chunk(4096, 'f');
      auto fillThenFree = [&](off_t pages) {
        if (room < 0) return;
        while (write(room, chunk.data(), chunk.size()) > 0) {
        }
        struct stat st;
        if (fstat(room, &st) == 0) {
          (void)ftruncate(room, st.st_size > pages * 4096 ? st.st_size - pages * 4096 : 0);
        }
      };
      fillThenFree(1);
      EvDebug::SetLogDirectory(dir);
      std::vector<pid_t> writers;
      for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child != 0) {
          writers.push_back(child);
          continue;
        }
        const std::string written = WriteSharedLog(w, kLines, c.lockRefused, c.room);
        std::ofstream(seenDir / ("writer" + std::to_string(w))) << written;
        _exit(0);
      }
      EvDebug::SetLogDirectory(saved);
      for (int running = kWriters, turn = 0; running > 0; ++turn) {
        if (room >= 0) {
          usleep(200);
          fillThenFree(1 + turn % 2);
        }
        for (pid_t& writer : writers) {
          int status = 0;
          if (writer > 0 && waitpid(writer, &status, room >= 0 ? WNOHANG : 0) == writer) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            writer = 0;
            --running;
          }
        }
      }
      if (room >= 0) close(room);

      const SharedLogLines lines = ReadSharedLog(ReadAll(log), !c.lockRefused);
      for (size_t i = 0; i < lines.broken.size() && i < 3; ++i) {
        ADD_FAILURE() << "neither a whole line nor a cut one: " << lines.broken[i];
      }
      EXPECT_EQ(lines.broken.size(), 0u);
      // The lines each writer's writes put whole into the file.
      std::set<std::pair<int, int>> written;
      for (int w = 0; w < kWriters; ++w) {
        const std::string seenFile = seenDir / ("writer" + std::to_string(w));
        std::istringstream seen(ReadAll(seenFile));
        std::remove(seenFile.c_str());
        for (std::string k; std::getline(seen, k);) written.insert({w, std::stoi(k)});
        if (c.room == Room::kEveryThirdLineCut) {
          // Only the lines the calls cut are not written whole.
          std::vector<int> otherwise;
          for (int k = 0; k < kLines; ++k) {
            if ((written.count({w, k}) == 0) != (k % 3 == 0)) otherwise.push_back(k);
          }
          EXPECT_EQ(otherwise, std::vector<int>{}) << "lines of writer " << w
                                                   << " written whole or not, against their cut";
        }
      }
      size_t lost = 0, extra = 0;
      for (const auto& line : written) {
        const auto found = lines.whole.find(line);
        if (found == lines.whole.end() && ++lost <= 3) {
          ADD_FAILURE() << "line " << line.second << " of writer " << line.first
                        << " was written whole, then went";
        }
      }
      for (const auto& entry : lines.whole) {
        EXPECT_EQ(entry.second, 1) << "line " << entry.first.second << " of writer "
                                   << entry.first.first << " found whole that many times";
        if (written.count(entry.first) == 0 && ++extra <= 3) {
          ADD_FAILURE() << "line " << entry.first.second << " of writer " << entry.first.first
                        << " is whole, but its writes were refused";
        }
      }
      EXPECT_EQ(lost, 0u) << "of " << written.size() << " lines written whole";
      EXPECT_EQ(extra, 0u);
    }
  }
}

}  // namespace
