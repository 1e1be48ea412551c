// The file-system application family.
//
// IdxLuceneFSApp is the base of the Windows and Unix file-system classes and
// of every agent application (virtual machines, cloud databases, SharePoint,
// OneDrive, Teams, Dynamics 365, Azure AD). It hands its work to the web
// server's index gateway through a web-server client set up in the mode the
// concrete class names. It is abstract: the path delimiter and the case rule
// of paths belong to the concrete classes.
//
// The client itself is not part of this build yet; the object keeps the mode
// it will be set up with. Operations that need the client, the metainfo
// collection or the browse processing answer "not available" (error 1001)
// until they are built.
#pragma once

#include <string>

#include "core/idx_lucene_app.h"
#include "platform/services/kw_web_srvr_client_mode.h"

namespace I2 {

class IdxLuceneFSApp : public IdxLuceneApp {
 public:
  // The base part with (appType, deferred playback true).
  IdxLuceneFSApp(unsigned long appType, KwWebSrvrClientInitMode mode);
  ~IdxLuceneFSApp() override;

  // Overrides of the base table, in its order.
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) override;
  CUrError GetAfileNumList(Indexing::AfileTobackupSetGUID* request) override;
  // Success: the family has nothing to validate against the database.
  CUrError ValidateReqwithDb(Utils::data_req& request) override;
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID* request) override;
  CUrError OpenDb(const db_params_t& params, DBMODE mode) override;
  CUrError HandleSearchReqMsg(MsgHandlerParam* param) override;
  CUrError PlayCommand(databrowse::DatabaseInfo& database, Indexing::IdxCommand* command,
                       unsigned long long& itemCount) override;
  // Not available yet: answers false (not committed).
  bool isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                      const std::string& dbName) override;
  // The three chunk commits succeed without work: the index gateway commits.
  CUrError SubmitCommitChunk(IndexingJobInfo* jobInfo) override;
  CUrError SubmitCommitChunk(std::string text, IndexingJobInfo* jobInfo) override;
  CUrError SubmitCommitChunk(Indexing::PlayBackReq* request) override;
  using IdxLuceneApp::PlayActionLog;
  CUrError PlayActionLog(const std::string& path, long long serialId, unsigned int& counter,
                         unsigned long jobId, unsigned int reconTaskId,
                         Indexing::StreamInfo* stream) override;
  CUrError FlushDocuments(std::string reason) override;
  CUrError ProcessBrowseReq(databrowse::BrowseRequest* request,
                            BrowseResponseHandler* replies) override;
  CUrError ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq* request) override;
  CUrError FillVersionFilters(databrowse::BrowseRequest& request,
                              SolrBrowseJobInfo* jobInfo) override;
  CUrError ProcessNoOpBrowseReq(databrowse::BrowseRequest* request) override;
  // False: the family keeps its action logs after playback.
  bool ShouldCleanupLogsAfterPlayback() override;
  // dir joined with the stream's database group: the family keeps one
  // action-log folder per database group.
  std::string FormJobDbLogDirPath(const std::string& dir, Indexing::StreamInfo& stream) override;

  // Operations the family adds.
  virtual char GetDelimiter() = 0;
  virtual bool GetIsCaseSensitive() = 0;

  // The chunk commit of one database: success without work.
  CUrError SubmitCommitChunk(const db_params_t& params);

  // The mode the object's web-server client is set up with.
  KwWebSrvrClientInitMode webClientMode() const { return m_webClientMode; }

 private:
  KwWebSrvrClientInitMode m_webClientMode;
};

}  // namespace I2
