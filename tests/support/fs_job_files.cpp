/*
 * Builds on disk and in memory what a backup job leaves for playback. The job given at
 * construction and a stream spec determine both the directory of a log and the stream information
 * inside it, so requests, log headers and paths agree. Log writers share one routine that makes
 * the directory and writes records in order, while the commit file and the in-memory job
 * information are fed from the same commit message. The data root must be set before any path is
 * asked for.
 */
#include "support/fs_job_files.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/message/action_log.h"
#include "platform/messages/databrowse.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"

using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;

namespace {

// A directory that already exists is no error, so several logs of one stream can each call this.
CUrError MakeDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return ec ? FXERR(ec.value(), "Cannot make [%s]", dir.c_str()) : CUrError::Success();
}

}  // namespace

// Used both for requests and, through Header, for logs, so a field added here appears in both.
StreamInfo FsJobFiles::Stream(const FsStreamSpec& spec) const {
  StreamInfo stream;
  stream.SetUInt64(StreamInfo::kJobId, m_job.jobId);
  stream.SetUInt32(StreamInfo::kJobType, m_job.jobType);
  stream.SetUInt32(StreamInfo::kAppType, m_job.appType);
  stream.SetString(StreamInfo::kAppGuid, m_job.appGuid);
  stream.SetString(StreamInfo::kDbGroup, m_job.dbGroup);
  stream.SetString(StreamInfo::kClientName, m_job.clientName);
  stream.SetString(StreamInfo::kStreamId, spec.streamId);
  LxMessageBase& database = stream.GetMessage(StreamInfo::kDatabase);
  database.SetString(DatabaseInfo::kDbName, m_job.dbName);
  database.SetString(DatabaseInfo::kView, spec.view);
  database.SetString(DatabaseInfo::kPart, spec.part);
  return stream;
}

std::string FsJobFiles::JobDbDir() const {
  std::string jobDir;
  I2::IndexDirManager::Instance()->GetJobLogDir(m_job.clientName, 0, m_job.dbGroup, m_job.jobId,
                                                jobDir, 0);
  return CUrPath::Append(jobDir, m_job.dbGroup);
}

// With the default spec this is JobDbDir() followed by stream1/default/1. The commit file lies
// above it, in JobDbDir() itself.
std::string FsJobFiles::StreamDir(const FsStreamSpec& spec) const {
  return CUrPath::Append(CUrPath::Append(CUrPath::Append(JobDbDir(), spec.streamId), spec.view),
                         spec.part);
}

std::string FsJobFiles::LogPath(const FsStreamSpec& stream, uint32_t n) const {
  return CUrPath::Append(StreamDir(stream), I2::Utils::makeLogfileName(n));
}

Indexing::LogHeader FsJobFiles::Header(const FsStreamSpec& spec) const {
  // What the backup side writes into its logs: the job's properties.
  Indexing::LogHeader header;
  LxMessageBase& stream = header.GetMessage(Indexing::LogHeader::kStreamInfo);
  // The assignment comes first because it replaces the whole stream message; the three fields set
  // after it would be lost the other way round.
  stream = Stream(spec);
  stream.SetUInt32(StreamInfo::kBackupType, m_job.backupType);
  stream.SetUInt32(StreamInfo::kStartTime, m_job.startTime);
  stream.SetUInt32(StreamInfo::kEndTime, m_job.endTime);
  return header;
}

CUrError FsJobFiles::WriteLog(
    const FsStreamSpec& spec, uint32_t n, size_t lists,
    const std::function<Indexing::IdxCommandList(size_t)>& listAt) const {
  // Each list is made only when its turn comes, so a long log never needs all its lists in memory.
  // Capturing listAt by reference is enough because the records are written before this call
  // returns.
  return WriteLogRecords(spec, n, lists, [&listAt](I2::ActionLogWriter& writer, size_t i) {
    return writer.Append(listAt(i));
  });
}

// Both ends are included: 3 to 5 writes logs 3, 4 and 5, and a first above last writes none and
// succeeds. The empty record list leaves just header and end in each log. A failure stops the
// loop, and logs written before it stay.
CUrError FsJobFiles::WriteLogs(const FsStreamSpec& spec, uint32_t first, uint32_t last) const {
  for (uint32_t n = first; n <= last; ++n) {
    CUrError err = WriteLog(spec, n, {});
    if (err.IsError()) return err;
  }
  return CUrError::Success();
}

// The pointers must be non-null and stay valid until the call returns; the records are not owned
// here.
CUrError FsJobFiles::WriteLog(const FsStreamSpec& spec, uint32_t n,
                              const std::vector<const LxMessageBase*>& records) const {
  return WriteLogRecords(spec, n, records.size(), [&records](I2::ActionLogWriter& writer, size_t i) {
    return writer.Append(*records[i]);
  });
}

