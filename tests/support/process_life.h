// What the tests know of a process: the kernel's word, read from /proc,
// as the scripts they check know it (scripts/run_main_job.sh, `started_at`
// and `process_runs`). Never a pid alone, nor kill(pid, 0): once a process
// is reaped the system hands its pid to the next one it starts, and a
// process that has ended unreaped (a zombie, which a first process that
// never waits keeps for good) still answers kill(pid, 0).
//
// A process of ours is noted as "PID START": its pid, and when it started
// (field 22 of /proc/PID/stat, clock ticks after boot), read when it was
// started. It runs while that pid still names the process that started
// then and a thread of it has not ended: a zombie has ended, and so has a
// process whose pid now names another; one whose main thread has ended
// while its other threads still work (a JVM that shuts down) runs.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/wait_until.h"

namespace I2 {
namespace testing {

namespace process_life_internal {

// The fields of a stat line of /proc from the state on (field 3), or none
// when there is no such file. The command name before them may hold
// blanks and ')': it ends at the line's last ") ".
inline std::vector<std::string> StatFieldsAfterName(const std::filesystem::path& stat) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line)) return {};
  const size_t end = line.rfind(") ");
  if (end == std::string::npos) return {};
  std::istringstream words(line.substr(end + 2));
  std::vector<std::string> fields;
  for (std::string word; words >> word;) fields.push_back(word);
  return fields;
}

inline std::filesystem::path ProcOf(pid_t pid) {
  return std::filesystem::path("/proc") / std::to_string(pid);
}

// Indexes into StatFieldsAfterName: fields 3, 6 and 22 of the line.
constexpr size_t kState = 0;
constexpr size_t kSession = 3;
constexpr size_t kStartTime = 19;

}  // namespace process_life_internal

// When the process `pid` started, in clock ticks after boot; empty when no
// process has that pid.
inline std::string StartedAt(pid_t pid) {
  const auto fields =
      process_life_internal::StatFieldsAfterName(process_life_internal::ProcOf(pid) / "stat");
  return fields.size() > process_life_internal::kStartTime
             ? fields[process_life_internal::kStartTime]
             : std::string();
}

// The process `pid` noted as "PID START"; empty when no process has it.
inline std::string Noted(pid_t pid) {
  const std::string start = StartedAt(pid);
  return start.empty() ? std::string() : std::to_string(pid) + " " + start;
}

// Whether the process noted as "PID START" (as a script wrote it, a
// newline after it or not) still runs. Anything else noted names none.
inline bool NotedProcessRuns(const std::string& noted) {
  std::istringstream words(noted);
  std::string pidText;
  std::string start;
  if (!(words >> pidText >> start) || pidText.size() > 10 || pidText[0] == '0' ||
      pidText.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(pidText));
  if (StartedAt(pid) != start) return false;
  const std::filesystem::path tasks = process_life_internal::ProcOf(pid) / "task";
  std::error_code ec;
  for (std::filesystem::directory_iterator task(tasks, ec), end; !ec && task != end;
       task.increment(ec)) {
    const auto fields = process_life_internal::StatFieldsAfterName(task->path() / "stat");
    if (fields.empty()) continue;
    const std::string& state = fields[process_life_internal::kState];
    if (state == "Z" || state == "X" || state == "x") continue;
    // Its threads were read while the pid was still its own.
    return StartedAt(pid) == start;
  }
  return false;
}

// The command name of the process `pid` (what its stat line shows between
// the parentheses); empty when no process has that pid.
inline std::string NameOf(pid_t pid) {
  std::ifstream in(process_life_internal::ProcOf(pid) / "stat");
  std::string line;
  if (!std::getline(in, line)) return std::string();
  const size_t open = line.find(" (");
  const size_t close = line.rfind(") ");
  if (open == std::string::npos || close == std::string::npos || close < open) return std::string();
  return line.substr(open + 2, close - open - 2);
}

// The pids of every process /proc shows now.
inline std::vector<pid_t> EveryProcess() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (std::filesystem::directory_iterator entry("/proc", ec), end; !ec && entry != end;
       entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return pids;
}

// The processes of the session `session` that run, each as "PID START
// (NAME)". A session's id is its first process's pid, which the system
// hands to no other process while any process of the session is left, so
// what this finds is the session's own, whether its first process has
// ended or not.
inline std::vector<std::string> RunningInSession(pid_t session) {
  std::vector<std::string> running;
  for (const pid_t pid : EveryProcess()) {
    const auto fields =
        process_life_internal::StatFieldsAfterName(process_life_internal::ProcOf(pid) / "stat");
    if (fields.size() <= process_life_internal::kSession ||
        fields[process_life_internal::kSession] != std::to_string(session)) {
      continue;
    }
    const std::string noted = Noted(pid);
    if (NotedProcessRuns(noted)) running.push_back(noted + " (" + NameOf(pid) + ")");
  }
  return running;
}

// Sends `signal` to the process noted as "PID START", when it still runs,
// and waits for its end, at most `limit`; true once it has ended. A
// process reads as running for a moment after kill() has returned, even
// after SIGKILL (its threads have yet to take the signal and exit), and
// longer where it handles the signal: a check of what was just ended
// waits for that end, or it judges how soon the kernel got to it.
inline bool EndNotedProcess(const std::string& noted, int signal,
                            std::chrono::milliseconds limit) {
  if (NotedProcessRuns(noted)) kill(static_cast<pid_t>(std::stol(noted)), signal);
  return WaitUntil(limit, [&noted] { return !NotedProcessRuns(noted); });
}

}  // namespace testing
}  // namespace I2
