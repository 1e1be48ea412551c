// An application manager for tests and the host: answers the Exchange
// mailbox-owner request (Agt::GetExchangeCloudAppUserRequest) from a table
// of mailbox GUIDs, records the requests, and fails on request. In text
// form it answers the Exchange retention configuration
// (Api::GetExchangeIdxRetentionInfoReq, 0x762B18B6) by query kind from a
// script. While it exists it answers every application-manager call of the
// process. The host installs one for a whole run, so only the newest
// requests and retention queries are kept (RecentRecords).
//
//   I2::AppManager::RecordingAppManager appMgr;
//   appMgr.SetUser("MBX-1", "Ann", "ann", "ann@x.com");
//   appMgr.FailNext(FXERR(1001, "down"));
//   appMgr.ReplyKind(4, urlReply);
//   ... code under test ...
//   appMgr.Requests();
//   appMgr.RetentionQueries(4).size() == 1
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/messages/api.h"
#include "platform/services/app_mgr_sp.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace AppManager {

class RecordingAppManager : public Service {
 public:
  // The message type of the mailbox-owner request.
  static constexpr uint32_t kCloudAppUserRequest = 0x160E04BF;
  // The message type of the Exchange retention configuration query.
  static constexpr uint32_t kRetentionInfoRequest = 0x762B18B6;

  // Computes the answer to one retention query; a result other than 0 is
  // the stored procedure's failure. May block: it runs outside the lock.
  typedef std::function<int(const Api::GetExchangeIdxRetentionInfoReq& request,
                            Api::GetExchangeIdxRetentionInfoResp& reply)>
      KindHandler;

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

  // The newest requests, in order.
  std::vector<Request> Requests() const;

  // Retention queries of `kind` (field 0x8d1669) answer `reply`, or what
  // `handler` computes, or the raw `output` text, the newest script of the
  // kind winning. A kind without a script answers an empty reply.
  void ReplyKind(int kind, const Api::GetExchangeIdxRetentionInfoResp& reply);
  void HandleKind(int kind, KindHandler handler);
  void OutputKind(int kind, const std::string& output);
  // The newest retention queries received (deep copies), in order; of one
  // kind.
  std::vector<std::shared_ptr<const Api::GetExchangeIdxRetentionInfoReq>> RetentionQueries() const;
  std::vector<std::shared_ptr<const Api::GetExchangeIdxRetentionInfoReq>> RetentionQueries(
      int kind) const;

  // Other message types, and mailboxes not in the table, fail with 1001.
  CUrError Execute(uint32_t messageType, const LxMessageBase& request,
                   LxMessageBase& response) override;
  // Other message types, and requests that are not readable, fail (1).
  int ExecuteText(uint32_t messageType, const std::string& input, std::string& output) override;

 private:
  struct User {
    std::string displayName;
    std::string domainAlias;
    std::string smtpAddress;
  };

  mutable std::mutex m_mutex;
  std::map<std::string, User> m_users;
  std::deque<CUrError> m_failures;
  RecentRecords<Request> m_requests;
  std::map<int, KindHandler> m_kinds;
  std::map<int, std::string> m_rawOutputs;
  RecentRecords<std::shared_ptr<const Api::GetExchangeIdxRetentionInfoReq>> m_retentionQueries;
  ScopedService m_installer;
};

}  // namespace AppManager
}  // namespace I2

#pragma GCC visibility pop
