// Application-manager calls: a request message of a known type sent to the
// application manager, its answer read into a response message.
//
//   Agt::GetExchangeCloudAppUserRequest request;
//   Agt::GetExchangeCloudAppUserResponse response;
//   CUrError err = I2::Utils::ExecuteAppMgrSP(0x160E04BF, request, response);
//
// The stored procedures of the application manager are called in text form
// as well, the request and the answer as XML (App_ExecuteSP below).
//
// Every call goes to the application-manager service in use. This platform
// has no transport to an application manager of its own, so by default
// every call fails with 1001; the host or a test installs a service with
// I2::AppManager::ScopedService (RecordingAppManager in
// recording_app_manager.h answers from a table and records every request).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/seam.h"
#include "platform/base/ur_error.h"
#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

// `messageType` names the request's kind to the application manager. The
// response is filled only on success.
CUrError ExecuteAppMgrSP(uint32_t messageType, LxMessageBase& request, LxMessageBase& response);

}  // namespace Utils

namespace AppManager {

// The seam behind ExecuteAppMgrSP.
class Service {
 public:
  virtual ~Service() = default;
  virtual CUrError Execute(uint32_t messageType, const LxMessageBase& request,
                           LxMessageBase& response) = 0;
  // The text form: `input` is the request's XML, `output` receives the
  // answer's XML. 0 on success. Without a transport: -1, output untouched.
  virtual int ExecuteText(uint32_t messageType, const std::string& input, std::string& output);
};

Service& CurrentService();

// While it exists, `service` answers every application-manager call.
class ScopedService {
 public:
  explicit ScopedService(Service& service);
  ~ScopedService();
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  Seam<Service>::Scoped m_scope;
};

}  // namespace AppManager
}  // namespace I2

// The stored-procedure call of the application manager in text form.
class App_ExecuteSP {
 public:
  // Sends `input` (the request's XML) as a request of `messageType` and
  // fills `output` with the answer's XML. 0 on success, non-zero on
  // failure. `reserved` is an option of the calling convention, unused.
  static int executeStoredProcedure(uint32_t messageType, const std::string& input,
                                    std::string& output, void* reserved);
};

#pragma GCC visibility pop
