// The agent application for SharePoint (application type 78).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a backslash and are
// compared without regard to case.
// Its browse requests bypass the consistency step and go straight to the
// browse pool. A request that carries the restore flag is a restore, and
// its browse jobs have no archive-file version filters. Its other operations
// come with the agent applications' build; until then it behaves as the
// file-system base.
#pragma once

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxSharePointApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxSharePointApp(unsigned long appType);
  ~IdxSharePointApp() override;

  // Success, filling nothing: a SharePoint browse job has no archive-file
  // version filters, so its searches carry no archive-file conditions.
  CUrError FillVersionFilters(databrowse::BrowseRequest& request,
                              SolrBrowseJobInfo* jobInfo) override;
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
  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
};

}  // namespace I2
