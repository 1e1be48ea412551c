// The Exchange mailbox application (application type 137).
//
// It plays Exchange action logs item by item into user-mailbox cores, the
// journal core or collections, and commits, ages, prunes and live-updates
// Exchange indexes. Those operations come with the Exchange application's own
// build; until then each answers "not available" (error 1001) and the
// yes/no questions answer false.
#pragma once

#include <string>

#include "core/idx_lucene_app.h"

namespace I2 {

class IdxExchangeApp : public IdxLuceneApp {
 public:
  // The base part with (appType, deferred playback true). Cannot fail.
  explicit IdxExchangeApp(unsigned long appType);
  ~IdxExchangeApp() override;

  // Overrides of the base table, in its order.
  CUrError HandleBrowseReqMsg(MsgHandlerParam* param) override;
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) override;
  CUrError HandleLiveUpdateReq(MsgHandlerParam* param) override;
  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID* request) override;
  CUrError ValidateReqwithDb(Utils::data_req& request) override;
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID* request) override;
  CUrError ProcessIdxSubclientDeleteReq(DM2ContentIndexing::SubClientIdxServerInfo& info) override;
  CUrError HandleRollOverTLogReq(MsgHandlerParam* param) override;
  CUrError PlayCommand(databrowse::DatabaseInfo& database, Indexing::IdxCommand* command,
                       unsigned long long& itemCount) override;
  bool isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                      const std::string& dbName) override;
  CUrError InitializeSolrEngine(const db_params_t& params, bool) override;
  CUrError SubmitCommitChunk(IndexingJobInfo* jobInfo) override;
  CUrError SubmitCommitChunk(std::string text, IndexingJobInfo* jobInfo) override;
  CUrError SubmitCommitChunk(Indexing::PlayBackReq* request) override;
  using IdxLuceneApp::PlayActionLog;
  CUrError PlayActionLog(const std::string& path, long long serialId, unsigned int& counter,
                         unsigned long jobId, unsigned int reconTaskId,
                         Indexing::StreamInfo* stream) override;
  using IdxLuceneApp::CommitJob;
  CUrError CommitJob(const std::string& jobIdentifier, Indexing::StreamInfo* stream,
                     unsigned int reconTaskId, bool failed) override;
  CUrError FlushDocuments(std::string reason) override;
  CUrError CleanupLogs(Indexing::StreamInfo* stream) override;
  CUrError ProcessBrowseReq(databrowse::BrowseRequest* request,
                            BrowseResponseHandler* replies) override;
  CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq* request) override;
  bool ShouldCleanupLogsAfterPlayback() override;
};

}  // namespace I2
