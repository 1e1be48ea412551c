#include "exchange/repair/idx_ex_live_update_handler.h"

#include <iterator>
#include <mutex>

#include "platform/base/config_loader.h"
#include "platform/base/ur_clock.h"

namespace I2 {

namespace {

const char kIdleSecondsKey[] = "INDEXSERVER_LIVE_UPDATE_IDLE_SECS";
constexpr long long kDefaultIdleSeconds = 600;
constexpr long long kMaxIdleSeconds = 7 * 86400;

long long ReadIdleSeconds() {
  long long seconds = kDefaultIdleSeconds;  // kept for an absent or unreadable setting
  Utils::ConfigLoader().TryGetProperty(kIdleSecondsKey, seconds);
  if (seconds < 1) return 1;
  return seconds > kMaxIdleSeconds ? kMaxIdleSeconds : seconds;
}

}  // namespace

IdxExLiveUpdateHandler* IdxExLiveUpdateHandler::m_Instance = nullptr;

IdxExLiveUpdateHandler* IdxExLiveUpdateHandler::getInstance() {
  static std::once_flag made;
  std::call_once(made, [] { m_Instance = new IdxExLiveUpdateHandler(); });
  return m_Instance;
}

std::shared_ptr<IdxExLiveUpdateTlogClient> IdxExLiveUpdateHandler::getLiveUpdateTLogClient(
    const std::string& backupSetGuid, bool reinitialize, CUrError* setUp) {
  Utils::ScopedRWLock lock(m_lock, true);
  const int64_t now = Utils::CurrentClock().NowSeconds();
  CUrError result = CUrError::Success();
  auto found = m_clients.find(backupSetGuid);
  if (found != m_clients.end()) {
    if (reinitialize) result = found->second.client->ReInitialize();
  } else {
    auto made = std::make_shared<IdxExLiveUpdateTlogClient>(backupSetGuid);
    result = made->Initialize();
    found = m_clients.emplace(backupSetGuid, Entry{std::move(made), now}).first;
  }
  if (setUp != nullptr) *setUp = result;
  found->second.lastAsked = now;
  // Held here, the client asked for stays whatever the look finds.
  std::shared_ptr<IdxExLiveUpdateTlogClient> client = found->second.client;
  LetGoOfIdleLocked(now, false);
  return client;
}

void IdxExLiveUpdateHandler::letGoOfIdle() {
  Utils::ScopedRWLock lock(m_lock, true);
  LetGoOfIdleLocked(Utils::CurrentClock().NowSeconds(), true);
}

void IdxExLiveUpdateHandler::LetGoOfIdleLocked(int64_t now, bool force) {
  const long long idle = ReadIdleSeconds();
  // A clock set back starts the wait afresh.
  if (now < m_lastLook) m_lastLook = now;
  if (!force && now - m_lastLook < idle) return;
  m_lastLook = now;
  const int64_t usedSince = now - idle;
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    Entry& entry = it->second;
    const size_t open = entry.client->closeStreamsIdleBefore(usedSince);
    // Under the handler's lock nobody can take a client anew, so one that
    // only the map holds stays unheld until it is gone.
    const bool forget = open == 0 && entry.lastAsked < usedSince && entry.client.use_count() == 1;
    it = forget ? m_clients.erase(it) : std::next(it);
  }
}

}  // namespace I2
