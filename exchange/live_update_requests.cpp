// Live-update and roll-over requests of the Exchange application, served on
// the caller's thread: a live update is written to the backup set's
// transaction logs and answered at once (1 written, 0 not), a roll-over
// starts a new time folder and answers with the protected job time and the
// new folder's time stamp (a refused one is logged and answers the time
// stamp the client kept). Both answer on the request's session; the
// parameter stays with the caller.

#include <memory>
#include <string>

#include "core/log_site.h"
#include "core/request_class.h"
#include "core/request_session.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/repair/idx_ex_live_update_handler.h"
#include "platform/files/path_utils.h"
#include "platform/messages/indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_records.h"

namespace I2 {

namespace {

using Indexing::IdxCommandList;
using Indexing::IdxLiveUpdateReq;
using Indexing::RollOverTLogsISReq;

// Seconds an answer may take to go out.
constexpr uint32_t kAnswerTimeoutSeconds = 60;

// The request as XML, for the log.
std::string Serialized(const LxMessageBase& request) {
  std::string text;
  request.serialize(text, false);
  return text;
}

// The request's commands, copied in their order.
void CopyCommands(const IdxLiveUpdateReq& request, IdxCommandList& commands) {
  const size_t count = request.ListSize(IdxLiveUpdateReq::kCommands);
  for (size_t i = 0; i < count; ++i) {
    commands.AddToList(IdxCommandList::kCommands, request.ListAt(IdxLiveUpdateReq::kCommands, i));
  }
}

// Appends the commands to the stream's transaction log. The GUID is checked
// before the handler makes a client for it, so no request text reaches the
// process-wide client map or the disk unless it is a plain folder name.
CUrError WriteToTransactionLog(const std::string& backupSetGuid, const std::string& streamName,
                               IdxCommandList& commands) {
  CUrError err = Utils::CheckPathComponent(backupSetGuid, "backup-set GUID");
  if (err.IsError()) return FXPUSH(err);
  const std::shared_ptr<IdxExLiveUpdateTlogClient> client =
      IdxExLiveUpdateHandler::getInstance()->getLiveUpdateTLogClient(backupSetGuid, false);
  return client->addItems(streamName, commands);
}

}  // namespace

CUrError IdxExchangeApp::HandleLiveUpdateReq(MsgHandlerParam* param) {
  const IdxLiveUpdateReq* request = RequestOf<IdxLiveUpdateReq>(param);
  if (request == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a live update request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a live update request: %s", ClassOfRequest(param));
  }
  const std::string backupSetGuid = request->GetString(IdxLiveUpdateReq::kDbGroup);
  IdxCommandList commands;
  CopyCommands(*request, commands);
  EV_LOG(m_logger, 3, "Received LiveUpdateReq[%s]", Serialized(*request).c_str());
  const std::string streamName = request->GetString(IdxLiveUpdateReq::kStreamName);

  const CUrError written = WriteToTransactionLog(backupSetGuid, streamName, commands);
  Indexing::IdxLiveUpdateResp reply;
  reply.SetInt64(Indexing::IdxLiveUpdateResp::kStatus, written.IsError() ? 0 : 1);
  if (written.IsError()) {
    EV_LOG(m_logger, -1, "addItems failed with error[%s]", written.AsString().c_str());
  }
  return AcknowledgeOnSession(FXCODELOC, m_logger, *param, reply, kAnswerTimeoutSeconds);
}

CUrError IdxExchangeApp::HandleRollOverTLogReq(MsgHandlerParam* param) {
  const RollOverTLogsISReq* request = RequestOf<RollOverTLogsISReq>(param);
  if (request == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a roll-over request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a roll-over request: %s", ClassOfRequest(param));
  }
  const db_params_t params(request->GetString(RollOverTLogsISReq::kDbGroup),
                           request->GetString(RollOverTLogsISReq::kDbName));
  EV_LOG(m_logger, 3, "Received RollOver live update request[%s]", Serialized(*request).c_str());
  // Also refuses a database name that is not a plain folder name, before
  // it can name a transaction-log folder.
  Indexing::DbProps props;
  CUrError err = IdxLuceneDbManager::Instance()->ReadDbProps(params, props);
  if (err.IsError()) return FXPUSH(err);

  Indexing::RollOverTLogsISResp reply;
  int64_t protectedUntil = 0;  // stays 0 without a job
  LiveUpdatesProtectedUntil(props, protectedUntil);
  reply.SetUInt32(Indexing::RollOverTLogsISResp::kFirstJobTime,
                  static_cast<uint32_t>(protectedUntil));
  CUrError rolled;
  const std::shared_ptr<IdxExLiveUpdateTlogClient> client =
      IdxExLiveUpdateHandler::getInstance()->getLiveUpdateTLogClient(params.dbName, true, &rolled);
  // Refused, the client keeps the time of the last folder it named (0 for
  // none): the answer then names no folder that was not set up.
  const uint32_t timeStamp = static_cast<uint32_t>(client->getTLogTimeStamp());
  reply.SetUInt32(Indexing::RollOverTLogsISResp::kTlogTimestamp, timeStamp);
  if (rolled.IsError()) {
    EV_LOG(m_logger, -1, "RollOverTime dbName[%s] timeStamp[%d] kept: roll-over refused[%s]",
           params.dbName.c_str(), static_cast<int>(timeStamp), rolled.AsString().c_str());
  } else {
    EV_LOG(m_logger, 0, "RollOverTime dbName[%s] timeStamp[%d]", params.dbName.c_str(),
           static_cast<int>(timeStamp));
  }
  return AcknowledgeOnSession(FXCODELOC, m_logger, *param, reply, kAnswerTimeoutSeconds);
}

}  // namespace I2
