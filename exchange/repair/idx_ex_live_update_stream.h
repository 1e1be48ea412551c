// One stream of a backup set's live-update transaction logs: a folder
// <time folder>/<stream name> and the action-log writer that fills it, one
// log file per request, numbered on from the highest log already there.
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
  // made on disk yet. Its logs are written and removed through `calls`.
  IdxExLiveUpdateStream(const std::string& clientFolder, const std::string& streamName,
                        FileCalls& calls = FileCalls::System());
  ~IdxExLiveUpdateStream();
  IdxExLiveUpdateStream(const IdxExLiveUpdateStream&) = delete;
  IdxExLiveUpdateStream& operator=(const IdxExLiveUpdateStream&) = delete;

  // Creates the folder, with missing parents, and readies the writer.
  CUrError Initialize();
  // Writes the commands as one log file of their own: written, closed with
  // a sync to disk and its number used up, or an error and no log of them
  // (the next request takes the same number). A refused log that cannot be
  // removed is named in the error and by leftLog().
  CUrError addItems(Indexing::IdxCommandList& commands);

  const std::string& folder() const { return m_folder; }
  // The log of the last request refused, when it could not be removed:
  // it must go before any later log of the stream is written, or a resend
  // would be played beside it. Empty otherwise.
  const std::string& leftLog() const { return m_leftLog; }

 private:
  std::string m_folder;
  FileCalls& m_calls;
  ActionLogWriter m_writer;
  std::string m_leftLog;
};

}  // namespace I2
