// The agent application for SharePoint (application type 78).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a backslash and are
// compared without regard to case. Its collect requests are of type 5, and
// a committed job's action logs are removed (when the settings allow it).
// Its browse requests bypass the consistency step and go straight to the
// browse pool. A request that carries the restore flag is a restore, and
// its browse jobs have no archive-file version filters.
//
// A restore first adds the parent folders of its paths to the restore
// result (one graph search over the index), then runs the file-system
// restore, whose every item, every version included, is handed on. Its
// searches are prepared by the SharePoint preparers
// (agents/kw_search_request_preparers_sharepoint.h).
//
// Opening a database looks up its cloud details and its collection. A
// committed job is recorded in the process-wide committed-jobs cache, which
// answers the committed check; its job-end step then requests the index
// statistics of the job's subclient, unless the job asked to skip its
// job-end processing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxSharePointApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxSharePointApp(unsigned long appType);
  ~IdxSharePointApp() override;

  // Whether the committed-jobs cache holds the job under the database
  // group; the database name is not used.
  bool isJobCommitted(unsigned long jobId, const std::string& dbGroup,
                      const std::string& dbName) override;
  // The file-system job end, then, when its report of success was accepted
  // and the job information does not say to skip job-end processing, the
  // index statistics request (its result ignored). A call that finds the
  // job's end run by another work item answers that end's outcome and sends
  // nothing.
  CUrError CommitJob(const std::string& jobIdentifier, Indexing::StreamInfo* stream,
                     unsigned int reconTaskId, bool failed) override;
  // The base job-end step (agents/agent_job_steps.h).
  CUrError CommitJob() override;
  // The job into the committed-jobs cache, then the base clean-up
  // (core/job_lock.h): run by the job end after its report of success.
  CUrError CleanupLogs(Indexing::StreamInfo* stream) override;
  // Success, filling nothing: a SharePoint browse job has no archive-file
  // version filters, so its searches carry no archive-file conditions.
  CUrError FillVersionFilters(databrowse::BrowseRequest& request,
                              SolrBrowseJobInfo* jobInfo) override;
  bool ShouldCleanupLogsAfterPlayback() override;  // true
  // The SharePoint preparer of the operation: browse for 0 and 2, restore
  // for 3, view all versions for 4 and 13, find for every other number.
  // Never null.
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparer(
      BROWSE_REQ_OPTYPE opType) override;
  // None: these browses measure no folders, so a browse with folder sizes
  // switched on runs only its own search.
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseFolderSize() override;
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseSizeDistribution()
      override;
  // A request with the restore flag set is always a restore (operation 3),
  // whatever its type and options; any other takes the file-system rule.
  BROWSE_REQ_OPTYPE GetBrowseReqOpType(databrowse::BrowseRequest& request) override;
  // Whether archive files of jobs not yet committed count: only when the
  // request's include-running-jobs option is set and not 0. Reads only.
  bool ShouldIncludeRunningJobs(databrowse::BrowseRequest& request) override;
  // The parent walk on a copy of the request, then the file-system
  // restore of the request. A failed walk is returned and nothing is
  // restored.
  CUrError Restore(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                   RestoreResultProcessor& results) override;
  // Hands every item of the page to the processor, in order, with the
  // delimiter; the first refusal ends the page with its error. The key is
  // neither read nor written.
  CUrError ProcessRestoreResultItemList(std::vector<DM2ContentIndexing::GResultItem>* items,
                                        std::string& previousKey,
                                        RestoreResultProcessor& results) override;
  // The core type of the job-committed marker: 4.
  void SetCoreTypeForAFileInfoCommand(App::KWCentralIndexItemReq& req) override;
  // "http://<host>:<port>/solr/sharepointindex_<first>_<second>". The
  // empty text (no URL) when a name is neither empty nor a plain
  // collection name (Utils::IsUrlNameComponent).
  std::string FormSolrSeverURL(const std::string& host, const unsigned long& port,
                               const std::string& first, const std::string& second) override;
  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
  int GetCollectType() override;  // 5
  // Run by OpenDb (the mode is not used): the database's cloud details,
  // then its collection into the object's collection name
  // (agents/agent_job_steps.h).
  CUrError CreateDbCollectionIfNotExists(const db_params_t& params) override;

  // The index statistics request (agents/office365_idx_stats.h): one entry
  // for the job's subclient, of kind 0.
  CUrError SubmitPopulateIdxStatsReq();

  // The parent walk of a restore: the parent-folder search of the request
  // (KwSearchRequestPreparerForSharePointFetchParentGUID) through the
  // object's web-server client, every result handed to the processor with
  // the delimiter. The end of the results is success; a preparation error
  // or a refused item is returned without a reply; a failed search is
  // returned after one error reply with code 1 (the search-failure message
  // 0xE000130 for 1015, else the error's text).
  CUrError FetchParentsRecursivelyForRestorePaths(databrowse::BrowseRequest request,
                                                  BrowseResponseHandler* replies,
                                                  RestoreResultProcessor& results);
};

}  // namespace I2
