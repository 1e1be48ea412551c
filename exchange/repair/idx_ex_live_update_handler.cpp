#include "exchange/repair/idx_ex_live_update_handler.h"

#include <mutex>

namespace I2 {

IdxExLiveUpdateHandler* IdxExLiveUpdateHandler::m_Instance = nullptr;

IdxExLiveUpdateHandler* IdxExLiveUpdateHandler::getInstance() {
  static std::once_flag made;
  std::call_once(made, [] { m_Instance = new IdxExLiveUpdateHandler(); });
  return m_Instance;
}

IdxExLiveUpdateTlogClient* IdxExLiveUpdateHandler::getLiveUpdateTLogClient(
    const std::string& backupSetGuid, bool reinitialize) {
  Utils::ScopedRWLock lock(m_lock, true);
  auto found = m_clients.find(backupSetGuid);
  if (found != m_clients.end()) {
    if (reinitialize) found->second->ReInitialize();
    return found->second.get();
  }
  auto client = std::make_unique<IdxExLiveUpdateTlogClient>(backupSetGuid);
  client->Initialize();
  return m_clients.emplace(backupSetGuid, std::move(client)).first->second.get();
}

}  // namespace I2
