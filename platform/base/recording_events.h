// An event service for tests and the host: keeps every raised report, in
// order. While it exists it receives every report of the process.
//
//   I2::Events::RecordingEvents events;
//   ... code under test ...
//   events.Reports();
#pragma once

#include <mutex>
#include <vector>

#include "platform/base/ev_event.h"

namespace I2 {
namespace Events {

class RecordingEvents : public Service {
 public:
  RecordingEvents() : m_installer(*this) {}

  std::vector<Report> Reports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
  }

  void Raise(const Report& report) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.push_back(report);
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Report> m_reports;
  ScopedService m_installer;
};

}  // namespace Events
}  // namespace I2
