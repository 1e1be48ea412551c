// Event reports: messages raised to the management server's event log.
//
// An EvEvent is one report being put together; raising it hands it to the
// event service in use. This platform has no transport to an event log of
// its own, so by default a raised report is dropped; the host or a test
// installs a service with I2::Events::ScopedService (RecordingEvents in
// recording_events.h keeps every report).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/seam.h"

#pragma GCC visibility push(default)

class EvEvent {
 public:
  // An empty report: no id, no arguments. Cannot fail.
  EvEvent() = default;
  EvEvent(const EvEvent&) = delete;
  EvEvent& operator=(const EvEvent&) = delete;

  // Appends a text argument; arguments reach the event log in this order.
  void AddString(const std::string& argument);
  // Raises the report as a major event with the given id. The two numbers
  // are options of the calling convention with no effect here. The report
  // can be raised again.
  void MajorEvent(uint32_t id, int reserved1, int reserved2);

 private:
  std::vector<std::string> m_arguments;
};

namespace I2 {
namespace Events {

// One raised report, as the event service receives it.
struct Report {
  uint32_t id = 0;
  std::vector<std::string> arguments;  // in the order they were added
};

// The seam behind EvEvent.
class Service {
 public:
  virtual ~Service() = default;
  virtual void Raise(const Report& report) = 0;
};

Service& CurrentService();

// While it exists, `service` receives every report of the process.
class ScopedService {
 public:
  explicit ScopedService(Service& service);
  ~ScopedService();
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Seam<Service>::Scoped m_scope;
};

}  // namespace Events
}  // namespace I2

#pragma GCC visibility pop
