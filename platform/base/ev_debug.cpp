#include "platform/base/ev_debug.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/base/ur_clock.h"
#include "platform/files/file_calls.h"
#include "platform/files/ur_file.h"

namespace {

int LevelFromEnvironment() {
  const char* value = std::getenv("IDXAPP_DEBUG_LEVEL");
  if (value == nullptr || *value == '\0') return 1;
  char* end = nullptr;
  long level = std::strtol(value, &end, 10);
  if (*end != '\0') return 1;
  return static_cast<int>(std::min(8L, std::max(-1L, level)));
}

std::atomic<int>& LevelSlot() {
  static std::atomic<int> level(LevelFromEnvironment());
  return level;
}

// Shared state of the logging stand-in; never destroyed, so loggers may run
// during static destruction.
struct LogState {
  std::mutex mutex;
  std::string directory;
  std::map<std::string, uint32_t> ids;
  std::vector<std::string> names{""};
  std::vector<EvDebugCapture*> captures;
  I2::FileCalls* calls = &I2::FileCalls::System();  // what the log files are written through
};

LogState& State() {
  static LogState* state = [] {
    auto* s = new LogState;
    const char* dir = std::getenv("IDXAPP_LOG_DIR");
    if (dir != nullptr) s->directory = dir;
    return s;
  }();
  return *state;
}

thread_local EvDebugFileInstance* tCurrentInstance = nullptr;

// Most lines fit the room on the stack and are formatted in one pass; a
// longer one is formatted again into the heap.
std::string FormatText(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  char room[512];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(room, sizeof room, format, copy);
  va_end(copy);
  if (needed <= 0) return std::string();
  if (static_cast<size_t>(needed) < sizeof room) return std::string(room, static_cast<size_t>(needed));
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(needed));
  return out;
}

// Appends `value` in decimal, zero-padded to `width` digits, then `after`.
char* AppendNumber(char* at, char* end, long long value, int width, char after) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  for (int pad = width - static_cast<int>(written.ptr - digits); pad > 0 && at < end; --pad) {
    *at++ = '0';
  }
  for (const char* d = digits; d < written.ptr && at < end; ++d) *at++ = *d;
  if (at < end) *at++ = after;
  return at;
}

