// One stream of a backup set's live-update transaction logs: a folder
// <time folder>/<stream name> and the action-log writer that fills it, one
// log file per request, numbered on from the highest log already there.
// A log is written under the writer's staged name and gets its own only
// once whole and synced (ActionLogWriter), so a log under a log name is
// always a whole request that was answered written, or one whose answer a
// crash cut off, or (the folder's sync refused, and then every change of
// the folder) one whose refusal says that it stays.
//
// Not thread-safe: its transaction-log client serialises every use.
#pragma once

#include <string>

#include "platform/base/ur_error.h"
#include "platform/files/file_calls.h"
#include "platform/message/action_log.h"

namespace Indexing {
class IdxCommandList;
}  // namespace Indexing

namespace I2 {

class IdxExLiveUpdateStream {
 public:
  // The stream's folder is clientFolder joined with streamName; nothing is
  // made on disk yet. Its logs are written, named and removed through
  // `calls`.
  IdxExLiveUpdateStream(const std::string& clientFolder, const std::string& streamName,
                        FileCalls& calls = FileCalls::System());
  ~IdxExLiveUpdateStream();
  IdxExLiveUpdateStream(const IdxExLiveUpdateStream&) = delete;
  IdxExLiveUpdateStream& operator=(const IdxExLiveUpdateStream&) = delete;

  // Creates the folder, with missing parents, and readies the writer,
  // which removes what a refused or interrupted write left there.
  CUrError Initialize();
  // Writes the commands as one log file of their own: written, synced,
  // named and its number used up, or an error and no log of them under a
  // log name (the next request takes the same number).
  CUrError addItems(Indexing::IdxCommandList& commands);

  const std::string& folder() const { return m_folder; }

 private:
  std::string m_folder;
  ActionLogWriter m_writer;
};

}  // namespace I2
