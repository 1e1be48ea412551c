// Browse requests: checked on the receiving thread, then stopped, served at
// once or queued for the browse worker.
//
// Serial ids. A browse request runs under its browse serial id: that of
// its session id, so the requests of one session run in order. A restore
// (restore flag without the synthetic-full option) names its job through
// the session id and runs under that job id read as a number, or under the
// serial id of its further restore name when it has one.
//
// Routing:
//   browse-bypass flag         -> browse pool, browse worker, browse serial id
//   ordinary request           -> browse pool, browse worker, browse serial id
//   no-op (27) or synthetic-   -> database pool under the database name's
//   full option, no bypass        serial id, consistency step, then the
//                                 browse worker under the browse serial id

#include <memory>
#include <string>

#include "core/browse_request_fields.h"
#include "core/idx_app_factory.h"
#include "core/idx_lucene_app.h"
#include "core/log_site.h"
#include "platform/base/platform_info.h"
#include "platform/base/ur_crc32.h"
#include "platform/files/index_dir_manager.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/kw_entities.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/work_items.h"
#include "platform/services/synth_full_stream.h"

namespace I2 {

namespace {

using databrowse::BrowseRequest;

// Makes sure the request names the storage host's client, filling in the
// local client's name when it names none. Error 22 when there is none.
CUrError CompleteStorageHostClient(const FXCodeLocation& where, EvDebug& logger,
                                   BrowseRequest& request, std::string& clientName) {
  if (!clientName.empty()) return CUrError::Success();
  const char* local = KWPI_Focus::getFocusClientName(false);
  if (local == nullptr || *local == '\0') {
    IDX_LOG_AT(where, logger, -1,
               "SH client name is not set correctly in the browse request, rejecting the request.");
    return IDX_ERR_AT(
        where, 22,
        "SH client name is not set correctly in the browse request, rejecting the request.");
  }
  IDX_LOG_AT(where, logger, 0,
             "SH client name is not set correctly in the browse request, setting it to [%s]",
             local);
  clientName = local;
  request.GetMessage(BrowseRequest::kShClient)
      .SetString(KwEntities::ClientEntity::kClientName, clientName);
  return CUrError::Success();
}

// Serves a synthetic-full stream request on the caller's thread: the
// transfer streams the job's restore vector through a reply sender of the
// request's browse session. Failures are logged only; the session is
// released in every case.
void ServeSynthFullStream(const FXCodeLocation& where, EvDebug& logger, MsgHandlerParam& param,
                          BrowseRequest& request, const BrowseRequestFields& fields) {
  IDX_LOG_AT(where, logger, 5, "Received Synthfull stream request, session id [%s] job id [%llu]",
             fields.sessionId.c_str(), static_cast<unsigned long long>(fields.jobId));
  BrowseSession session;
  CUrError result;
  try {
    std::string directory;
    result = IndexDirManager::Instance()->GetRstVecDir(
        fields.shClientName, IdxDbManager::kDbEngineType, fields.jobId, directory);
    if (!result.IsError()) {
      result = AcquireBrowseSession(session, &request, param.GetSessionHandle(),
                                    param.GetNetworkServer());
    }
    if (!result.IsError()) {
      // The sender flushes what the transfer left pending when it goes, so
      // before the session is released.
      BrowseResponseHandler replies(session, fields.replyTag, fields.sessionId);
      result = ProcessSynthFullStreamRequest(&request, directory, &replies);
    }
    if (result.IsError()) result.Push(where);
  } catch (const CUrError& raised) {
    result = raised;
    result.Push(where);
  } catch (const std::exception& e) {
    result = IDX_ERR_AT(where, 1001, "Synthetic full stream transfer failed: %s", e.what());
  }
  if (result.IsError()) {
    IDX_LOG_AT(where, logger, -1,
               "Failed to process synthfull stream request, err [%s] job id [%llu]",
               result.AsString().c_str(), static_cast<unsigned long long>(fields.jobId));
  } else {
    IDX_LOG_AT(where, logger, 5,
               "Processed Synthfull stream request, session id [%s] job id [%llu]",
               fields.sessionId.c_str(), static_cast<unsigned long long>(fields.jobId));
  }
  ReleaseBrowseSession(session, &request);  // nothing more to do about a failure
}

// Reads the job list for validation of a request whose job-validation
// switch is set: every additional flag with the job-list key adds its jobs,
// in order. Error 22 when a value cannot be read: an empty list would widen
// what the job may see.
CUrError ReadValidationJobs(const FXCodeLocation& where, EvDebug& logger,
                            const BrowseRequest& request, databrowse::JobInfoList& jobs) {
  for (const std::string& value : AdditionalFlagValues(request, kJobListFlagKey)) {
    IDX_LOG_AT(where, logger, 2, "Job list for validation [%s]", value.c_str());
    CUrError err = AppendJobList(value, jobs);
    if (err.IsError()) {
      IDX_LOG_AT(where, logger, -1, "Failed to read the job list for validation, err [%s]",
                 err.AsString().c_str());
      return IDX_ERR_AT(where, 22, "Failed to read the job list for validation [%s]",
                        value.c_str());
    }
  }
  return CUrError::Success();
}

// Queues the item on pool under serialId with body, logging as the handler
// at `where`. A refused item is deleted here, with the request it owns.
void Queue(const FXCodeLocation& where, EvDebug& logger, KwThreadPool* pool, TP_SerialID serialId,
           TP_ThreadBody body, std::unique_ptr<DbConsistencyCheckParam> item) {
  if (pool != nullptr && pool->doWork(serialId, body, item.get(), nullptr) == 0) {
    item.release();  // the pool and the worker own it now
    return;
  }
  IDX_LOG_AT(where, logger, -1, "Pool refused the browse work item, serial id [%lld] database [%s]",
             serialId, item->dbName.c_str());
}

}  // namespace

CUrError IdxLuceneApp::HandleBrowseReqMsg(MsgHandlerParam* param) {
  if (param == nullptr) return FXERR(22, "NULL parameter passed");
  // The request came from outside: its class is checked, never assumed.
  auto* request = dynamic_cast<BrowseRequest*>(param->GetMessage());
  if (request == nullptr) {
    const char* what =
        param->GetMessage() != nullptr ? param->GetMessage()->GetClassName() : "no message";
    EV_LOG(m_logger, -1, "Request is not a browse request: %s", what);
    return FXERR(22, "Request is not a browse request: %s", what);
  }
  BrowseRequestFields fields(*request);
  CUrError err = CompleteStorageHostClient(FXCODELOC, m_logger, *request, fields.shClientName);
  if (err.IsError()) return err;
  TP_SerialID serialId = SerialIdOfName(fields.sessionId);

  if (fields.opType == kBrowseOpStop) {
    IdxLuceneDbManager::Instance()->StopJob(param->GetSessionHandle());  // a stop may find nothing
    delete param;
    return CUrError::Success();
  }
  if (fields.synthFullStream) {
    ServeSynthFullStream(FXCODELOC, m_logger, *param, *request, fields);
    delete param;
    return CUrError::Success();
  }
  const long long sessionNumber = SessionIdAsNumber(fields.sessionId);
  if (!fields.synthFullOption && fields.restore) {
    serialId = fields.rstVecName.empty() ? sessionNumber : SerialIdOfName(fields.rstVecName);
  }

  // What can refuse the request is read before the item takes it over.
  const LxMessageBase* config = request->FindMessage(BrowseRequest::kAdvConfig);
  const bool validateJobs =
      config != nullptr && config->GetInt64(databrowse::BrowseAdvConfig::kValidateJobs) != 0;
  databrowse::JobInfoList validationJobs;
  if (validateJobs) {
    err = ReadValidationJobs(FXCODELOC, m_logger, *request, validationJobs);
    if (err.IsError()) return err;
  }

  auto item = std::make_unique<DbConsistencyCheckParam>(
      fields.dbGroup, fields.dbName, &IdxLuceneApp::ProcessBrowseReqStatic, param, serialId);
  db_consistenty_req_t& req = item->consistencyReq;
  req.jobType = kJobTypeBrowseSession;
  req.jobId = 0;
  req.stepFlag = fields.synthFullOption;
  if (fields.synthFullOption && !fields.refCopyOption) {
    req.jobType = kJobTypeBrowseJob;
    req.jobId = fields.jobId;
  } else if (fields.restore) {
    req.jobType = kJobTypeBrowseJob;
    req.jobId = static_cast<uint64_t>(sessionNumber);
  }
  req.jobIdentifier = IndexingJobInfo::JobIdentifier(req.jobType, fields.sessionId);
  req.clientName = fields.shClientName;
  req.appType = fields.appType;
  req.app = CreateIdxLuceneApp(fields.appType);
  req.dbGroup = fields.dbGroup;
  req.dbName = fields.dbName;
  const bool behindStep = fields.opType == kBrowseOpNoOp || fields.synthFullOption;
  if (behindStep) {
    req.isBrowse = true;
    req.stepFlag = true;
  }
  if (validateJobs) {
    const LxMessageBase* range = request->FindMessage(BrowseRequest::kTimeRange);
    if (range != nullptr) {
      req.fromTime = static_cast<uint32_t>(range->GetInt64(databrowse::TimeRange::kFromTime));
      req.toTime = static_cast<uint32_t>(range->GetInt64(databrowse::TimeRange::kToTime));
    }
    req.dataReq.validationJobs = validationJobs;
  }
  FillSubclientIds(*request, req);

  IdxLuceneDbManager* dbManager = IdxLuceneDbManager::Instance();
  if (m_browseBypass || !behindStep) {
    EV_LOG(m_logger, 3,
           "Starting worker thread for browse serial id [%lld] database [%s] request [%s]",
           serialId, fields.dbName.c_str(), req.jobIdentifier.c_str());
    Queue(FXCODELOC, m_logger, dbManager->GetBrowseThreadPool(), serialId,
          &IdxLuceneApp::ProcessBrowseReqStatic, std::move(item));
  } else {
    const TP_SerialID dbSerialId = SerialIdOfName(fields.dbName);
    EV_LOG(
        m_logger, 3,
        "Starting worker thread for consistency check serial id [%lld] database [%s] request [%s]",
        dbSerialId, fields.dbName.c_str(), req.jobIdentifier.c_str());
    Queue(FXCODELOC, m_logger, dbManager->GetDbPool(), dbSerialId,
          &IdxDbManager::CheckDbConsistencyAndHandle, std::move(item));
  }
  return CUrError::Success();
}

}  // namespace I2
