// The process-wide live-update handler: the transaction-log client of every
// backup set that a live update, a roll-over or a protection check named,
// kept for the life of the process.
//
//   IdxExLiveUpdateTlogClient* client =
//       IdxExLiveUpdateHandler::getInstance()->getLiveUpdateTLogClient(guid, false);
//   client->addItems(streamName, commands);
//
// Lock order: the handler's lock, then a client's.
#pragma once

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

  // The client of the backup set, never null. A missing one is made and
  // initialised; with reinitialize an existing one starts a new time
  // folder. Initialisation errors are not reported here: a client that
  // could not initialise refuses to write (IdxExLiveUpdateTlogClient).
  IdxExLiveUpdateTlogClient* getLiveUpdateTLogClient(const std::string& backupSetGuid,
                                                     bool reinitialize);

 private:
  IdxExLiveUpdateHandler() = default;

  static IdxExLiveUpdateHandler* m_Instance;

  Utils::RWLock m_lock;
  std::map<std::string, std::unique_ptr<IdxExLiveUpdateTlogClient>> m_clients;
};

}  // namespace I2
