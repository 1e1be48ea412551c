// The agent application for Azure AD directory data (application type 139).
//
// A file-system family application whose web-server client is set up in
// mode 3. Paths of its index are delimited by a slash and are
// compared without regard to case. Its collect requests are of type 6.
//
// Before a log is played the collection of the stream's database is named.
// A committed job is recorded in the process-wide committed-jobs cache,
// which answers the committed check (the metainfo collection is not
// asked). Pruning and live updates succeed without work. Its browse
// requests are answered with the search request they convert into; browse
// processing, should it run, answers with an empty result.
#pragma once

#include <memory>
#include <string>

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxAzureADApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxAzureADApp(unsigned long appType);
  ~IdxAzureADApp() override;

  // Answers a browse request on the caller's thread with the search request
  // the web server converts it into (a client of its own, mode 0), sent on
  // the request's session (20 seconds to go out); nothing is queued, stop
  // requests and requests without a storage-host client included. A failed
  // conversion sends nothing and is the result (logged; the session is
  // released). A failed or late send is only logged: the result is the
  // session release's. Error 22, naming the handle, when the session cannot
  // be acquired (nothing converted), and without a browse request (nothing
  // sent). On success the parameter is deleted; on any error it stays the
  // caller's (agents/azure_ad_browse_conversion.cpp).
  CUrError HandleBrowseReqMsg(MsgHandlerParam* param) override;
  // Answers success without work; the request parameter stays the
  // caller's (the file-system base would delete it).
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) override;
  // Whether the committed-jobs cache holds the job under the database
  // group; the database name is not used.
  bool isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                      const std::string& dbName) override;
  using IdxLuceneFSApp::PlayActionLog;
  // Names the collection of the stream's database, then the file-system
  // playback (agents/agent_job_steps.h).
  CUrError PlayActionLog(const std::string& path, long long serialId, unsigned int& counter,
                         unsigned long jobId, unsigned int reconTaskId,
                         Indexing::StreamInfo* stream) override;
  using IdxLuceneFSApp::CommitJob;
  // The base job-end step (agents/agent_job_steps.h).
  CUrError CommitJob() override;
  // The job into the committed-jobs cache, then the base clean-up
  // (core/job_lock.h): run by the job end after its report of success.
  CUrError CleanupLogs(Indexing::StreamInfo* stream) override;
  // Success without work.
  CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq* request) override;
  // Browse and restore have nothing to answer from: both succeed and send
  // nothing, and every request is a browse (operation 0), so browse
  // processing only ever runs Browse.
  CUrError Browse(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                  std::unique_ptr<GResultItem2BrowseDataConverter>& converter) override;
  CUrError Restore(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                   RestoreResultProcessor& results) override;
  BROWSE_REQ_OPTYPE GetBrowseReqOpType(databrowse::BrowseRequest& request) override;
  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
  int GetCollectType() override;  // 6
};

}  // namespace I2
