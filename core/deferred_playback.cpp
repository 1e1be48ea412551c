// The deferral of a job commit: each stream's queued playback items are
// taken back and its logs 1 to N queued again, in order.
//
// A job may have many thousands of logs, all queued at once. So that the
// queue does not hold a full request per log, each queued item holds only
// its log number and the stream's common part; its request is made, the
// same as if it had been copied at queuing, when the item is first looked
// at (by the worker, or by whoever takes queued items back).

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/action_log_playback.h"
#include "core/job_commit.h"
#include "core/playback_worker.h"
#include "platform/base/ur_crc32.h"
#include "platform/files/path_utils.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info_backup.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamFilesCount;
using Indexing::StreamInfo;

// The highest log number a stream can have.
constexpr int64_t kMaxLogNumber = 0xFFFFFFFE;

// One stream of the commit file, checked.
struct StreamEntry {
  std::string streamId;
  std::string view;
  std::string part;
  std::string dir;  // its log directory
  int64_t logCount;
  TP_SerialID serialId;
};

// The request every re-queued log starts from: the commit request's job,
// database and application; no flags and no reconstruction task id.
PlayBackReq MakeTemplate(StreamInfo& commitStream) {
  PlayBackReq request;
  LxMessageBase& stream = request.GetMessage(PlayBackReq::kStreamInfo);
  stream.SetUInt64(StreamInfo::kJobId, commitStream.GetUInt64(StreamInfo::kJobId));
  stream.SetUInt32(StreamInfo::kJobType, commitStream.GetUInt32(StreamInfo::kJobType));
  stream.SetString(StreamInfo::kDbGroup, commitStream.GetString(StreamInfo::kDbGroup));
  stream.GetMessage(StreamInfo::kDatabase)
      .SetString(DatabaseInfo::kDbName,
                 commitStream.GetMessage(StreamInfo::kDatabase).GetString(DatabaseInfo::kDbName));
  stream.SetString(StreamInfo::kClientName, commitStream.GetString(StreamInfo::kClientName));
  stream.SetUInt32(StreamInfo::kAppType, commitStream.GetUInt32(StreamInfo::kAppType));
  stream.SetUInt32(StreamInfo::kDeploymentNumber,
                   commitStream.GetUInt32(StreamInfo::kDeploymentNumber));
  stream.SetString(StreamInfo::kAppGuid, commitStream.GetString(StreamInfo::kAppGuid));
  return request;
}

// What the re-queued logs of one stream share: the request without its
// path and type, and the stream's log directory.
struct StreamLogs {
  PlayBackReq request;
  std::string dir;
};

// The request of one re-queued log, made when it is first asked for.
class RequeuedLog : public MessageMaker {
 public:
  RequeuedLog(std::shared_ptr<const StreamLogs> stream, uint32_t number)
      : m_stream(std::move(stream)), m_number(number) {}

  std::unique_ptr<LxMessageBase> Make() const override {
    // A clone holds its slots in its own allocation.
    std::unique_ptr<LxMessageBase> request = m_stream->request.Clone();
    request->SetString(PlayBackReq::kPath, LogFilePath(m_stream->dir, m_number));
    request->SetInt32(PlayBackReq::kRequestType, kActionLogRequest);
    return request;
  }

 private:
  std::shared_ptr<const StreamLogs> m_stream;
  uint32_t m_number;
};

// Reads and checks every entry before anything is taken back or queued, so
// a bad entry leaves the queue as it was.
CUrError ReadEntries(Indexing::JobCommit& commit, const std::string& jobDbDir,
                     std::vector<StreamEntry>& entries) {
  const size_t count = commit.ListSize(Indexing::JobCommit::kStreamFilesCounts);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& item = commit.ListAt(Indexing::JobCommit::kStreamFilesCounts, i);
    StreamEntry entry;
    entry.streamId = item.GetString(StreamFilesCount::kStreamId);
    entry.view = item.GetString(StreamFilesCount::kView);
    entry.part = item.GetString(StreamFilesCount::kPart);
    entry.logCount = item.GetInt64(StreamFilesCount::kNumLogFiles);
    if (entry.logCount > kMaxLogNumber) {
      return FXERR(22, "Job commit names %lld logs for stream [%s]; log numbers end at %lld",
                   static_cast<long long>(entry.logCount), entry.streamId.c_str(),
                   static_cast<long long>(kMaxLogNumber));
    }
    CUrError err = StreamLogDir(jobDbDir, entry.streamId, entry.view, entry.part, entry.dir);
    if (err.IsError()) return FXPUSH(err);
    entry.serialId =
        SerialIdOfName(Utils::MangleStreamId(entry.streamId, entry.view, entry.part));
    entries.push_back(std::move(entry));
  }
  return CUrError::Success();
}

