// The error lines (level -1) the library logged for each job, as a failed
// job's end shows them: each text once with how often it came, the first
// kShownTexts texts in the order first logged, and a count of the lines of
// every later text. That is all it keeps, so a run of any length, whose
// items may each log a line, holds about as much as a short one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/ev_debug.h"

namespace I2 {

class JobErrorLines {
 public:
  static constexpr size_t kShownTexts = 30;

  struct Shown {
    std::vector<std::pair<std::string, size_t>> texts;  // text, times logged
    size_t otherLines = 0;  // lines of texts past the first kShownTexts
  };

  // Lines of no job (a negative id) are not kept.
  void Add(const EvLogLine& line) {
    if (line.jobId < 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Shown& job = m_jobs[static_cast<uint64_t>(line.jobId)];
    for (auto& text : job.texts) {
      if (text.first == line.text) {
        ++text.second;
        return;
      }
    }
    if (job.texts.size() < kShownTexts) {
      job.texts.emplace_back(line.text, 1);
    } else {
      ++job.otherLines;
    }
  }

  Shown Of(uint64_t jobId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_jobs.find(jobId);
    return found != m_jobs.end() ? found->second : Shown();
  }

 private:
  mutable std::mutex m_mutex;
  std::map<uint64_t, Shown> m_jobs;
};

}  // namespace I2
