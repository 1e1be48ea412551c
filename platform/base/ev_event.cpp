/*
 * Gathers text arguments in an event and, on raising, passes them with the id to the service the
 * seam currently yields.
 */
#include "platform/base/ev_event.h"

namespace I2 {
namespace Events {

namespace {

// No event log can be reached without an installed service.
class DroppingService : public Service {
 public:
  void Raise(const Report&) override {}
};

Service& DefaultService() {
  // Built on the first call, so the seam can be set up with just the function's address.
  static DroppingService service;
  return service;
}

Seam<Service> g_seam(&DefaultService);

}  // namespace

Service& CurrentService() { return g_seam.Current(); }

ScopedService::ScopedService(Service& service) : m_scope(g_seam, service) {}

ScopedService::~ScopedService() = default;

}  // namespace Events
}  // namespace I2

void EvEvent::AddString(const std::string& argument) { m_arguments.push_back(argument); }

void EvEvent::MajorEvent(uint32_t id, int, int) {
  I2::Events::Report report;
  report.id = id;
  // Copied, not moved, so raising again sends the same arguments.
  report.arguments = m_arguments;
  I2::Events::CurrentService().Raise(report);
}
