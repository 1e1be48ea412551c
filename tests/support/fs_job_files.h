// The files and requests of a backup job, for playback tests and
// benchmarks: action logs where playback looks for them, the job-commit
// file, and the playback requests the index server sends. Made for the
// file-system family; an Exchange job (application type 137) finds its logs
// at the same place when its database is named after its group, as
// Exchange databases are.
//
// Layout (every part one path component):
//   IndexDirManager::GetJobLogDir(client, deployment number, database
//   group, job id, 0) / database group / stream id / view / part /
//   Utils::makeLogfileName(n)
// Needs a data root (and a local client name) set before use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/ur_error.h"
#include "platform/message/action_log.h"
#include "platform/messages/indexing.h"

namespace I2 {
class MsgHandlerParam;
class SolrPlaybackJobInfo;
}  // namespace I2

struct FsJobSpec {
  std::string clientName = "client1";
  std::string dbGroup = "6f1d2c3b-aa00-4e11-9b22-0c0ffee00001";  // a backup-set GUID
  std::string dbName = "db1";
  std::string appGuid = "5a4b3c2d-1e0f-4a1b-8c2d-3e4f5a6b7c8d";
  uint64_t jobId = 4711;
  uint32_t jobType = 4;
  uint32_t appType = 17;  // Unix file system
  uint32_t backupType = 0;
  uint32_t startTime = 1700000000;
  uint32_t endTime = 1700000600;
};

struct FsStreamSpec {
  std::string streamId = "stream1";
  std::string view = "default";
  std::string part = "1";
};

class FsJobFiles {
 public:
  explicit FsJobFiles(const FsJobSpec& job) : m_job(job) {}

  const FsJobSpec& job() const { return m_job; }
  // The stream information of a request of the stream.
  Indexing::StreamInfo Stream(const FsStreamSpec& stream) const;
  std::string LogPath(const FsStreamSpec& stream, uint32_t n) const;
  // Writes logs first..last of the stream, each a log header carrying the
  // job's stream information, then an end-of-log message.
  CUrError WriteLogs(const FsStreamSpec& stream, uint32_t first, uint32_t last) const;
  // Writes log n of the stream: the log header, `records` in order, then
  // an end-of-log message.
  CUrError WriteLog(const FsStreamSpec& stream, uint32_t n,
                    const std::vector<const LxMessageBase*>& records) const;
  // Writes log n of the stream: the log header, `lists` command lists
  // (listAt(i) makes list i as it is written), then an end-of-log message.
  CUrError WriteLog(const FsStreamSpec& stream, uint32_t n, size_t lists,
                    const std::function<Indexing::IdxCommandList(size_t)>& listAt) const;
  // Writes a log whose first record is not a log header.
  CUrError WriteLogWithoutHeader(const FsStreamSpec& stream, uint32_t n) const;
  // Writes the job-commit file naming each stream with its number of logs;
  // path receives where.
  CUrError WriteCommitFile(const std::vector<std::pair<FsStreamSpec, int64_t>>& streams,
                           std::string& path) const;

  // The identifier of the job's information, and that information as the
  // database manager keeps it (made on first use; null when it cannot be).
  std::string Identifier() const;
  I2::SolrPlaybackJobInfo* JobInfo() const;
  // Records in the job information what a job-commit file naming each
  // stream with its number of logs says.
  void CommitReceived(const std::vector<std::pair<FsStreamSpec, int64_t>>& streams) const;

  // A playback request of the stream: type 0 plays the log at path, type 1
  // the job-commit file at path. The caller owns it (until a handler takes
  // it).
  I2::MsgHandlerParam* Request(const FsStreamSpec& stream, int32_t type, const std::string& path,
                               uint32_t reconTaskId = 0) const;

 private:
  // What the backup side writes first into every log: the job's properties.
  Indexing::LogHeader Header(const FsStreamSpec& stream) const;
  // Writes log n: the header, appendAt(writer, i) for i below count, then
  // an end-of-log message; the first failure ends it.
  CUrError WriteLogRecords(
      const FsStreamSpec& stream, uint32_t n, size_t count,
      const std::function<CUrError(I2::ActionLogWriter&, size_t)>& appendAt) const;
  static Indexing::JobCommit Commit(const std::vector<std::pair<FsStreamSpec, int64_t>>& streams);
  std::string JobDbDir() const;
  std::string StreamDir(const FsStreamSpec& stream) const;

  FsJobSpec m_job;
};