// The head of a line in a log file: "PID THREAD MM/DD hh:mm:ss.mmm JOB ".
// Made without printf, which would take as long as the line's own text.
// The time is the clock in use, as everywhere else the time is read.
std::string FormatHead(long long jobId) {
  const int64_t nowMs = I2::Utils::CurrentClock().NowMilliseconds();
  const time_t seconds = static_cast<time_t>(nowMs / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  const unsigned long thread =
      static_cast<unsigned long>(std::hash<std::thread::id>()(std::this_thread::get_id()) & 0xffffff);
  char head[128];
  char* const end = head + sizeof head;
  char* at = AppendNumber(head, end, getpid(), 0, ' ');
  at = std::to_chars(at, end, thread, 16).ptr;
  if (at < end) *at++ = ' ';
  at = AppendNumber(at, end, local.tm_mon + 1, 2, '/');
  at = AppendNumber(at, end, local.tm_mday, 2, ' ');
  at = AppendNumber(at, end, local.tm_hour, 2, ':');
  at = AppendNumber(at, end, local.tm_min, 2, ':');
  at = AppendNumber(at, end, local.tm_sec, 2, '.');
  at = AppendNumber(at, end, nowMs % 1000, 3, ' ');
  at = AppendNumber(at, end, jobId, 0, ' ');
  return std::string(head, static_cast<size_t>(at - head));
}

// What ends a line that a writer left cut (the disk refused the rest of it
// and it could not be taken back, or the writer was killed part way): put
// there by the next writer, before its own line.
constexpr char kCutLineMark[] = " [line cut short]\n";

// Holds the file's advisory lock while it lives, when the file system has
// locks to give; every writer of the logs takes it, in this process and in
// any other.
class FileLock {
 public:
  FileLock(I2::FileCalls& calls, int fd) : m_calls(calls), m_fd(fd) {
    while (m_calls.Flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        m_fd = -1;  // no lock to be had (a file system without them): the line still goes
        return;
      }
    }
  }
  ~FileLock() {
    if (m_fd >= 0) (void)m_calls.Flock(m_fd, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return m_fd >= 0; }

 private:
  I2::FileCalls& m_calls;
  int m_fd;
};

// Appends one line to the log open at fd (for reading and appending), under
// the file's lock, so that no other writer's bytes come between its look
// at the end and its write, nor between the write and its take-back. A
// file found ending inside a line gets that line marked cut first. A line
// the disk cuts short is taken back out, so the file still ends on a whole
// line; the line itself is lost, as a line is when its log cannot be
// opened. So every line of the file is some writer's whole line or a
// marked cut one.
// Without the lock (a file system without locks, or none left) another
// writer may append at any moment: the cut line then stays for the next
// writer to mark, since a take-back could take that writer's lines with
// it, and a short write ends the line, whose rest could land after
// another writer's. The log never takes out bytes it did not write.
void AppendWholeLine(I2::FileCalls& calls, int fd, const std::string& line) {
  FileLock lock(calls, fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  const off_t start = st.st_size;
  char last = '\n';
  const bool cut = start > 0 && ::pread(fd, &last, 1, start - 1) == 1 && last != '\n';
  const std::string text = cut ? kCutLineMark + line : std::string();
  const std::string& out = cut ? text : line;
  size_t written = 0;
  while (written < out.size()) {
    const ssize_t n = calls.Write(fd, out.data() + written, out.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      if (!lock.Held() && written < out.size()) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Under the lock the file holds nothing past `start` but what this
    // write put there, unless a writer that got no lock appended since:
    // then the cut part stays. Should the take-back fail, the next line
    // marks it.
    if (written > 0 && lock.Held() && ::fstat(fd, &st) == 0 &&
        st.st_size == start + static_cast<off_t>(written)) {
      (void)calls.Ftruncate(fd, start);
    }
    return;
  }
}

std::string FileFor(const std::string& directory, const std::string& log, long long jobId) {
  std::string name = log.empty() ? std::string("IdxLuceneApp") : log;
  if (jobId != 0) name += "_" + std::to_string(jobId);
  return directory + "/" + name + ".log";
}

}  // namespace

EvDebug::EvDebug(EvDebugFileInstance* instance) : m_instance(instance) {}

int EvDebug::CurrentLevel() { return LevelSlot().load(std::memory_order_relaxed); }

void EvDebug::SetDebugLevel(int level) {
  LevelSlot().store(std::min(8, std::max(-1, level)), std::memory_order_relaxed);
}

void EvDebug::SetLogDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().directory = dir;
}

std::string EvDebug::LogDirectory() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().directory;
}

uint32_t EvDebug::getLogId(const char* name) {
  const std::string key = name ? name : "";
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto found = state.ids.find(key);
  if (found != state.ids.end()) return found->second;
  uint32_t id = static_cast<uint32_t>(state.names.size());
  state.names.push_back(key);
  state.ids.emplace(key, id);
  return id;
}

std::string EvDebug::LogName(uint32_t logId) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return logId < state.names.size() ? state.names[logId] : std::string();
}

int EvDebug::initialize(EvDebugFileInstance* instance, uint32_t logId, long long jobId, bool,
                        const std::string&) {
  if (instance == nullptr) return -1;
  instance->logId = logId;
  instance->logName = LogName(logId);
  instance->jobId = jobId;
  const std::string directory = LogDirectory();
  instance->path = directory.empty() ? std::string() : FileFor(directory, instance->logName, jobId);
  instance->initialised = true;
  m_instance = instance;
  m_jobId = jobId;
  return 0;
}

void EvDebug::Debug(const char* prefix, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(0, prefix, format, args);
  va_end(args);
}

