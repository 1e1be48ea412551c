// Live-update requests: checked for their type, queued behind the database
// manager's consistency step under the database name's serial id (one
// database's live updates and playbacks in queue order), then served by the
// live-update worker, which reports the done transaction to the log manager.

#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "core/browse_request_fields.h"
#include "core/idx_lucene_app.h"
#include "core/log_site.h"
#include "core/request_class.h"
#include "core/request_workers.h"
#include "platform/base/ur_crc32.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

using Indexing::IdxLiveUpdateReq;

// Context of a live update's consistency request, and the response type of
// its report to the log manager.
constexpr uint32_t kLiveUpdateContext = 2;
constexpr int64_t kLiveUpdateResponseType = 2;
constexpr int64_t kLiveUpdateSucceeded = 1;

bool IsQueuedType(int32_t type) { return type == 0 || type == 3 || type == 4 || type == 5; }

// What the handler and the worker read of a live-update request.
struct LiveUpdateFields {
  explicit LiveUpdateFields(const IdxLiveUpdateReq& request)
      : dbGroup(request.GetString(IdxLiveUpdateReq::kDbGroup)),
        txnId(request.GetInt64(IdxLiveUpdateReq::kTxnId)),
        appType(request.GetUInt32(IdxLiveUpdateReq::kAppType)) {
    const LxMessageBase* database = request.FindMessage(IdxLiveUpdateReq::kDatabase);
    if (database != nullptr) dbName = database->GetString(databrowse::DatabaseInfo::kDbName);
  }

  std::string dbGroup;
  std::string dbName;
  int64_t txnId;
  uint32_t appType;
};

// Hands the live transaction's report to the log manager; its result is
// not examined.
void ReportToLogManager(const LiveUpdateFields& fields) {
  Indexing::IdxLiveUpdateResp response;
  response.SetInt64(Indexing::IdxLiveUpdateResp::kStatus, kLiveUpdateSucceeded);
  response.SetString(Indexing::IdxLiveUpdateResp::kDbGroup, fields.dbGroup);
  response.SetString(Indexing::IdxLiveUpdateResp::kDbName, fields.dbName);
  response.SetInt64(Indexing::IdxLiveUpdateResp::kTxnId, fields.txnId);
  response.SetInt64(Indexing::IdxLiveUpdateResp::kRespType, kLiveUpdateResponseType);
  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  dbManager->SendMsgToLogManager(dbManager->GetLogManagerName(), response);
}

}  // namespace

std::string LiveUpdateJobIdentifier(const std::string& dbName, int64_t transactionId) {
  return IndexingJobInfo::JobIdentifier(kJobTypeLiveUpdate,
                                        dbName + ":" + std::to_string(transactionId));
}

CUrError IdxLuceneApp::HandleLiveUpdateReq(MsgHandlerParam* param) {
  if (param == nullptr) return FXERR(22, "Input Parameter is NULL");
  const IdxLiveUpdateReq* request = RequestOf<IdxLiveUpdateReq>(param);
  if (request == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a live update request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a live update request: %s", ClassOfRequest(param));
  }
  const int32_t type = request->GetInt32(IdxLiveUpdateReq::kType);
  if (!IsQueuedType(type)) return FXERR(150, "Unhandled live update request type [%d]", type);

  const LiveUpdateFields fields(*request);
  const TP_SerialID serialId = SerialIdOfName(fields.dbName);
  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  auto item = std::make_unique<DbConsistencyCheckParam>(
      fields.dbGroup, fields.dbName, &IdxLuceneApp::ProcessLiveUpdateReqStatic, param, serialId);
  db_consistenty_req_t& req = item->consistencyReq;
  req.context = kLiveUpdateContext;
  req.jobType = kJobTypeLiveUpdate;
  req.jobIdentifier = LiveUpdateJobIdentifier(fields.dbName, fields.txnId);
  req.jobId = static_cast<uint64_t>(fields.txnId);
  req.clientName = dbManager->GetIndexServerClientName();
  req.appType = fields.appType;
  req.dbGroup = fields.dbGroup;
  req.dbName = fields.dbName;
  req.app = CreateIdxLuceneApp(fields.appType);
  req.prevTransactionId = fields.txnId - 1;
  if (const LxMessageBase* browse = request->FindMessage(IdxLiveUpdateReq::kBrowseRequest)) {
    FillSubclientIds(*browse, req);
  }

  EV_LOG(m_logger, 3,
         "Starting worker thread for consistency check serial id [%lld] database [%s] request [%s]",
         serialId, fields.dbName.c_str(), req.jobIdentifier.c_str());
  KwThreadPool* pool = dbManager->GetDbPool();
  if (pool != nullptr && pool->doWork(serialId, &IdxDbManager::CheckDbConsistencyAndHandle,
                                      item.get(), nullptr) == 0) {
    item.release();  // the pool, the step and the worker own it now
  } else {
    // The item, with the request it now owns, ends here.
    EV_LOG(m_logger, -1, "Database pool refused the work item, serial id [%lld] database [%s]",
           serialId, fields.dbName.c_str());
  }
  return CUrError::Success();
}

