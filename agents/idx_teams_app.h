// The agent application for Teams (application type 200128).
//
// A file-system family application whose web-server client is set up in
// mode 3. Paths of its index are delimited by a slash and are
// compared without regard to case. Its collect requests are of type 9.
//
// Before a log is played the collection of the stream's database is named.
// A committed job is recorded in the process-wide committed-jobs cache,
// which answers the committed check. After each job end that is no
// reconstruction the index statistics of the job's subclient are
// requested. Pruning and live updates succeed without work; its browse side
// answers every request with an empty result.
#pragma once

#include <memory>
#include <string>

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxTeamsApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxTeamsApp(unsigned long appType);
  ~IdxTeamsApp() override;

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
  // The file-system job end, then, when its report of success was accepted
  // and the job is no reconstruction, the index statistics request (its
  // result ignored). A call that finds the job's end run by another work
  // item answers that end's outcome and sends nothing.
  CUrError CommitJob(const std::string& jobIdentifier, Indexing::StreamInfo* stream,
                     unsigned int reconTaskId, bool failed) override;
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
  int GetCollectType() override;  // 9

  // The index statistics request (agents/office365_idx_stats.h): one entry
  // for the job's subclient, of kind 0.
  CUrError SubmitPopulateIdxStatsReq();
};

}  // namespace I2
