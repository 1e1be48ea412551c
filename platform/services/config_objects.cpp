#include "platform/services/config_objects.h"

using I2::Utils::ConfigObjectTable;
using I2::Utils::SubclientIdentity;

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
  m_found = identity.lookupResult == 0;
  return identity.lookupResult;
}

int Subclient::getSubclientId(uint64_t& subclientId, void*) const {
  ConfigObjectTable& table = ConfigObjectTable::Instance();
  table.Count("getSubclientId");
  SubclientIdentity identity;
  if (!m_found || !table.Find(m_guid, identity)) return table.MissingResult();
  if (identity.subclientIdResult != 0) return identity.subclientIdResult;
  subclientId = identity.subclientId;
  return 0;
}

KWClient* ApplicationId::getClient(void*) {
  ConfigObjectTable& table = ConfigObjectTable::Instance();
  table.Count("getClient");
  SubclientIdentity identity;
  if (m_kind != 2 || !table.FindBySubclientId(m_subclientId, identity) || identity.clientId == 0) {
    return nullptr;
  }
  m_client = std::make_unique<KWClient>(m_subclientId);
  return m_client.get();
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