void* IdxLuceneApp::ProcessLiveUpdateReqStatic(void* param) {
  return RunLiveUpdateReq(param, &CreateIdxLuceneApp, FXCODELOC);
}

void* RunLiveUpdateReq(void* arg, WorkerAppMaker makeApp, const FXCodeLocation& site) {
  if (arg == nullptr) return nullptr;
  std::unique_ptr<MsgHandlerParam> param(static_cast<MsgHandlerParam*>(arg));
  Utils::DbgLogger logger;
  IdxLiveUpdateReq* request = RequestOf<IdxLiveUpdateReq>(param.get());
  if (request == nullptr) {
    IDX_LOG_AT(site, logger, -1, "Dropping work item that holds no live update request: %s",
               ClassOfRequest(param.get()));
    return nullptr;
  }
  const LiveUpdateFields fields(*request);
  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();

  // Declared before the application object, so it counts the job
  // information as used until the object that holds it is gone.
  AccessJobInfo inUse;
  std::unique_ptr<IdxLuceneApp> app(makeApp(fields.appType));
  if (!app) {
    IDX_LOG_AT(site, logger, -1,
               " Failed to create LuceneApp object for AppType [%d], EngineType [%d]",
               static_cast<int>(fields.appType), dbManager->GetDbEngineType());
    return nullptr;
  }

  const std::string jobIdentifier = LiveUpdateJobIdentifier(fields.dbName, fields.txnId);
  bool created = false;
  IndexingJobInfo* jobInfo = dbManager->GetJobInfoObject(
      kJobTypeLiveUpdate, jobIdentifier, fields.dbGroup, fields.dbName, created, 0, false, 0);
  if (jobInfo != nullptr) {
    jobInfo->ResetQuitFlag();
    inUse.SetJobInfo(jobInfo);
  }
  app->SetJobInfoObject(jobInfo);
  IDX_LOG_AT(site, logger, 3, "Starting liveUpdate job [%s]", jobIdentifier.c_str());

  CUrError err = app->ProcessLiveUpdateReq(request);
  if (err.IsError()) {
    // The job information stays with the database manager, which ends it
    // once it has been idle for long enough.
    IDX_LOG_AT(site, logger, -1, "Error while processing live update request, err [%s]",
               err.AsString().c_str());
    return nullptr;
  }
  err = dbManager->UpdateDbPropsLiveTransaction(request);
  if (err.IsError()) {
    IDX_LOG_AT(site, logger, -1, "Failed to commit live update, err [%s]", err.AsString().c_str());
  } else {
    ReportToLogManager(fields);
  }
  dbManager->ReleaseJobInfoObject(jobIdentifier, false, 0);  // nothing to do about a failure
  return nullptr;
}

}  // namespace I2
