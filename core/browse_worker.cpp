#include "core/browse_worker.h"

#include <memory>
#include <string>

#include "core/browse_request_fields.h"
#include "core/idx_app_factory.h"
#include "core/log_site.h"
#include "platform/base/ev_debug.h"
#include "platform/messages/databrowse.h"
#include "platform/net/browse_response_handler.h"
#include "platform/net/browse_session.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/job_info.h"
#include "platform/runtime/job_info_browse.h"
#include "platform/runtime/work_items.h"

namespace I2 {

namespace {

using databrowse::BrowseRequest;

constexpr const char kBrowseErrorReply[] = "Error in Processing Browse Request";

// One run of the worker. Members are destroyed in reverse order: the job
// information guard, the reply sender, the browse session, the application
// object, the thread's log binding, the log file instance and the logger;
// the item goes before all of them.
class BrowseRun {
 public:
  BrowseRun(const FXCodeLocation& site, std::unique_ptr<DbConsistencyCheckParam> item,
            BrowseRequest& request, BrowseAppMaker makeApp)
      : m_site(site),
        m_makeApp(makeApp),
        m_request(request),
        m_fields(request),
        m_item(std::move(item)) {}

  void Run();

 private:
  void OpenBrowseLog();
  void Serve();
  // ProcessBrowseReq and what it needs; an error returned or raised.
  CUrError Browse(bool jobInfoCreated, SolrBrowseJobInfo* jobInfo);

  Utils::DbgLogger m_logger;
  EvDebugFileInstance m_logFile;
  std::unique_ptr<ThLvlEvDebugFileInstance> m_logBinding;
  std::unique_ptr<IdxLuceneApp> m_app;
  BrowseSession m_session;
  std::unique_ptr<BrowseResponseHandler> m_replies;
  AccessJobInfo m_jobInfoGuard;

  const FXCodeLocation m_site;  // the worker operation the run logs as
  BrowseAppMaker m_makeApp;
  BrowseRequest& m_request;
  const BrowseRequestFields m_fields;
  std::unique_ptr<DbConsistencyCheckParam> m_item;
};

void BrowseRun::OpenBrowseLog() {
  const long long jobId = static_cast<long long>(m_fields.jobId);
  m_logger.initialize(&m_logFile, EvDebug::getLogId("Browse"), jobId, false, "");
  if (jobId != 0) m_logger.setJobId(jobId);
  m_logBinding = std::make_unique<ThLvlEvDebugFileInstance>(&m_logFile);
  m_logger.m_level = m_logger.getDebugLevel();
}

void BrowseRun::Run() {
  OpenBrowseLog();
  IDX_LOG_AT(m_site, m_logger, 1, "Begin processing Browse Request - Session [%s]",
             m_fields.sessionId.c_str());

  m_app.reset(m_makeApp(m_fields.appType));
  if (!m_app) {
    IDX_LOG_AT(m_site, m_logger, -1,
               " Failed to create luceneApp object for AppType [%d], EngineType [%d]",
               static_cast<int>(m_fields.appType),
               IdxLuceneDbManager::Instance()->GetDbEngineType());
    return;
  }
  if (m_fields.opType == kBrowseOpNoOp) {
    CUrError err = m_app->ProcessNoOpBrowseReq(&m_request);
    if (err.IsError()) {
      IDX_LOG_AT(m_site, m_logger, -1, "Failed to process Noop request, err[%s]",
                 err.AsString().c_str());
    }
    return;
  }
  Serve();
}

void BrowseRun::Serve() {
  MsgHandlerParam& param = *m_item->request;
  CUrError err = AcquireBrowseSession(m_session, &m_request, param.GetSessionHandle(),
                                      param.GetNetworkServer());
  if (err.IsError()) {
    IDX_LOG_AT(m_site, m_logger, -1, "Failed to acquire browse session, err[%s]",
               err.AsString().c_str());
    return;
  }
  m_replies =
      std::make_unique<BrowseResponseHandler>(m_session, m_fields.replyTag, m_fields.sessionId);

  // The session id itself keys the session's job information, so every
  // request of the session shares one.
  bool created = false;
  IndexingJobInfo* jobInfo = IdxLuceneDbManager::Instance()->GetJobInfoObject(
      kJobTypeBrowseSession, m_fields.sessionId, m_fields.dbGroup, m_fields.dbName, created, 0,
      false, 0);
  if (jobInfo != nullptr) {
    jobInfo->ResetQuitFlag();
    m_jobInfoGuard.SetJobInfo(jobInfo);
  }
  m_app->SetJobInfoObject(jobInfo);

  err = Browse(created, dynamic_cast<SolrBrowseJobInfo*>(jobInfo));
  if (err.IsError()) {
    IDX_LOG_AT(m_site, m_logger, -1, "Error while processing browse request, err [%s]",
               err.AsString().c_str());
    m_replies->SendErrorMessage(kBrowseErrorReply, databrowse::BROWSE_ERROR_GENERIC);
  }
  m_replies->SendEndResponse();  // what is left pending goes first
  IDX_LOG_AT(m_site, m_logger, 1, "End processing Browse Request - Session [%s]",
             m_fields.sessionId.c_str());
  ReleaseBrowseSession(m_session, &m_request);  // the reply sender's copy sees the release
  m_item.reset();
}

CUrError BrowseRun::Browse(bool jobInfoCreated, SolrBrowseJobInfo* jobInfo) {
  try {
    if (m_fields.jobStartName.empty() || m_fields.jobStartRef.empty()) {
      // Registration lets a stop request reach this browse; a failed one
      // only means it cannot be stopped.
      IdxLuceneDbManager::Instance()->StartJob(m_item->request->GetSessionHandle(),
                                               m_fields.sessionId);
    }
    if (jobInfoCreated) {
      CUrError err = m_app->FillVersionFilters(m_request, jobInfo);
      if (err.IsError()) return err.Push(m_site);
    }
    CUrError err = m_app->ProcessBrowseReq(&m_request, m_replies.get());
    if (err.IsError()) return err.Push(m_site);
  } catch (CUrError& raised) {
    return raised.Push(m_site);
  }
  return CUrError::Success();
}

}  // namespace

void* RunProcessBrowseReq(void* item, BrowseAppMaker makeApp, const FXCodeLocation& site) {
  std::unique_ptr<DbConsistencyCheckParam> work(static_cast<DbConsistencyCheckParam*>(item));
  if (!work) return nullptr;
  // The request came from outside: its class is checked, never assumed.
  auto* request = work->request != nullptr
                      ? dynamic_cast<BrowseRequest*>(work->request->GetMessage())
                      : nullptr;
  if (request == nullptr) {
    Utils::DbgLogger logger;
    IDX_LOG_AT(site, logger, -1, "Work item of the browse worker holds no browse request; dropped");
    return nullptr;
  }
  BrowseRun(site, std::move(work), *request, makeApp).Run();
  return nullptr;
}

void* IdxLuceneApp::ProcessBrowseReqStatic(void* item) {
  return RunProcessBrowseReq(item, &CreateIdxLuceneApp, FXCODELOC);
}

}  // namespace I2
