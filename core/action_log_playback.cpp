/*
 * Plays the commands of one opened action log and, separately, works out which logs of a stream
 * are still due. For the second task preparePendingLogFiles takes the job database directory from
 * JobDbLogDir, extends it with StreamLogDir and names each log with LogFilePath; it yields paths
 * and opens nothing. PlayActionLog works on a reader that is already open and needs the
 * application's m_jobInfo to be a BackupJobInfo, which supplies the quit signal and receives the
 * item count.
 */
#include "core/action_log_playback.h"

#include <memory>
#include <string>
#include <vector>

#include "core/idx_lucene_app.h"
#include "platform/base/ev_debug.h"
#include "platform/base/ur_string.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_path.h"
#include "platform/message/action_log.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::StreamInfo;

// A view or part may be empty (it then adds no directory); a stream id may not.
CUrError CheckOptionalPart(const std::string& text, const char* what) {
  if (text.empty()) return CUrError::Success();
  return Utils::CheckPathComponent(text, what);
}

// The database of a command: name, view and part of the stream's database.
void FillCommandDatabase(const LxMessageBase& streamDb, DatabaseInfo& database) {
  // Just these three fields are carried over; whatever else the stream's database message holds
  // does not reach PlayCommand this way.
  database.SetString(DatabaseInfo::kDbName, streamDb.GetString(DatabaseInfo::kDbName));
  database.SetString(DatabaseInfo::kView, streamDb.GetString(DatabaseInfo::kView));
  database.SetString(DatabaseInfo::kPart, streamDb.GetString(DatabaseInfo::kPart));
}

// Success when path is parent joined with one plain name.
CUrError CheckOneNameBelow(const std::string& parent, const std::string& path) {
  // The size test comes first because it guarantees that a character exists at parent.size() and
  // that a name follows it. With parent /a/b, the path /a/b/db leaves the name db to be checked;
  // /a/bc/db fails because c stands where the slash must be, and /a/b/ fails for want of a name.
  const bool below = path.size() > parent.size() + 1 &&
                     path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
  if (below && !Utils::CheckPathComponent(path.substr(parent.size() + 1), "name").IsError()) {
    return CUrError::Success();
  }
  return FXERR(22, "The job database directory [%s] is not one plain name below [%s]",
               path.c_str(), parent.c_str());
}

}  // namespace

CUrError JobDbLogDir(IdxLuceneApp& app, StreamInfo& stream, std::string& dir) {
  std::string jobDir;
  CUrError err = IndexDirManager::Instance()->GetJobLogDir(
      stream.GetString(StreamInfo::kClientName), stream.GetUInt32(StreamInfo::kDeploymentNumber),
      stream.GetString(StreamInfo::kDbGroup), stream.GetUInt64(StreamInfo::kJobId), jobDir, 0);
  if (err.IsError()) return FXPUSH(err);
  // The application picks what it adds (the database name, or the group in
  // the file-system family); whatever it is must be one plain name below
  // the job's directory, else the logs would be looked for elsewhere.
  const std::string jobDbDir = app.FormJobDbLogDirPath(jobDir, stream);
  err = CheckOneNameBelow(jobDir, jobDbDir);
  if (err.IsError()) return FXPUSH(err);
  dir = jobDbDir;
  return CUrError::Success();
}

CUrError StreamLogDir(const std::string& jobDbDir, const std::string& streamId,
                      const std::string& view, const std::string& part, std::string& dir) {
  CUrError err = Utils::CheckPathComponent(streamId, "stream id");
  if (err.IsError()) return FXPUSH(err);
  err = CheckOptionalPart(view, "stream view");
  if (err.IsError()) return FXPUSH(err);
  err = CheckOptionalPart(part, "stream part");
  if (err.IsError()) return FXPUSH(err);
  // With an empty view and part p1 the result is jobDbDir/streamId/p1.
  dir = CUrPath::Append(CUrPath::Append(CUrPath::Append(jobDbDir, streamId), view), part);
  return CUrError::Success();
}

std::string LogFilePath(const std::string& streamDir, uint32_t n) {
  return CUrPath::Append(streamDir, Utils::makeLogfileName(n));
}

