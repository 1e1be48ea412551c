// The process-wide live-update handler: the transaction-log client of every
// backup set that a live update, a roll-over or a protection check named.
//
//   std::shared_ptr<IdxExLiveUpdateTlogClient> client =
//       IdxExLiveUpdateHandler::getInstance()->getLiveUpdateTLogClient(guid, false);
//   client->addItems(streamName, commands);
//
// What has not been used for a while is let go, so the handler does not
// grow with every stream and backup set the process ever saw: a stream no
// request wrote to for the idle time (INDEXSERVER_LIVE_UPDATE_IDLE_SECS,
// default 600) is closed and forgotten, and so is a backup set's client
// that nobody asked for in that time, holds no stream and nobody holds.
// The next request makes them again; their log files stay as they are. A
// client made again starts a new time folder, as after a restart of the
// process. The idle ones are looked for when a client is asked for, at
// most once per idle time, by the platform clock.
//
// Lock order: the handler's lock, then a client's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "exchange/repair/idx_ex_live_update_tlog_client.h"
#include "platform/base/kw_locks.h"

namespace I2 {

class IdxExLiveUpdateHandler {
 public:
  // Made by the first call, exactly once whatever the threads; never
  // destroyed.
  static IdxExLiveUpdateHandler* getInstance();

  // The client of the backup set, never null; the caller holds it while it
  // uses it. A missing one is made and initialised; with reinitialize an
  // existing one starts a new time folder. A refused initialisation or
  // roll-over is logged by the client and leaves it as it was (a client
  // without a time folder refuses to write, IdxExLiveUpdateTlogClient); its
  // result goes to `setUp` when given, success when neither ran.
  std::shared_ptr<IdxExLiveUpdateTlogClient> getLiveUpdateTLogClient(
      const std::string& backupSetGuid, bool reinitialize, CUrError* setUp = nullptr);

  // Lets go, now, of what has been idle for longer than the idle time
  // (above); clients asked for call it at most once per idle time.
  void letGoOfIdle();

 private:
  struct Entry {
    std::shared_ptr<IdxExLiveUpdateTlogClient> client;
    int64_t lastAsked = 0;  // seconds of the platform clock
  };

  IdxExLiveUpdateHandler() = default;
  // letGoOfIdle under the write lock, when `force` or when the last look
  // lies the idle time back.
  void LetGoOfIdleLocked(int64_t now, bool force);

  static IdxExLiveUpdateHandler* m_Instance;

  Utils::RWLock m_lock;
  std::map<std::string, Entry> m_clients;
  int64_t m_lastLook = 0;
};

}  // namespace I2
