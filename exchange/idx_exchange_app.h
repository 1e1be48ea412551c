// The Exchange mailbox application (application type 137).
//
// It plays Exchange action logs item by item into user-mailbox cores, the
// journal core or collections, and commits, ages, prunes and live-updates
// Exchange indexes. An object carries the state of one work item: the
// identity of the backup set being played, the mailbox GUID of the item
// being written, the field-name table of the deployment kind, the Solr
// routing state (with the Solr client) and the live-update batch.
//
// Browse requests are dropped unanswered. Destroying an object sends
// nothing: documents the routing state still holds are lost, so every
// playback flushes them explicitly.
//
// The operations not offered yet answer "not available" (error 1001) and
// the yes/no questions answer false.
#pragma once

#include <string>

#include "core/app_info.h"
#include "core/idx_lucene_app.h"
#include "exchange/repair/idx_ex_live_update_playback_handler.h"
#include "exchange/solr_engine_info.h"
#include "platform/messages/idx_cmd_type.h"

namespace Indexing {
class IdxAfileInfo;
class IdxItem;
}  // namespace Indexing

namespace I2 {

class IdxExchangeFieldMapping;

class IdxExchangeApp : public IdxLuceneApp {
 public:
  // The base part with (appType, deferred playback true), an empty
  // identity, no mailbox GUID, no field-name table. Cannot fail.
  explicit IdxExchangeApp(unsigned long appType);
  // Sends nothing (see above).
  ~IdxExchangeApp() override;

  // Overrides of the base table, in its order.
  // Drops a browse request unanswered, deleting the parameter; Success for
  // none. A parameter without a browse request is refused with 22 and left
  // to the caller.
  CUrError HandleBrowseReqMsg(MsgHandlerParam* param) override;
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) override;
  CUrError HandleLiveUpdateReq(MsgHandlerParam* param) override;
  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID* request) override;  // Success
  CUrError ValidateReqwithDb(Utils::data_req& request) override;               // Success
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
  // Success; nothing is sent.
  CUrError ProcessBrowseReq(databrowse::BrowseRequest* request,
                            BrowseResponseHandler* replies) override;
  CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq* request) override;  // Success
  bool ShouldCleanupLogsAfterPlayback() override;  // true

  // Commands that need nothing of this application: Success. The two
  // texts are the view and the part of the command's database.
  CUrError HandleAFileInfo(Indexing::IdxAfileInfo* info, Indexing::IdxCmdType type);
  CUrError DeleteItem(const std::string& view, const std::string& part, Indexing::IdxItem* item);
  CUrError EraseItem(const std::string& view, const std::string& part,
                     Indexing::IdxCommand* command);

  std::string getBackupsetGUID() const { return m_appInfo.backupSet.guid; }
  AppInfo getAppInfo() const { return m_appInfo; }

 protected:
  AppInfo m_appInfo;                 // identity of the backup set being played
  std::string m_mailboxGUID;         // mailbox of the item being written
  IdxExchangeFieldMapping* m_fieldMapping = nullptr;  // process-wide, not owned
  SolrEngineInfo m_solrEngineInfo;   // routing state, owns the Solr client
  IdxExLiveUpdatePlayBackHandler m_liveUpdateBatch;
};

}  // namespace I2
