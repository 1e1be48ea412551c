// The consistency step: the database manager's pass over a database before
// a queued request's worker runs, and the hand-off of the work item.
#include "platform/runtime/db_manager.h"
#include "platform/base/ev_debug.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

enum class HandOff { kPlayback, kBrowse, kLiveUpdate, kUnknown };

HandOff KindOf(const DbConsistencyCheckParam& item) {
  const db_consistenty_req_t& req = item.consistencyReq;
  if (req.isPlayback || req.jobType == kJobTypeBackup ||
      req.jobType == kJobTypeReconstruction) {
    return HandOff::kPlayback;
  }
  if (req.isBrowse || req.jobType == kJobTypeBrowseJob ||
      req.jobType == kJobTypeBrowseSession) {
    return HandOff::kBrowse;
  }
  if (req.jobType == kJobTypeLiveUpdate) return HandOff::kLiveUpdate;
  return HandOff::kUnknown;
}

void LogRefused(EvDebug& logger, const DbConsistencyCheckParam& item) {
  logger.DebugLvl(__PRETTY_FUNCTION__, -1,
                  "Database pool refused the worker of DB [%s] serial id [%lld]; request dropped",
                  item.dbName.c_str(), static_cast<long long>(item.serialId));
}

}  // namespace

void* IdxDbManager::CheckDbConsistencyAndHandle(void* arg) {
  std::unique_ptr<DbConsistencyCheckParam> item(static_cast<DbConsistencyCheckParam*>(arg));
  if (!item) return nullptr;
  IdxLuceneDbManager* manager = IdxLuceneDbManager::Instance();
  EvDebug logger;
  const db_consistenty_req_t& req = item->consistencyReq;
  manager->RecordConsistencyStep(ConsistencyStepRecord{item->dbGroup, item->dbName, req.jobType,
                                                       req.jobIdentifier, req.jobId,
                                                       item->serialId});

  KwThreadPool* pool = manager->GetDbPool();
  switch (KindOf(*item)) {
    case HandOff::kPlayback: {
      // The request moves to the playback item; the rest of the work item,
      // its application object included, ends here. The log was queued
      // when the handler made the item, not now: an attempt of its job that
      // ended while it waited here is the one it belongs to.
      std::unique_ptr<PlayBackMsgParam> playback(
          new PlayBackMsgParam(item->request, item->serialId, std::string(), item->madeAt));
      item->request = nullptr;
      if (item->worker && pool->doWork(item->serialId, item->worker, playback.get()) == 0) {
        playback.release();
      } else {
        LogRefused(logger, *item);
      }
      break;
    }
    case HandOff::kBrowse:
      if (item->worker && pool->doWork(item->serialId, item->worker, item.get()) == 0) {
        item.release();
      } else {
        LogRefused(logger, *item);
      }
      break;
    case HandOff::kLiveUpdate: {
      std::unique_ptr<MsgHandlerParam> request(item->request);
      item->request = nullptr;
      if (item->worker && pool->doWork(item->serialId, item->worker, request.get()) == 0) {
        request.release();
      } else {
        LogRefused(logger, *item);
      }
      break;
    }
    case HandOff::kUnknown:
      logger.DebugLvl(__PRETTY_FUNCTION__, -1,
                      "Dropping work item of unknown job type [%u] for DB [%s]", req.jobType,
                      item->dbName.c_str());
      break;
  }
  return nullptr;
}

}  // namespace I2
