// Data-aging requests: queued straight on the database pool (no
// consistency step) under the serial id of the request's database group, so
// the agings of one backup set run one after another; the worker ages the
// archive files through the application and answers the requester.

#include <memory>
#include <string>

#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "core/log_site.h"
#include "core/request_class.h"
#include "core/request_workers.h"
#include "platform/base/ur_crc32.h"
#include "platform/messages/app.h"
#include "platform/messages/indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"

namespace I2 {

namespace {

using Indexing::AfileTobackupSetGUID;

// Seconds the answer to the requester may take to go out.
constexpr uint32_t kReplyTimeoutSeconds = 20;

// Answers the requester with the error number of the aging, logging as the
// worker at `where`. The session must be acquired.
void AnswerRequester(const FXCodeLocation& where, EvDebug& logger, MsgHandlerParam& param,
                     const CUrError& result) {
  App::GenericResp reply;
  reply.SetInt64(App::GenericResp::kErrorCode, FXErrorUtil::GetErrNo(result));
  bool timedOut = false;
  const CUrError err = param.GetNetwork()->SendXMLMessage(reply, 0, kReplyTimeoutSeconds, timedOut);
  if (err.IsError() || timedOut) {
    IDX_LOG_AT(where, logger, 1,
               "Couldn't not acknowledge back to the requester for lock/unlock db.Error:[%s] "
               "TimedOut:[%s]",
               err.AsString().c_str(), timedOut ? "true" : "false");
  }
}

void ReleaseSession(const FXCodeLocation& where, EvDebug& logger, MsgHandlerParam& param) {
  const CUrError err = param.ReleaseSession();
  if (err.IsError()) {
    IDX_LOG_AT(where, logger, 0, "Failed to Release session for handle [%ld], err [%s]",
               static_cast<long>(param.GetSessionHandle()), err.AsString().c_str());
  }
}

}  // namespace

CUrError IdxLuceneApp::HandleDataAgingReqMsg(MsgHandlerParam* param) {
  if (param == nullptr) return FXERR(22, "Input Parameter is NULL");
  const AfileTobackupSetGUID* request = RequestOf<AfileTobackupSetGUID>(param);
  if (request == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a data aging request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a data aging request: %s", ClassOfRequest(param));
  }
  const std::string dbGroup = request->GetString(AfileTobackupSetGUID::kBackupSetGuid);
  const TP_SerialID serialId = SerialIdOfName(dbGroup);
  EV_LOG(m_logger, 3, "Starting worker thread for data aging serial id [%lld] backup set [%s]",
         serialId, dbGroup.c_str());
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
  if (pool == nullptr ||
      pool->doWork(serialId, &IdxLuceneApp::ProcessDataAgingReqStatic, param, nullptr) != 0) {
    // The parameter is ours once the handler accepted it.
    EV_LOG(m_logger, -1, "Database pool refused the data aging request, serial id [%lld]",
           serialId);
    delete param;
  }
  return CUrError::Success();
}

void* IdxLuceneApp::ProcessDataAgingReqStatic(void* param) {
  return RunDataAgingReq(param, &CreateIdxLuceneApp, FXCODELOC);
}

void* RunDataAgingReq(void* arg, WorkerAppMaker makeApp, const FXCodeLocation& site) {
  if (arg == nullptr) return nullptr;
  std::unique_ptr<MsgHandlerParam> param(static_cast<MsgHandlerParam*>(arg));
  EvDebug logger;
  AfileTobackupSetGUID* request = RequestOf<AfileTobackupSetGUID>(param.get());
  if (request == nullptr) {
    IDX_LOG_AT(site, logger, -1, "Dropping work item that holds no data aging request: %s",
               ClassOfRequest(param.get()));
    return nullptr;
  }

  CUrError err = param->AcquireSession();
  if (err.IsError()) {
    IDX_LOG_AT(site, logger, -1, "Failed to acquire session from handle [%ld], err [%s]",
               static_cast<long>(param->GetSessionHandle()), err.AsString().c_str());
    return nullptr;
  }

  const uint32_t appType = request->GetUInt32(AfileTobackupSetGUID::kAppType);
  std::unique_ptr<IdxLuceneApp> app(makeApp(appType));
  if (!app) {
    IDX_LOG_AT(site, logger, -1,
               " Failed to create LuceneApp object for AppType [%d], EngineType [%d]",
               static_cast<int>(appType), IdxLuceneDbManager::Instance()->GetDbEngineType());
    ReleaseSession(site, logger, *param);
    return nullptr;
  }

  const CUrError result = app->AgeAfiles(request);
  if (result.IsError()) {
    IDX_LOG_AT(site, logger, -1, "Error while Aging afiles from DB [%s]. Error:[%s]",
               request->GetString(AfileTobackupSetGUID::kBackupSetGuid).c_str(),
               result.AsString().c_str());
  }
  AnswerRequester(site, logger, *param, result);
  ReleaseSession(site, logger, *param);
  return nullptr;
}

}  // namespace I2
