// The logs of a job that ended failed, still queued: taken back, so that
// nothing more of the ended attempt plays and no fresh job information is
// made for it.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/job_commit.h"
#include "core/playback_worker.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

using databrowse::DatabaseInfo;
using Indexing::PlayBackReq;
using Indexing::StreamInfo;

// The job a queued action log belongs to.
struct JobKey {
  explicit JobKey(const LxMessageBase& stream)
      : jobId(stream.GetUInt64(StreamInfo::kJobId)),
        dbGroup(stream.GetString(StreamInfo::kDbGroup)),
        dbName(DbName(stream)) {}

  static std::string DbName(const LxMessageBase& stream) {
    const LxMessageBase* database = stream.FindMessage(StreamInfo::kDatabase);
    return database != nullptr ? database->GetString(DatabaseInfo::kDbName) : std::string();
  }

  bool operator==(const JobKey& other) const {
    return jobId == other.jobId && dbGroup == other.dbGroup && dbName == other.dbName;
  }

  uint64_t jobId;
  std::string dbGroup;
  std::string dbName;
};

// The request of a queued playback item when it is an action log of the
// job; null otherwise (a commit file, another job, another kind of work).
PlayBackReq* ActionLogOfJob(const KwQueuedWork& work, const JobKey& job) {
  PlayBackReq* request = QueuedActionLog(work);
  if (request == nullptr) return nullptr;
  const LxMessageBase* stream = request->FindMessage(PlayBackReq::kStreamInfo);
  return stream != nullptr && JobKey(*stream) == job ? request : nullptr;
}

}  // namespace

void TakeBackQueuedLogsOfJob(StreamInfo& stream, EvDebug& logger) {
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
  if (pool == nullptr) return;
  const JobKey job(stream);
  std::list<KwQueuedWork> taken;
  pool->forceDiscardQueuedWorkersIf(taken, [&job](const KwQueuedWork& work) {
    return ActionLogOfJob(work, job) != nullptr;
  });
  for (const KwQueuedWork& work : taken) {
    std::unique_ptr<PlayBackMsgParam> item(static_cast<PlayBackMsgParam*>(work.item));
    EV_LOG(logger, 1, "Action log [%s] ended: dropped",
           ActionLogOfJob(work, job)->GetString(PlayBackReq::kPath).c_str());
  }
}

}  // namespace I2