CUrError IdxLuceneApp::PlayActionLog(StreamInfo& stream, LxMessageBaseFileHandler& reader,
                                     unsigned long& itemCount, unsigned long long& skippedCount) {
  // Reset here, while skippedCount is not: it is handed to PlayCommand with the value the caller
  // gave it.
  itemCount = 0;
  // The cast gives null both for a missing job information and for one of another kind, so one
  // test covers the two.
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(m_jobInfo);
  if (jobInfo == nullptr) {
    return FXERR(22, "No backup job information attached for playing the action log [%s]",
                 reader.Path().c_str());
  }
  // A named local, so that it lives until the function returns, whichever exit is taken.
  const IdxJobTimeController timer(jobInfo);
  const unsigned long long jobId = stream.GetUInt64(StreamInfo::kJobId);
  // PlayCommand is not passed the stream id, so the member is set before the first command. It
  // keeps this value after the call, also after an error.
  m_streamId = stream.GetString(StreamInfo::kStreamId);
  const LxMessageBase& streamDb = stream.GetMessage(StreamInfo::kDatabase);
  const uint32_t commandListTag = Indexing::IdxCommandList::Schema().classHash;
  const uint32_t endOfLogTag = Indexing::EndOfLog::Schema().classHash;

  CUrError status = CUrError::Success();
  for (;;) {
    std::unique_ptr<LxMessageBase> message;
    // Three outcomes: negative is damage, 0 with a message is a record, and anything else is the
    // end of the file.
    const int rc = reader.GetObjectFromFile(message);
    if (rc < 0) {
      // A damaged record: whatever follows it cannot be played.
      CUrError err = reader.LastError();
      EV_LOG(m_logger, 1, "Got error while reading the log file for job [%llu]", jobId);
      EV_LOG(m_logger, -1, "Action log [%s] is damaged, err [%s]", reader.Path().c_str(),
             err.AsString().c_str());
      // Other error numbers are wrapped so that damage reaches the caller as 22; an error that
      // already is 22 is passed on.
      if (FXErrorUtil::GetErrNo(err) != 22) {
        return FXERR(22, "Could not read the action log [%s]: %s", reader.Path().c_str(),
                     FXErrorUtil::GetMessage(err).c_str());
      }
      return FXPUSH(err);
    }
    if (rc != 0 || !message) {
      // The end of the file without an end-of-log message is a normal end.
      EV_LOG(m_logger, 1, "Got error while reading the log file for job [%llu]", jobId);
      break;
    }

    if (message->getTagID() == commandListTag) {
      const size_t count = message->ListSize(Indexing::IdxCommandList::kCommands);
      for (size_t i = 0; i < count; ++i) {
        auto* command = dynamic_cast<Indexing::IdxCommand*>(
            &message->ListAt(Indexing::IdxCommandList::kCommands, i));
        if (command == nullptr) {
          return FXERR(22, "Action log [%s] holds a command list entry that is not a command",
                       reader.Path().c_str());
        }
        // Filled afresh for each command, so a change PlayCommand makes to it cannot reach the
        // next one.
        DatabaseInfo database;
        FillCommandDatabase(streamDb, database);
        status = PlayCommand(database, command, skippedCount);
        if (status.IsError()) return status;
        // Asked between commands, so a quit does not cut one short. A quit noticed after the last
        // command still gives 1003, although that command was played.
        if (jobInfo->ShouldQuitJob()) {
          return FXERR(1003, "Service shutdown or job quit detected stopping playback");
        }
      }
      // Added once the whole list has been played. With lists of 3 and 5 commands and a failure in
      // the second list, the caller finds itemCount at 3.
      itemCount += count;
    }
    // Anything in the file behind the end-of-log message stays unread.
    if (message->getTagID() == endOfLogTag) break;
  }
  jobInfo->UpdateAddedItemCount(static_cast<uint32_t>(itemCount));
  return status;
}

CUrError IdxLuceneApp::preparePendingLogFiles(BackupJobInfo* jobInfo, StreamInfo* stream,
                                              std::vector<std::string>& logFiles) {
  if (jobInfo == nullptr || stream == nullptr) {
    return FXERR(22, "Pending log files need the job information and the stream");
  }
  const std::string streamId = stream->GetString(StreamInfo::kStreamId);
  const LxMessageBase& streamDb = stream->GetMessage(StreamInfo::kDatabase);
  const std::string view = streamDb.GetString(DatabaseInfo::kView);
  const std::string part = streamDb.GetString(DatabaseInfo::kPart);
  std::string jobDbDir;
  // The directories are worked out before the commit information is asked for, so a bad name is an
  // error even when no log is due.
  CUrError err = JobDbLogDir(*this, *stream, jobDbDir);
  if (err.IsError()) return FXPUSH(err);
  std::string streamDir;
  err = StreamLogDir(jobDbDir, streamId, view, part, streamDir);
  if (err.IsError()) return FXPUSH(err);

  stream_playback_info_t info;
  // A failed query counts as not committed, not as an error; info.total is read only when the
  // query succeeded.
  if (jobInfo->getCommittedStreamInfo(streamId, view, part, info).IsError() ||
      info.total == stream_playback_info_t::kUnknownTotal) {
    // The job commit has not named the stream: nothing is known to be due.
    return CUrError::Success();
  }
  // Counted in 64 bits, so a last-played number at the top of the range
  // cannot wrap around to log 0.
  for (uint64_t n = uint64_t{info.lastPlayed} + 1; n <= info.total; ++n) {
    // With lastPlayed 3 and total 5 this yields logs 4 and 5; with lastPlayed at or above total
    // the loop does not run.
    std::string path = LogFilePath(streamDir, static_cast<uint32_t>(n));
    const CUrString text =
        CUrString::Format("Prepared log file[{1}] for streamId[{2}].", path, streamId);
    EV_LOG(m_logger, 3, "%s", text.c_str());
    // Appended, so entries the caller already had stay in front. The path is moved last because
    // the log text above still needs it.
    logFiles.push_back(std::move(path));
  }
  return CUrError::Success();
}

}  // namespace I2
