/*
 * Answers management-server calls from tables held in memory, which the Set methods fill and Reset
 * empties. A request method takes the one mutex, has Enter count the call and look for an
 * installed error, and only then consults its table. Message requests are also recorded, to be
 * read back through StatsUpdates and SubmittedRequests. Answers must be installed before the call
 * that needs them: a missing flag reads as false, while a missing reply or virtual client is an
 * unreachable server.
 */
#include "platform/services/zentra_call_helper.h"

namespace I2 {
namespace Utils {

ZentraCallHelper* ZentraCallHelper::Instance(bool) {
  // Never deleted, so code that runs during static destruction at exit can still use it.
  static ZentraCallHelper* helper = new ZentraCallHelper();  // never destroyed
  return helper;
}

CUrError ZentraCallHelper::Unreachable(const char* requestClass) {
  return FXERR(kUnreachable, "Management server not available for request [%s]", requestClass);
}

// The caller must hold m_mutex; locking it here again would deadlock. The count goes up before the
// error lookup, so a call that fails by an installed error is counted too.
CUrError ZentraCallHelper::Enter(const char* operation) {
  ++m_counts[operation];
  auto it = m_errors.find(operation);
  return it == m_errors.end() ? CUrError::Success() : it->second;
}

CUrError ZentraCallHelper::IsCloudLaptop(const std::string& backupSetGuid, bool& isLaptop) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CUrError err = Enter("IsCloudLaptop");
  if (err.IsError()) return err;
  // find, unlike operator[], adds no entry for an unknown backup set.
  auto it = m_cloudLaptops.find(backupSetGuid);
  isLaptop = it != m_cloudLaptops.end() && it->second;
  return err;
}

CUrError ZentraCallHelper::IsAppGuidFilterNeeded(const std::string& backupSetGuid, bool& yes, int) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CUrError err = Enter("IsAppGuidFilterNeeded");
  if (err.IsError()) return err;
  auto it = m_appGuidFilters.find(backupSetGuid);
  yes = it != m_appGuidFilters.end() && it->second;
  return err;
}

CUrError ZentraCallHelper::UpdateCloudLaptopStats(Indexing::UpdateCloudLaptopStatsReq& req,
                                                  Common::Ack& ack) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Recorded ahead of Enter, so an update that then fails is still kept.
  m_statsUpdates.Add(req);
  CUrError err = Enter("UpdateCloudLaptopStats");
  if (err.IsError()) return err;
  auto it = m_replies.find(req.GetClassName());
  // The tag comparison is what makes the static_cast below valid, as the cast itself checks
  // nothing.
  if (it == m_replies.end() || it->second->getTagID() != ack.getTagID()) {
    return Unreachable(req.GetClassName());
  }
  ack = *static_cast<const Common::Ack*>(it->second.get());
  return err;
}

CUrError ZentraCallHelper::SubmitRequest(LxMessageBase& req, LxMessageBase& reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_submitted.Add(std::shared_ptr<const LxMessageBase>(req.Clone()));
  CUrError err = Enter("SubmitRequest");
  if (err.IsError()) return err;
  auto it = m_replies.find(req.GetClassName());
  if (it == m_replies.end()) return Unreachable(req.GetClassName());
  // Unlike UpdateCloudLaptopStats, a reply of the wrong class gets its own error here, 22 rather
  // than kUnreachable.
  if (it->second->getTagID() != reply.getTagID()) {
    return FXERR(22, "Management server reply [%s] where [%s] was expected",
                 it->second->GetClassName(), reply.GetClassName());
  }
  reply = *it->second;
  return err;
}

CUrError ZentraCallHelper::GetVirtualClientId(int32_t clientId, int32_t& virtualClientId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CUrError err = Enter("GetVirtualClientId");
  if (err.IsError()) return err;
  auto it = m_virtualClients.find(clientId);
  // No default id exists, so virtualClientId stays untouched on failure.
  if (it == m_virtualClients.end()) {
    return FXERR(kUnreachable, "Management server not available for the virtual client of [%d]",
                 clientId);
  }
  virtualClientId = it->second;
  return err;
}

void ZentraCallHelper::SetCloudLaptop(const std::string& backupSetGuid, bool isLaptop) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cloudLaptops[backupSetGuid] = isLaptop;
}

void ZentraCallHelper::SetAppGuidFilterNeeded(const std::string& backupSetGuid, bool yes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_appGuidFilters[backupSetGuid] = yes;
}

void ZentraCallHelper::SetVirtualClientId(int32_t clientId, int32_t virtualClientId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_virtualClients[clientId] = virtualClientId;
}

void ZentraCallHelper::SetReply(const std::string& requestClass, const LxMessageBase& reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Keyed by the class name of the request, not of the reply. Lookups don't consume it, so it
  // answers repeated requests until replaced or Reset.
  m_replies[requestClass] = std::shared_ptr<const LxMessageBase>(reply.Clone());
}

void ZentraCallHelper::SetError(const std::string& operation, const CUrError& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A success value removes the installed error. The operation must be spelled as the method
  // passes it to Enter, such as "SubmitRequest".
  if (error.IsError()) {
    m_errors[operation] = error;
  } else {
    m_errors.erase(operation);
  }
}

unsigned ZentraCallHelper::CallCount(const std::string& operation) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_counts.find(operation);
  return it == m_counts.end() ? 0 : it->second;
}

std::vector<Indexing::UpdateCloudLaptopStatsReq> ZentraCallHelper::StatsUpdates() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statsUpdates.Snapshot();
}

std::vector<std::shared_ptr<const LxMessageBase>> ZentraCallHelper::SubmittedRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_submitted.Snapshot();
}

void ZentraCallHelper::Reset() {
  // One lock spans all the clearing, so no concurrent call meets half-emptied tables.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cloudLaptops.clear();
  m_appGuidFilters.clear();
  m_virtualClients.clear();
  m_replies.clear();
  m_errors.clear();
  m_counts.clear();
  m_statsUpdates.Clear();
  m_submitted.Clear();
}

}  // namespace Utils
}  // namespace I2
