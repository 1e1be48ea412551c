// The management-server call helper. Its answers come from tables the host
// program (or a test) sets; every call is counted, and the newest requests
// it is handed are kept in order (RecentRecords).
//
// Unknown backup sets answer "no" to both questions. A report or request
// the tables say nothing of (a statistics update or a request of a class
// with no reply set, a virtual-client query for an unknown client) fails
// as it would with the management server unreachable (kUnreachable): a
// report sent nowhere must not pass for one that arrived. An error set for
// an operation name
// ("IsCloudLaptop", "IsAppGuidFilterNeeded", "UpdateCloudLaptopStats",
// "SubmitRequest", "GetVirtualClientId") answers every call of it until
// cleared.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/recent_records.h"
#include "platform/base/ur_error.h"
#include "platform/message/lx_message_base.h"
#include "platform/messages/common.h"
#include "platform/messages/indexing.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

class ZentraCallHelper {
 public:
  // The error number of a call the management server does not answer.
  static constexpr int kUnreachable = 1001;

  // The one helper of the process; the flag is an option of the calling
  // convention with no effect.
  static ZentraCallHelper* Instance(bool flag = false);
  virtual ~ZentraCallHelper() = default;

  // Whether the backup set belongs to a cloud laptop.
  virtual CUrError IsCloudLaptop(const std::string& backupSetGuid, bool& isLaptop);
  // Whether archive-file queries of the backup set filter by application
  // GUID. `kind` is the question's variant (the system asks with 1).
  virtual CUrError IsAppGuidFilterNeeded(const std::string& backupSetGuid, bool& yes, int kind);
  // Reports a cloud laptop's statistics; the acknowledgement is the
  // Common::Ack set with SetReply for "Indexing::UpdateCloudLaptopStatsReq"
  // (kUnreachable without one).
  virtual CUrError UpdateCloudLaptopStats(Indexing::UpdateCloudLaptopStatsReq& req,
                                          Common::Ack& ack);
  // Sends a request message to the management server and fills the reply
  // with the one set for the request's class (kUnreachable without one).
  virtual CUrError SubmitRequest(LxMessageBase& req, LxMessageBase& reply);
  // The virtual client behind a client id (kUnreachable for an unknown one).
  virtual CUrError GetVirtualClientId(int32_t clientId, int32_t& virtualClientId);

  // ---- tables (host and tests) ----
  void SetCloudLaptop(const std::string& backupSetGuid, bool isLaptop);
  void SetAppGuidFilterNeeded(const std::string& backupSetGuid, bool yes);
  void SetVirtualClientId(int32_t clientId, int32_t virtualClientId);
  // The reply of SubmitRequest for requests of that class.
  void SetReply(const std::string& requestClass, const LxMessageBase& reply);
  // An error for every call of the operation; a success error clears it.
  void SetError(const std::string& operation, const CUrError& error);
  unsigned CallCount(const std::string& operation) const;
  std::vector<Indexing::UpdateCloudLaptopStatsReq> StatsUpdates() const;
  std::vector<std::shared_ptr<const LxMessageBase>> SubmittedRequests() const;
  // Forgets every table, count and record.
  void Reset();

 protected:
  ZentraCallHelper() = default;

 private:
  // Counts the call; the error set for the operation, if any.
  CUrError Enter(const char* operation);
  // The error of a request the management server does not answer.
  static CUrError Unreachable(const char* requestClass);

  mutable std::mutex m_mutex;
  std::map<std::string, bool> m_cloudLaptops;
  std::map<std::string, bool> m_appGuidFilters;
  std::map<int32_t, int32_t> m_virtualClients;
  std::map<std::string, std::shared_ptr<const LxMessageBase>> m_replies;
  std::map<std::string, CUrError> m_errors;
  std::map<std::string, unsigned> m_counts;
  RecentRecords<Indexing::UpdateCloudLaptopStatsReq> m_statsUpdates;
  RecentRecords<std::shared_ptr<const LxMessageBase>> m_submitted;
};

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
