// An application manager for tests and the host: answers the Exchange
// mailbox-owner request (Agt::GetExchangeCloudAppUserRequest) from a table
// of mailbox GUIDs, records every request, and fails on request. While it
// exists it answers every application-manager call of the process.
//
//   I2::AppManager::RecordingAppManager appMgr;
//   appMgr.SetUser("MBX-1", "Ann", "ann", "ann@x.com");
//   appMgr.FailNext(FXERR(1001, "down"));
//   ... code under test ...
//   appMgr.Requests();
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/app_mgr_sp.h"

namespace I2 {
namespace AppManager {

class RecordingAppManager : public Service {
 public:
  // The message type of the mailbox-owner request.
  static constexpr uint32_t kCloudAppUserRequest = 0x160E04BF;

  struct Request {
    uint32_t messageType = 0;
    int64_t subclientId = 0;  // the request's application object
    std::string mailboxGuid;  // the request's mailbox object
  };

  RecordingAppManager();
  ~RecordingAppManager() override;

  // The owner answered for a mailbox GUID.
  void SetUser(const std::string& mailboxGuid, const std::string& displayName,
               const std::string& domainAlias, const std::string& smtpAddress);
  // The next call answers `error` (queued, in order).
  void FailNext(const CUrError& error);

  std::vector<Request> Requests() const;

  // Other message types, and mailboxes not in the table, fail with 1001.
  CUrError Execute(uint32_t messageType, const LxMessageBase& request,
                   LxMessageBase& response) override;

 private:
  struct User {
    std::string displayName;
    std::string domainAlias;
    std::string smtpAddress;
  };

  mutable std::mutex m_mutex;
  std::map<std::string, User> m_users;
  std::deque<CUrError> m_failures;
  std::vector<Request> m_requests;
  ScopedService m_installer;
};

}  // namespace AppManager
}  // namespace I2
