// The live-update transaction logs of one backup set.
//
// Layout on disk:
//   <live-logs root>/<backup-set GUID>/<creation time>/<stream name>/<log files>
// where the live-logs root is IndexDirManager::GetExLiveLogsDir of the index
// server's client name and the creation time is the decimal epoch second
// the current time folder was started (the platform clock). A roll-over
// (ReInitialize) starts a new time folder; the old ones stay until a
// live-update backup has protected them and the pruning removes them.
//
// The backup-set GUID and every stream name must each be one plain path
// component (Utils::CheckPathComponent): anything else is error 22 before
// anything is read or made, so request text never names a place outside
// the live-logs root. Each request also checks, before it makes a folder
// or a log file, that its stream folder, with every link on the way
// resolved, lies inside the live-logs root as the data root names it then,
// and that root inside the live-log area (error 22 otherwise): a link put
// in place of the root, the backup set's, the time or the stream folder
// takes nothing out of it.
//
// A request's log gets its name only once it is whole and on disk
// (IdxExLiveUpdateStream): a request refused at any step, or cut off by a
// crash, leaves nothing that a live-update backup or a playback takes
// (one corner aside, which its error names: the folder's sync refused,
// then the name's take-back), so the client keeps no record of refused
// requests. Set-up and roll-over
// remove what such a request left under the staged name in the backup
// set's stream folders.
//
// Thread-safe: one write lock serialises the writes of all streams of the
// backup set and guards the stream map, the folder and the creation time;
// a roll-over waits for a write in progress, which ends in the old folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "exchange/repair/idx_ex_live_update_stream.h"
#include "platform/base/kw_locks.h"
#include "platform/base/ur_error.h"

namespace Indexing {
class DbProps;
class IdxCommandList;
}  // namespace Indexing

namespace I2 {

// The time up to which a backup set's database properties record its live
// updates as protected: the job time of the first job entry (0 when it has
// none). False when the properties list no job.
bool LiveUpdatesProtectedUntil(const Indexing::DbProps& props, int64_t& time);

class IdxExLiveUpdateTlogClient {
 public:
  // A client without a time folder yet (creation time 0). Its logs are
  // written and removed through `calls`.
  explicit IdxExLiveUpdateTlogClient(const std::string& backupSetGuid,
                                     FileCalls& calls = FileCalls::System());
  ~IdxExLiveUpdateTlogClient();
  IdxExLiveUpdateTlogClient(const IdxExLiveUpdateTlogClient&) = delete;
  IdxExLiveUpdateTlogClient& operator=(const IdxExLiveUpdateTlogClient&) = delete;

  // Names a new time folder by the current second; nothing is made on disk
  // but the removal of what refused or interrupted writes left staged.
  // On error (a refused GUID, no live-logs root, a folder on the way that a
  // link takes out of the live-log area) folder and creation time stay as
  // they were, and the refusal is logged.
  CUrError Initialize();
  // Drops every stream (closing its writer), then names a new time folder
  // and removes what is left staged as Initialize() does. On error the
  // refusal is logged and the client is left without a time folder: it
  // writes nothing, in the old folder or elsewhere, until a request names
  // a new one. Its creation time stays the old folder's.
  CUrError ReInitialize();
  // Appends the commands as one log file of the named stream, making the
  // stream on first use. A client that has no time folder (its
  // initialisation or last roll-over failed) names and makes one first and
  // writes nothing while that fails; the refusal is logged and the time
  // stays. A stream whose set-up fails is not
  // kept, so the next request tries again.
  CUrError addItems(const std::string& streamName, Indexing::IdxCommandList& commands);
  // Whether the backup set holds a time folder whose creation time is not
  // below the time up to which its database properties record the live
  // updates as protected (the first job entry's job time). False, with
  // success, when the backup set has no live-log folder or its properties
  // list no job. A walk of the folder that fails part way still has what it
  // listed scanned, and its error is returned.
  CUrError isTLogToProtect(bool& toProtect);
  // The creation time of the last time folder the client named, 0 before
  // the first: it changes only together with the folder, so it never names
  // one that was refused. A set-up or roll-over names the folder that the
  // next request makes; a request that must name a folder of its own (the
  // client has none) moves the time only once that folder is made. After a
  // refused roll-over it is the old folder's, which the client no longer
  // writes to.
  int32_t getTLogTimeStamp();

  // Closes and forgets every stream last written to (or made) before
  // `seconds` of the platform clock; a later request makes it again and
  // numbers its logs on from those on disk. Waits for a write in progress.
  // The number of streams still open.
  size_t closeStreamsIdleBefore(int64_t seconds);
  // The streams open now.
  size_t openStreamCount();

  const std::string& name() const { return m_name; }

 private:
  struct OpenStream {
    std::unique_ptr<IdxExLiveUpdateStream> stream;
    int64_t lastUsed = 0;  // seconds of the platform clock
  };

  // Sets the client's folder and creation time to a new time folder, made
  // first when `make`: both or neither. A refusal is logged as one of
  // `what`.
  CUrError InitializeLocked(const char* what, bool make);
  // The folder and creation time of a new time folder, by the clock now.
  CUrError NameTimeFolder(std::string& folder, int32_t& creationTime);
  // Removes what refused or interrupted writes left under the staged name
  // in the stream folders of the backup set; a removal refused is logged.
  void RemoveStagedLogs();

  const std::string m_name;  // the backup-set GUID; never changes
  std::string m_folder;      // the current time folder; empty without one
  int32_t m_creationTime = 0;
  FileCalls& m_calls;
  Utils::RWLock m_lock;
  std::map<std::string, OpenStream> m_streams;
};

}  // namespace I2