void EvDebug::DebugAt(int level, const char* prefix, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(level, prefix, format, args);
  va_end(args);
}

void EvDebug::DebugLvl(const char* function, int level, const char* format, ...) {
  if (CurrentLevel() < level) return;
  va_list args;
  va_start(args, format);
  Write(level, function, format, args);
  va_end(args);
}

void EvDebug::Write(int level, const char* prefix, const char* format, va_list args) {
  LogState& state = State();
  {
    // A line that neither a capture nor a log file would receive is not
    // formatted: lines of low level can come once per document.
    std::lock_guard<std::mutex> lock(state.mutex);
    const bool captured =
        std::any_of(state.captures.begin(), state.captures.end(),
                    [level](const EvDebugCapture* capture) { return level <= capture->HighestLevel(); });
    if (!captured && state.directory.empty()) return;
  }
  const EvDebugFileInstance* target = m_instance ? m_instance : tCurrentInstance;
  EvLogLine line;
  line.log = target ? target->logName : std::string();
  line.jobId = m_jobId != 0 ? m_jobId : (target ? target->jobId : 0);
  line.level = level;
  line.prefix = prefix ? prefix : "";
  line.text = FormatText(format, args);

  std::lock_guard<std::mutex> lock(state.mutex);
  for (EvDebugCapture* capture : state.captures) {
    if (level <= capture->HighestLevel()) capture->Add(line);
  }
  if (state.directory.empty()) return;
  const std::string path = (target && !target->path.empty())
                               ? target->path
                               : FileFor(state.directory, line.log, line.jobId);
  // A log file that cannot be opened, or has a link in its place, loses
  // the line: the log never writes through a link to another file.
  CUrFile file;
  if (file.Open(path, "a+").IsError()) return;
  std::string text = FormatHead(line.jobId);
  text.reserve(text.size() + line.prefix.size() + 2 + line.text.size() + 1);
  text.append(line.prefix);
  if (!line.prefix.empty()) text.append(": ");
  text.append(line.text).append("\n");
  AppendWholeLine(*state.calls, file.Descriptor(), text);
}

ThLvlEvDebugFileInstance::ThLvlEvDebugFileInstance(EvDebugFileInstance* instance)
    : m_previous(tCurrentInstance) {
  tCurrentInstance = instance;
}

ThLvlEvDebugFileInstance::~ThLvlEvDebugFileInstance() { tCurrentInstance = m_previous; }

EvDebugFileInstance* ThLvlEvDebugFileInstance::Current() { return tCurrentInstance; }

EvDebugFileCalls::EvDebugFileCalls(I2::FileCalls& calls) {
  std::lock_guard<std::mutex> lock(State().mutex);
  m_previous = State().calls;
  State().calls = &calls;
}

EvDebugFileCalls::~EvDebugFileCalls() {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().calls = m_previous;
}

EvDebugCapture::EvDebugCapture(int highestLevel) : EvDebugCapture(highestLevel, nullptr) {}

EvDebugCapture::EvDebugCapture(int highestLevel, Sink sink)
    : m_highestLevel(highestLevel), m_sink(std::move(sink)) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().captures.push_back(this);
}

EvDebugCapture::~EvDebugCapture() {
  std::lock_guard<std::mutex> lock(State().mutex);
  auto& captures = State().captures;
  captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

void EvDebugCapture::Add(const EvLogLine& line) {
  if (m_sink) {
    m_sink(line);
  } else {
    m_lines.push_back(line);
  }
}

std::vector<EvLogLine> EvDebugCapture::Lines() const {
  std::lock_guard<std::mutex> lock(State().mutex);
  return m_lines;
}

bool EvDebugCapture::Contains(const std::string& text) const { return Count(text) > 0; }

size_t EvDebugCapture::Count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(State().mutex);
  return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const EvLogLine& l) {
    return l.text.find(text) != std::string::npos;
  }));
}

void EvDebugCapture::Clear() {
  std::lock_guard<std::mutex> lock(State().mutex);
  m_lines.clear();
}
