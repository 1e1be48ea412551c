/*
 * Answers configuration-object queries from ConfigObjectTable, which keeps identities in memory
 * under their GUID and counts queries by name, behind one mutex. An ApplicationId finds the
 * identity of its subclient id and makes client, backup set, instance and Plexa objects from it.
 * KWClient and Subclient hold only a key and search the table again when asked.
 */
#include "platform/services/config_objects.h"

using I2::Utils::ConfigObjectTable;
using I2::Utils::SubclientIdentity;

// Two failures are kept apart: no identity for the subclient gives the table's missing result, and
// an identity set up to fail gives its own clientIdResult. clientId is written only on success.
int KWClient::getClientId(uint64_t& clientId, void*) const {
  ConfigObjectTable& table = ConfigObjectTable::Instance();
  table.Count("getClientId");
  SubclientIdentity identity;
  if (!table.FindBySubclientId(m_subclientId, identity)) return table.MissingResult();
  if (identity.clientIdResult != 0) return identity.clientIdResult;
  clientId = identity.clientId;
  return 0;
}

int Subclient::lookup(void*) {
  ConfigObjectTable& table = ConfigObjectTable::Instance();
  table.Count("lookup", m_guid);
  SubclientIdentity identity;
  if (!table.Find(m_guid, identity)) return table.MissingResult();
  // getSubclientId checks this flag, so a lookup has to succeed before it.
  m_found = identity.lookupResult == 0;
  return identity.lookupResult;
}

int Subclient::getSubclientId(uint64_t& subclientId, void*) const {
  ConfigObjectTable& table = ConfigObjectTable::Instance();
  table.Count("getSubclientId");
  SubclientIdentity identity;
  // The table is searched again, so an identity replaced or removed since the lookup shows here.
  if (!m_found || !table.Find(m_guid, identity)) return table.MissingResult();
  if (identity.subclientIdResult != 0) return identity.subclientIdResult;
  subclientId = identity.subclientId;
  return 0;
}

// Not counted, unlike getClientId; an unknown subclient gives an empty string, as there is no
// result code to return.
std::string KWClient::getGUIDStr(void*) const {
  SubclientIdentity identity;
  if (!ConfigObjectTable::Instance().FindBySubclientId(m_subclientId, identity)) return "";
  return identity.clientGuid;
}

int ExchangeMonosweepBackupSet::getBackupsetType(int32_t& type, void*) const {
  ConfigObjectTable::Instance().Count("getBackupsetType");
  // Type 0 counts as none: the call answers 1 and leaves type alone.
  if (m_backupsetType == 0) return 1;
  type = m_backupsetType;
  return 0;
}

// The shared first step of the ApplicationId getters. The query is counted before the kind is
// checked, so one refused for a kind other than 2 still shows in the counts.
bool ApplicationId::Find(const char* query, SubclientIdentity& identity) {
  ConfigObjectTable& table = ConfigObjectTable::Instance();
  table.Count(query);
  return m_kind == 2 && table.FindBySubclientId(m_subclientId, identity);
}

// The object belongs to this ApplicationId and the caller only borrows it: another getClient that
// succeeds replaces it and ends the earlier pointer. The other object getters work the same way.
// An identity with client id 0 gives null, like a missing one.
KWClient* ApplicationId::getClient(void*) {
  SubclientIdentity identity;
  if (!Find("getClient", identity) || identity.clientId == 0) return nullptr;
  m_client = std::make_unique<KWClient>(m_subclientId);
  return m_client.get();
}

BackupSet* ApplicationId::getBackupSet(void*) {
  SubclientIdentity identity;
  if (!Find("getBackupSet", identity)) return nullptr;
  // A non-zero type makes the derived object, from which getBackupsetType can report it; 0 makes a
  // plain BackupSet.
  if (identity.exchangeBackupSetType != 0) {
    m_backupSet = std::make_unique<ExchangeMonosweepBackupSet>(
        identity.backupSetId, identity.backupSetGuid, identity.useSharedCollection,
        identity.exchangeBackupSetType);
  } else {
    m_backupSet = std::make_unique<BackupSet>(identity.backupSetId, identity.backupSetGuid,
                                              identity.useSharedCollection);
  }
  return m_backupSet.get();
}

::Instance* ApplicationId::getInstance(void*) {
  SubclientIdentity identity;
  if (!Find("getInstance", identity)) return nullptr;
  m_instance = std::make_unique<::Instance>(identity.instanceId, identity.instanceGuid);
  return m_instance.get();
}

Plexa* ApplicationId::getPlexa(void*) {
  SubclientIdentity identity;
  if (!Find("getPlexa", identity)) return nullptr;
  m_plexa = std::make_unique<Plexa>(identity.plexaNumber);
  return m_plexa.get();
}

uint64_t ApplicationId::getAppType(void*) {
  SubclientIdentity identity;
  // A failed search gives 0, the same answer as an identity whose appType is 0.
  return Find("getAppType", identity) ? identity.appType : 0;
}

namespace I2 {
namespace Utils {

ConfigObjectTable& ConfigObjectTable::Instance() {
  static ConfigObjectTable* table = new ConfigObjectTable();  // never destroyed
  return *table;
}

void ConfigObjectTable::AddSubclient(const std::string& guid, const SubclientIdentity& identity) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_byGuid[guid] = identity;
}

void ConfigObjectTable::SetMissingResult(int code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_missingResult = code;
}

void ConfigObjectTable::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_byGuid.clear();
  m_counts.clear();
  m_lookups.clear();
  // Back to the default, so a code set earlier does not outlive the entries.
  m_missingResult = 1;
}

unsigned ConfigObjectTable::QueryCount(const std::string& query) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_counts.find(query);
  return it == m_counts.end() ? 0 : it->second;
}

unsigned ConfigObjectTable::LookupCount(const std::string& guid) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_lookups.find(guid);
  return it == m_lookups.end() ? 0 : it->second;
}

bool ConfigObjectTable::Find(const std::string& guid, SubclientIdentity& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_byGuid.find(guid);
  if (it == m_byGuid.end()) return false;
  out = it->second;
  return true;
}

// Identities are keyed by GUID, so this walks them until the id matches. If two GUIDs carry the
// same id, the first in the map's order is taken.
bool ConfigObjectTable::FindBySubclientId(uint64_t subclientId, SubclientIdentity& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_byGuid) {
    if (entry.second.subclientId == subclientId) {
      out = entry.second;
      return true;
    }
  }
  return false;
}

// Sums m_counts alone, because m_lookups counts the same lookups again by GUID. Two lookups of one
// GUID and one getClient give 3, and LookupCount gives 2 for that GUID.
unsigned ConfigObjectTable::TotalQueryCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  unsigned total = 0;
  for (const auto& count : m_counts) total += count.second;
  return total;
}

int ConfigObjectTable::MissingResult() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_missingResult;
}

void ConfigObjectTable::Count(const std::string& query, const std::string& guid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_counts[query];
  if (!guid.empty()) ++m_lookups[guid];
}

}  // namespace Utils
}  // namespace I2
