/*
 * Turns a job directory into staged log files and the playback requests that name them. Reading
 * comes first and checks the names and log counts on which the two later steps rely without
 * checking them again. Staging then copies the logs and the commit file below the job's log
 * directory and hands back the database directory it used. The request step needs that same
 * directory, since it rebuilds the staged paths from it rather than being told them. All three
 * walk the commit's stream entries, with logs numbered from 1.
 */
#include "host/job_directory.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "core/idx_lucene_app.h"
#include "core/playback_worker.h"
#include "host/sample/sample_job.h"
#include "platform/files/index_dir_manager.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"
#include "platform/message/action_log.h"
#include "platform/messages/databrowse.h"

namespace I2 {

namespace {

namespace fs = std::filesystem;
using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamFilesCount;
using Indexing::StreamInfo;

// Name of the job-commit file in the job's log directory.
constexpr char kStagedCommitName[] = "JobCommit.xml";

// An empty text passes because StreamPath leaves an empty view or part out of the path; any other
// text must pass the same check as a required name.
CUrError CheckOptional(const std::string& text, const char* what) {
  return text.empty() ? CUrError::Success() : Utils::CheckPathComponent(text, what);
}

// dir/part1/part2/part3, empty parts adding nothing.
fs::path StreamPath(const fs::path& dir, const LxMessageBase& entry) {
  // Serves both the source and the staged tree, so their layouts match. An entry with id "s1", no
  // view and part "p2" gives dir/s1/p2 in either.
  fs::path path = dir / entry.GetString(StreamFilesCount::kStreamId);
  for (uint32_t id : {StreamFilesCount::kView, StreamFilesCount::kPart}) {
    const std::string part = entry.GetString(id);
    if (!part.empty()) path /= part;
  }
  return path;
}

// Checks the three names before any path is built from them, and the count before it bounds the
// loop over the logs.
CUrError CheckEntry(const std::string& dir, const LxMessageBase& entry) {
  const std::string streamId = entry.GetString(StreamFilesCount::kStreamId);
  CUrError err = Utils::CheckPathComponent(streamId, "stream id");
  if (!err.IsError()) err = CheckOptional(entry.GetString(StreamFilesCount::kView), "stream view");
  if (!err.IsError()) err = CheckOptional(entry.GetString(StreamFilesCount::kPart), "stream part");
  if (err.IsError()) return FXPUSH(err);
  const long long count = entry.GetInt64(StreamFilesCount::kNumLogFiles);
  if (count < 1 || count > kMaxLogsPerStream) {
    return FXERR(22, "Stream [%s] of the job commit names [%lld] logs; 1 to %lld are accepted",
                 streamId.c_str(), count, kMaxLogsPerStream);
  }
  const fs::path streamDir = StreamPath(dir, entry);
  // A count of 3 asks for logs 1, 2 and 3; the first one that is not an action log refuses the
  // whole entry.
  for (long long n = 1; n <= count; ++n) {
    const std::string path =
        (streamDir / Utils::makeLogfileName(static_cast<uint32_t>(n))).string();
    bool isLog = false;
    err = ActionLogValidator::IsActionLogFile(path, isLog);
    if (err.IsError()) return FXPUSH(err);
    if (!isLog) return FXERR(22, "[%s] is not an action log", path.c_str());
  }
  return CUrError::Success();
}

// Makes dir, which must lie inside the job-log area logRoot: a link planted
// at one of its directories never takes the staged files out of the area.
CUrError MakeDirectory(const fs::path& dir, const std::string& logRoot) {
  CUrError err = Utils::CheckInsideArea(dir.string(), logRoot, "job-log area");
  if (err.IsError()) return FXPUSH(err);
  std::error_code ec;
  // With an error code passed in, a failure comes back as an error instead of a file system
  // exception. A directory that already exists is no failure, so staging a job again passes here.
  fs::create_directories(dir, ec);
  if (ec) return FXERR(ec.value(), "Cannot make [%s]: %s", dir.c_str(), ec.message().c_str());
  // Checked again once made: what create_directories met on its way counts.
  err = Utils::CheckInsideArea(dir.string(), logRoot, "job-log area");
  if (err.IsError()) return FXPUSH(err);
  return err;
}

// Copies into a directory that exists. The copy is made anew, so a link
// already lying at its name is replaced, never written through.
CUrError CopyInto(const fs::path& from, const fs::path& toDir, const std::string& name) {
  CUrError err = CUrFile::CopyAnew(from.string(), (toDir / name).string(), 0644);
  if (err.IsError()) {
    // Keeps the error number of the failed copy and adds both paths to its text.
    return FXERR(FXErrorUtil::GetErrNo(err), "Cannot copy [%s] to [%s]: %s", from.c_str(),
                 toDir.c_str(), FXErrorUtil::GetMessage(err).c_str());
  }
  return err;
}

// The item commands the log holds, in its command lists; -1 when the log
// cannot be read to its end.
long long CountLogItems(const std::string& path) {
  LxMessageBaseFileHandler reader;
  if (reader.Open(path).IsError()) return -1;
  long long items = 0;
  for (;;) {
    std::unique_ptr<LxMessageBase> msg;
    // 0 brings a message, 1 means the end of the log, and anything else is a failed read, which
    // discards the count so far.
    const int rc = reader.GetObjectFromFile(msg);
    if (rc == 1) return items;
    if (rc != 0) return -1;
    // Messages of other classes add nothing: lists of 3 and 2 commands with another message
    // between them count as 5.
    if (const auto* list = dynamic_cast<const Indexing::IdxCommandList*>(msg.get())) {
      items += static_cast<long long>(list->ListSize(Indexing::IdxCommandList::kCommands));
    }
  }
}

// Reads the whole log for its count. A log that cannot be read to its end only loses the count in
// its label; its request is still made.
std::string LogLabel(const fs::path& log) {
  std::string label = "action log " + log.string();
  const long long items = CountLogItems(log.string());
  if (items >= 0) label += ", " + std::to_string(items) + " items";
  return label;
}

}  // namespace

// Fills job as it reads, so after an error job may be partly filled and must not be staged.
CUrError ReadJobDirectory(const std::string& dir, JobDirectory& job) {
  job.dir = dir;
  CUrError err = job.stream.ReadXmlFile((fs::path(dir) / Sample::kStreamFile).string());
  if (!err.IsError())
    err = job.commit.ReadXmlFile((fs::path(dir) / Sample::kJobCommitFile).string());
  if (err.IsError()) return FXPUSH(err);

  const StreamInfo& stream = job.stream;
  err = Utils::CheckPathComponent(stream.GetString(StreamInfo::kClientName), "client name");
  if (!err.IsError())
    err = Utils::CheckPathComponent(stream.GetString(StreamInfo::kDbGroup), "database group");
  if (!err.IsError()) {
    const LxMessageBase* database = stream.FindMessage(StreamInfo::kDatabase);
    err = Utils::CheckPathComponent(
        database != nullptr ? database->GetString(DatabaseInfo::kDbName) : "", "database name");
  }
  if (err.IsError()) return FXERR(22, "Job [%s]: %s", dir.c_str(), err.AsString().c_str());

  const size_t count = job.commit.ListSize(Indexing::JobCommit::kStreamFilesCounts);
  // ForEachPlaybackRequest may take the stream id of entry 0 for the commit request, so one entry
  // at least must exist.
  if (count == 0) return FXERR(22, "Job commit of [%s] names no stream", dir.c_str());
  for (size_t i = 0; i < count; ++i) {
    err = CheckEntry(dir, job.commit.ListAt(Indexing::JobCommit::kStreamFilesCounts, i));
    if (err.IsError()) return FXERR(22, "Job [%s]: %s", dir.c_str(), err.AsString().c_str());
  }
  return CUrError::Success();
}

// Expects a job that ReadJobDirectory accepted. An error stops the copying at once and leaves the
// files already copied in place.
CUrError StageJob(IdxLuceneApp& app, const JobDirectory& job, std::string& dbDir) {
  StreamInfo stream = job.stream;
  std::string jobDir;
  CUrError err = IndexDirManager::Instance()->GetJobLogDir(
      stream.GetString(StreamInfo::kClientName), stream.GetUInt32(StreamInfo::kDeploymentNumber),
      stream.GetString(StreamInfo::kDbGroup), stream.GetUInt64(StreamInfo::kJobId), jobDir, 0);
  if (err.IsError()) return FXPUSH(err);
  dbDir = app.FormJobDbLogDirPath(jobDir, stream);
  std::string logRoot;
  err = IndexDirManager::Instance()->GetJobLogRoot(logRoot);
  if (err.IsError()) return FXPUSH(err);

  const size_t count = job.commit.ListSize(Indexing::JobCommit::kStreamFilesCounts);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& entry = job.commit.ListAt(Indexing::JobCommit::kStreamFilesCounts, i);
    const fs::path from = StreamPath(job.dir, entry);
    const fs::path to = StreamPath(dbDir, entry);
    const long long logs = entry.GetInt64(StreamFilesCount::kNumLogFiles);
    // Made once for the stream, not asked after again for each of its logs.
    err = MakeDirectory(to, logRoot);
    if (err.IsError()) return err;
    for (long long n = 1; n <= logs; ++n) {
      const std::string name = Utils::makeLogfileName(static_cast<uint32_t>(n));
      err = CopyInto(from / name, to, name);
      if (err.IsError()) return err;
    }
  }
  // The stream directories lie below dbDir, so it exists by now; the call still checks dbDir
  // itself against the area before the commit file goes in.
  err = MakeDirectory(dbDir, logRoot);
  if (err.IsError()) return err;
  return CopyInto(fs::path(job.dir) / Sample::kJobCommitFile, dbDir, kStagedCommitName);
}

