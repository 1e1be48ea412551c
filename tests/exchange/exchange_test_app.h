// An Exchange application object whose per-item state a test can set: the
// identity, the current mailbox GUID and the field-name table, as playback
// sets them before it writes an item.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "exchange/idx_exchange_app.h"
#include "exchange/idx_exchange_field_mapping.h"

namespace I2 {

// The job-type and identity caches live as long as the process; a test
// that takes fresh job ids and backup-set keys can run again in it.
inline uint64_t FreshJobId() {
  static std::atomic<uint64_t> next(900000);
  return ++next;
}
inline std::string FreshKey(const std::string& prefix) {
  return prefix + "-" + std::to_string(FreshJobId());
}

class ExchangeTestApp : public IdxExchangeApp {
 public:
  ExchangeTestApp() : IdxExchangeApp(137) {}

  AppInfo& identity() { return m_appInfo; }
  void setBackupSetType(uint64_t type) { m_appInfo.backupSetType = type; }
  void setClientId(uint64_t id) { m_appInfo.client.id = id; }
  void setSharedCollection(int32_t flag) { m_appInfo.useSharedCollection = flag; }
  void setMailboxGUID(const std::string& guid) { m_mailboxGUID = guid; }
  void setStreamId(const std::string& id) { m_streamId = id; }
  void useFieldTable(SolrType type) { m_fieldMapping = IdxExchangeFieldMapping::Instance(type); }
  SolrEngineInfo& routing() { return m_solrEngineInfo; }
  IdxExLiveUpdatePlayBackHandler& liveUpdateBatch() { return m_liveUpdateBatch; }
};

}  // namespace I2