// Every step runs only while err is clear, so the first error is the one returned and the
// end-of-log record is never written after a failed append. With count 2 a complete log holds four
// records: header, record 0, record 1, end.
CUrError FsJobFiles::WriteLogRecords(
    const FsStreamSpec& spec, uint32_t n, size_t count,
    const std::function<CUrError(I2::ActionLogWriter&, size_t)>& appendAt) const {
  CUrError err = MakeDir(StreamDir(spec));
  if (err.IsError()) return err;
  I2::ActionLogWriter writer;
  err = writer.Open(LogPath(spec, n));
  if (!err.IsError()) err = writer.Append(Header(spec));
  for (size_t i = 0; i < count && !err.IsError(); ++i) err = appendAt(writer, i);
  if (!err.IsError()) err = writer.Append(Indexing::EndOfLog());
  if (!err.IsError()) err = writer.Close();
  return err;
}

CUrError FsJobFiles::WriteLogWithoutHeader(const FsStreamSpec& spec, uint32_t n) const {
  CUrError err = MakeDir(StreamDir(spec));
  if (err.IsError()) return err;
  I2::ActionLogWriter writer;
  err = writer.Open(LogPath(spec, n));
  // An empty command list stands where the header belongs, and no end-of-log record follows it.
  if (!err.IsError()) err = writer.Append(Indexing::IdxCommandList());
  if (!err.IsError()) err = writer.Close();
  return err;
}

// The counts are taken as given and not compared with the logs on disk, so a test can announce
// more or fewer than it wrote. A stream listed twice gets two entries.
Indexing::JobCommit FsJobFiles::Commit(
    const std::vector<std::pair<FsStreamSpec, int64_t>>& streams) {
  Indexing::JobCommit commit;
  for (const auto& entry : streams) {
    LxMessageBase& count = commit.AddToList(Indexing::JobCommit::kStreamFilesCounts);
    count.SetString(Indexing::StreamFilesCount::kStreamId, entry.first.streamId);
    count.SetString(Indexing::StreamFilesCount::kView, entry.first.view);
    count.SetString(Indexing::StreamFilesCount::kPart, entry.first.part);
    count.SetInt64(Indexing::StreamFilesCount::kNumLogFiles, entry.second);
  }
  return commit;
}

std::string FsJobFiles::Identifier() const {
  return I2::IndexingJobInfo::JobIdentifier(I2::kJobTypeBackup, m_job.dbName, m_job.jobId,
                                            m_job.jobType);
}

// The cast gives null both when the manager returns nothing and when it returns job information of
// another type.
I2::SolrPlaybackJobInfo* FsJobFiles::JobInfo() const {
  bool created = false;
  return dynamic_cast<I2::SolrPlaybackJobInfo*>(I2::IdxLuceneDbManager::Instance()->GetJobInfoObject(
      I2::kJobTypeSolrBackup, Identifier(), m_job.dbGroup, m_job.dbName, created, m_job.jobId,
      false, 0));
}

// Takes the commit straight to the job information without a file or a request; when JobInfo() is
// null it does nothing.
void FsJobFiles::CommitReceived(
    const std::vector<std::pair<FsStreamSpec, int64_t>>& streams) const {
  Indexing::JobCommit commit = Commit(streams);
  I2::SolrPlaybackJobInfo* info = JobInfo();
  if (info != nullptr) info->UpdateJobCommitInfo(commit);
}

CUrError FsJobFiles::WriteCommitFile(const std::vector<std::pair<FsStreamSpec, int64_t>>& streams,
                                     std::string& path) const {
  const Indexing::JobCommit commit = Commit(streams);
  CUrError err = MakeDir(JobDbDir());
  if (err.IsError()) return err;
  // Set before the file is opened, so the caller knows the place even if opening or writing fails;
  // if the directory cannot be made, path keeps its old value.
  path = CUrPath::Append(JobDbDir(), "JobCommit.xml");
  CUrFile file;
  err = file.Open(path, "w");
  if (err.IsError()) return err;
  const std::string xml = commit.ToXml();
  err = file.Write(xml.data(), xml.size());
  if (err.IsError()) return err;
  // The result of closing is passed on, so an error reported only then still reaches the caller.
  return file.Close();
}

I2::MsgHandlerParam* FsJobFiles::Request(const FsStreamSpec& stream, int32_t type,
                                         const std::string& path, uint32_t reconTaskId) const {
  auto request = std::make_unique<PlayBackReq>();
  request->SetInt32(PlayBackReq::kRequestType, type);
  request->SetString(PlayBackReq::kPath, path);
  request->SetUInt32(PlayBackReq::kReconTaskId, reconTaskId);
  request->GetMessage(PlayBackReq::kStreamInfo) = Stream(stream);
  // The request object passes to the param here; until then the unique_ptr frees it if a setter
  // throws. Session 0 and a null server mean that no connection stands behind the request.
  return new I2::MsgHandlerParam(request.release(), 0, nullptr);
}
