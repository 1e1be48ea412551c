// A task manager for tests and the host: records every task request, in
// order, and answers from a script. While it exists it answers every task
// request of the process.
//
//   I2::TaskManager::RecordingTaskManager tasks;
//   tasks.AnswerNext({0, {4711}, 0, ""});
//   ... code under test ...
//   tasks.Requests();
//
// Answers scripted with AnswerNext are used in order; once they are used
// up, the default answer (accepted with job id 1 unless SetDefault says
// otherwise) answers.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/services/ev_task.h"

namespace I2 {
namespace TaskManager {

class RecordingTaskManager : public Service {
 public:
  RecordingTaskManager() : m_installer(*this) { m_default.jobIds = {1}; }

  void AnswerNext(const Answer& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script.push_back(answer);
  }
  void SetDefault(const Answer& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = answer;
  }
  std::vector<Request> Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

  Answer Submit(const Request& request) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
    if (m_script.empty()) return m_default;
    Answer answer = m_script.front();
    m_script.pop_front();
    return answer;
  }

 private:
  mutable std::mutex m_mutex;
  std::deque<Answer> m_script;
  Answer m_default;
  std::vector<Request> m_requests;
  ScopedService m_installer;
};

}  // namespace TaskManager
}  // namespace I2