// Sends the logs in entry and number order and the job commit last, stopping at the first error
// from send. The commit request therefore goes out only after send returned success for every log.
// IdxHost::Submit also returns success for a request its handler refused, so a refusal does not
// end the sequence.
CUrError ForEachPlaybackRequest(const JobDirectory& job, const std::string& dbDir,
                                const std::function<CUrError(StagedRequest)>& send) {
  StreamInfo stream = job.stream;
  const size_t count = job.commit.ListSize(Indexing::JobCommit::kStreamFilesCounts);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& entry = job.commit.ListAt(Indexing::JobCommit::kStreamFilesCounts, i);
    const fs::path from = StreamPath(job.dir, entry);
    const fs::path to = StreamPath(dbDir, entry);
    // A fresh copy for each entry keeps its id, view and part out of the next entry's requests and
    // out of the commit request.
    StreamInfo logStream = stream;
    logStream.SetString(StreamInfo::kStreamId, entry.GetString(StreamFilesCount::kStreamId));
    LxMessageBase& database = logStream.GetMessage(StreamInfo::kDatabase);
    database.SetString(DatabaseInfo::kView, entry.GetString(StreamFilesCount::kView));
    database.SetString(DatabaseInfo::kPart, entry.GetString(StreamFilesCount::kPart));
    const long long logs = entry.GetInt64(StreamFilesCount::kNumLogFiles);
    for (long long n = 1; n <= logs; ++n) {
      const std::string name = Utils::makeLogfileName(static_cast<uint32_t>(n));
      auto request = std::make_unique<PlayBackReq>();
      request->SetInt64(PlayBackReq::kRequestType, kActionLogRequest);
      request->SetString(PlayBackReq::kPath, (to / name).string());
      request->SetMessage(PlayBackReq::kStreamInfo, logStream);
      // The request carries the path of the staged copy, while the label names and counts the log
      // in the job directory, the path the caller knows.
      CUrError err = send({std::move(request), LogLabel(from / name)});
      if (err.IsError()) return err;
    }
  }

  // The job's own stream id wins. Without one, a commit listing "s1" and "s2" is sent under "s1";
  // the view and part stay as the job's stream has them.
  if (stream.GetString(StreamInfo::kStreamId).empty()) {
    stream.SetString(StreamInfo::kStreamId,
                     job.commit.ListAt(Indexing::JobCommit::kStreamFilesCounts, 0)
                         .GetString(StreamFilesCount::kStreamId));
  }
  auto request = std::make_unique<PlayBackReq>();
  request->SetInt64(PlayBackReq::kRequestType, kJobCommitRequest);
  request->SetString(PlayBackReq::kPath, (fs::path(dbDir) / kStagedCommitName).string());
  request->SetMessage(PlayBackReq::kStreamInfo, stream);
  const fs::path commitFrom = fs::path(job.dir) / Sample::kJobCommitFile;
  return send({std::move(request), "job commit " + commitFrom.string()});
}

}  // namespace I2