// Takes back the playback items of the attempt queued under the serial id
// and deletes them. Only items of the playback worker are taken: anything
// else queued under the same id is of another kind and stays, and so does
// an item of another attempt (QueuedForAttempt, asked under the pool's
// lock): one queued once the attempt's end began may be the replay its
// report set off.
void DiscardQueuedPlayback(KwThreadPool& pool, TP_SerialID serialId,
                           const JobEndRecord* attempt, const std::string& jobIdentifier,
                           EvDebug& logger) {
  std::list<KwQueuedWork> taken;
  pool.forceDiscardQueuedWorkersIf(
      serialId, taken, [attempt, &jobIdentifier](const KwQueuedWork& work) {
        return work.body == &IdxLuceneApp::PlayLogFile &&
               (attempt == nullptr || QueuedForAttempt(work, *attempt, jobIdentifier));
      });
  for (const KwQueuedWork& work : taken) {
    std::unique_ptr<PlayBackMsgParam> item(static_cast<PlayBackMsgParam*>(work.item));
    std::string file;
    if (item && item->request != nullptr && item->request->GetMessage() != nullptr &&
        item->request->GetMessage()->getTagID() == PlayBackReq::Schema().classHash) {
      file = item->request->GetMessage()->GetString(PlayBackReq::kPath);
    }
    EV_LOG(logger, 0,
           "Deleting playback request for Threadpool [DbPool], Threadpool SerialId [%lld], "
           "file[%s]",
           static_cast<long long>(serialId), file.c_str());
  }
}

// The playback item of log `number` of the stream.
std::unique_ptr<PlayBackMsgParam> MakeLogItem(const std::shared_ptr<const StreamLogs>& stream,
                                              uint32_t number, TP_SerialID serialId) {
  return std::make_unique<PlayBackMsgParam>(
      new MsgHandlerParam(std::make_unique<RequeuedLog>(stream, number), 0, nullptr), serialId,
      "");
}

// Queues every item at once: a failed end of the job, which may come from
// the first log before the last is queued, takes back every one of them.
void QueueLogs(KwThreadPool& pool, std::vector<std::unique_ptr<PlayBackMsgParam>>& items,
               EvDebug& logger) {
  std::vector<KwSerialWork> work;
  work.reserve(items.size());
  for (const auto& item : items) {
    work.push_back(KwSerialWork{item->serialId, &IdxLuceneApp::PlayLogFile, item.get()});
  }
  if (pool.doWorkAll(work) != 0) {
    EV_LOG(logger, -1, "Database pool refused the job's [%zu] logs", items.size());
    return;  // the items are still ours and go here
  }
  // The pool and the workers own the items now, and a worker may already
  // have played and deleted one: what is logged comes from the copies.
  for (auto& item : items) item.release();
  for (const KwSerialWork& queued : work) {
    EV_LOG(logger, 3,
           "Create new thread for PlayLogFile to start playback. Threadpool [LuceneDatabasePool], "
           "Threadpool SerialId [%lld]",
           static_cast<long long>(queued.serialId));
  }
}

}  // namespace

CUrError RequeueJobLogs(IdxLuceneApp& app, StreamInfo& commitStream, Indexing::JobCommit& commit,
                        EvDebug& logger) {
  std::string jobDbDir;
  CUrError err = JobDbLogDir(app, commitStream, jobDbDir);
  if (err.IsError()) return FXPUSH(err);
  std::vector<StreamEntry> entries;
  err = ReadEntries(commit, jobDbDir, entries);
  if (err.IsError()) return FXPUSH(err);
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
  if (pool == nullptr) return FXERR(1001, "No database pool to queue the job's logs on");

  const PlayBackReq job = MakeTemplate(commitStream);
  // The logs belong to this attempt of the job: should it end before they
  // run, they play nothing of it.
  auto* jobInfo = dynamic_cast<BackupJobInfo*>(app.GetJobInfoObject());
  const std::shared_ptr<JobEndRecord> attempt =
      jobInfo != nullptr ? jobInfo->EndRecord() : nullptr;
  const std::string jobIdentifier = jobInfo != nullptr ? jobInfo->GetJobIdentifier() : "";
  std::vector<std::unique_ptr<PlayBackMsgParam>> items;
  for (const StreamEntry& entry : entries) {
    auto logs = std::make_shared<StreamLogs>(StreamLogs{job, entry.dir});
    LxMessageBase& stream = logs->request.GetMessage(PlayBackReq::kStreamInfo);
    stream.SetString(StreamInfo::kStreamId, entry.streamId);
    LxMessageBase& database = stream.GetMessage(StreamInfo::kDatabase);
    database.SetString(DatabaseInfo::kView, entry.view);
    database.SetString(DatabaseInfo::kPart, entry.part);
    const std::shared_ptr<const StreamLogs> shared = std::move(logs);

    DiscardQueuedPlayback(*pool, entry.serialId, attempt.get(), jobIdentifier, logger);
    for (int64_t n = 1; n <= entry.logCount; ++n) {
      items.push_back(MakeLogItem(shared, static_cast<uint32_t>(n), entry.serialId));
      items.back()->attempt = attempt;
    }
  }
  // Queued even when the attempt ended meanwhile: each then plays nothing
  // of it and ends "dropped".
  QueueLogs(*pool, items, logger);
  return CUrError::Success();
}

}  // namespace I2
