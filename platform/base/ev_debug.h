// Logging. Every message has a level; it is written only when the current
// debug level (-1..8) is at least that level. Loggers made without a file
// instance write to the log bound to the current thread, if any, otherwise
// to the process log. Logs are files under the log directory:
// "<dir>/<LogName>.log", or "<dir>/<LogName>_<jobId>.log" for a job's log.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace I2 {
class FileCalls;
}  // namespace I2

// The record of one log file, filled by EvDebug::initialize.
struct EvDebugFileInstance {
  int handle = -1;
  int32_t version = 1;
  int32_t copies = 1;
  std::string logName;
  std::string path;
  uint32_t logId = 0;
  long long jobId = 0;
  bool initialised = false;
};

class EvDebug {
 public:
  explicit EvDebug(EvDebugFileInstance* instance = nullptr);
  virtual ~EvDebug() = default;

  int getDebugLevel() const { return CurrentLevel(); }

  // One printf-style message with the given prefix, at level 0.
  void Debug(const char* prefix, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // One message of the given level, the function as prefix; dropped when the
  // current debug level is below the level.
  void DebugLvl(const char* function, int level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // As Debug, recording the level the caller filtered by (see EV_LOG).
  void DebugAt(int level, const char* prefix, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  static uint32_t getLogId(const char* name);
  // Binds this logger to the log file of logId for the job.
  int initialize(EvDebugFileInstance* instance, uint32_t logId, long long jobId, bool, const std::string&);
  void setJobId(long long jobId) { m_jobId = jobId; }

  // Process-wide settings of the stand-in. The level starts at the value of
  // IDXAPP_DEBUG_LEVEL (default 1), the directory at IDXAPP_LOG_DIR (no
  // files are written while it is empty).
  static int CurrentLevel();
  static void SetDebugLevel(int level);
  static void SetLogDirectory(const std::string& dir);
  static std::string LogDirectory();
  static std::string LogName(uint32_t logId);

 private:
  void Write(int level, const char* prefix, const char* format, va_list args);

  EvDebugFileInstance* m_instance;
  long long m_jobId = 0;
};

// While it exists, the given file instance is the log of the current thread.
class ThLvlEvDebugFileInstance {
 public:
  explicit ThLvlEvDebugFileInstance(EvDebugFileInstance* instance);
  ~ThLvlEvDebugFileInstance();
  ThLvlEvDebugFileInstance(const ThLvlEvDebugFileInstance&) = delete;
  ThLvlEvDebugFileInstance& operator=(const ThLvlEvDebugFileInstance&) = delete;

  static EvDebugFileInstance* Current();

 private:
  EvDebugFileInstance* m_previous;
};

// While it exists, the log files are written, locked and cut back through
// `calls` (for tests: a file system without locks, or one whose room ends
// part way through a line); the calls in use before serve again once it is
// gone. Nested ones end in reverse order of creation; `calls` outlives it.
class EvDebugFileCalls {
 public:
  explicit EvDebugFileCalls(I2::FileCalls& calls);
  ~EvDebugFileCalls();
  EvDebugFileCalls(const EvDebugFileCalls&) = delete;
  EvDebugFileCalls& operator=(const EvDebugFileCalls&) = delete;

 private:
  I2::FileCalls* m_previous;
};

// One written line, as a capture sees it.
struct EvLogLine {
  std::string log;  // log name; empty for the process log
  long long jobId = 0;
  int level = 0;
  std::string prefix;
  std::string text;
};

// Records every line written while it exists (for tests), or only the
// lines of `highestLevel` and below. Given a sink, it keeps nothing and
// hands each such line to the sink instead, under the log's lock (the
// host tallies the error lines, level -1, of a run of any length in a
// bounded table of its own); Lines() is then empty.
class EvDebugCapture {
 public:
  static constexpr int kEveryLevel = 8;
  using Sink = std::function<void(const EvLogLine&)>;
  explicit EvDebugCapture(int highestLevel = kEveryLevel);
  EvDebugCapture(int highestLevel, Sink sink);
  ~EvDebugCapture();
  EvDebugCapture(const EvDebugCapture&) = delete;
  EvDebugCapture& operator=(const EvDebugCapture&) = delete;

  std::vector<EvLogLine> Lines() const;
  // True when some line's text contains the given text.
  bool Contains(const std::string& text) const;
  size_t Count(const std::string& text) const;
  void Clear();

  void Add(const EvLogLine& line);
  int HighestLevel() const { return m_highestLevel; }

 private:
  const int m_highestLevel;
  const Sink m_sink;
  std::vector<EvLogLine> m_lines;
};

namespace I2 {
namespace Utils {

// The logger that application objects and workers carry.
class DbgLogger : public EvDebug {
 public:
  DbgLogger() : EvDebug(nullptr), m_level(1) {}
  ~DbgLogger() override = default;
  int m_level;
};

}  // namespace Utils
}  // namespace I2

// Writes one message following the logging rule: only when the current
// level is at least `level`, with the function signature as prefix from
// level 2 on.
#define EV_LOG(logger, level, ...)                                                \
  do {                                                                            \
    const int ev_lvl_ = (level);                                                  \
    const int ev_cur_ = (logger).getDebugLevel();                                 \
    if (ev_cur_ >= ev_lvl_)                                                       \
      (logger).DebugAt(ev_lvl_, ev_cur_ >= 2 ? __PRETTY_FUNCTION__ : "", __VA_ARGS__); \
  } while (0)

#pragma GCC visibility pop
