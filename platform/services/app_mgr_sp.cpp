/*
 * Routes message and text calls to the application-manager service that g_seam gives at the time
 * of the call. With no ScopedService in place that is UnreachableService, so message calls fail
 * with 1001 and text calls with -1.
 */
#include "platform/services/app_mgr_sp.h"

namespace I2 {
namespace AppManager {

namespace {

// No application manager can be reached without an installed service.
class UnreachableService : public Service {
 public:
  CUrError Execute(uint32_t messageType, const LxMessageBase&, LxMessageBase&) override {
    return FXERR(1001, "Application manager not available for request type [0x%X]",
                 static_cast<unsigned>(messageType));
  }
};

// g_seam is given this function and not an object; the service is built on the first call.
Service& DefaultService() {
  static UnreachableService service;
  return service;
}

Seam<Service> g_seam(&DefaultService);

}  // namespace

Service& CurrentService() { return g_seam.Current(); }

// Has a body so that a service answering only messages, like UnreachableService, need not override
// it.
int Service::ExecuteText(uint32_t, const std::string&, std::string&) { return -1; }

ScopedService::ScopedService(Service& service) : m_scope(g_seam, service) {}

ScopedService::~ScopedService() = default;

}  // namespace AppManager

namespace Utils {

CUrError ExecuteAppMgrSP(uint32_t messageType, LxMessageBase& request, LxMessageBase& response) {
  return AppManager::CurrentService().Execute(messageType, request, response);
}

}  // namespace Utils
}  // namespace I2

int App_ExecuteSP::executeStoredProcedure(uint32_t messageType, const std::string& input,
                                          std::string& output, void* /*reserved*/) {
  return I2::AppManager::CurrentService().ExecuteText(messageType, input, output);
}
