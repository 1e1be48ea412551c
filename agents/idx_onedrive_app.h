// The agent application for OneDrive (application type 200118).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a backslash and are
// case-sensitive. Its collect requests are of type 7, and a committed job's
// action logs are removed (when the settings allow it).
// Its browse requests bypass the consistency step and go straight to the
// browse pool. Its browse jobs have no archive-file version filters.
//
// Before a log is played the collection of the stream's database is named;
// after every log the file-system playback answers with success (a log
// held back for a running job and one already played included) the index
// statistics of the job's subclient are requested, unless the playback is
// a reconstruction. Opening a database looks up its cloud details and its
// collection. A committed job is recorded in the process-wide
// committed-jobs cache, which answers the committed check.
#pragma once

#include <memory>
#include <string>

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxOneDriveApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxOneDriveApp(unsigned long appType);
  ~IdxOneDriveApp() override;

  // Whether the committed-jobs cache holds the job under the database
  // group; the database name is not used.
  bool isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                      const std::string& dbName) override;
  using IdxLuceneFSApp::PlayActionLog;
  // Names the collection of the stream's database, then the file-system
  // playback (agents/agent_job_steps.h); after its success, unless the
  // playback is a reconstruction, the index statistics request (its result
  // ignored).
  CUrError PlayActionLog(const std::string& path, long long serialId, unsigned int& counter,
                         unsigned long jobId, unsigned int reconTaskId,
                         Indexing::StreamInfo* stream) override;
  using IdxLuceneFSApp::CommitJob;
  // The base job-end step (agents/agent_job_steps.h).
  CUrError CommitJob() override;
  // The job into the committed-jobs cache, then the base clean-up
  // (core/job_lock.h): run by the job end after its report of success.
  CUrError CleanupLogs(Indexing::StreamInfo* stream) override;
  // Success, filling nothing: a OneDrive browse job has no archive-file
  // version filters, so its searches carry no archive-file conditions.
  CUrError FillVersionFilters(databrowse::BrowseRequest& request,
                              SolrBrowseJobInfo* jobInfo) override;
  bool ShouldCleanupLogsAfterPlayback() override;  // true
  // The OneDrive preparer of the operation
  // (agents/kw_search_request_preparers_onedrive.h): find for 1, view all
  // versions for 4, browse for every other number (restore, erase and path
  // translation included). Never null.
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparer(
      BROWSE_REQ_OPTYPE opType) override;
  // None: these browses measure no folders, so a browse with folder sizes
  // switched on runs only its own search.
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseFolderSize() override;
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseSizeDistribution()
      override;
  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
  int GetCollectType() override;  // 7
  // Run by OpenDb (the mode is not used): the database's cloud details,
  // then its collection into the object's collection name
  // (agents/agent_job_steps.h).
  CUrError CreateDbCollectionIfNotExists(const db_params_t& params) override;

  // The index statistics request (agents/office365_idx_stats.h): one entry
  // for the job's subclient, of kind 0.
  CUrError SubmitPopulateIdxStatsReq();
};

}  // namespace I2
