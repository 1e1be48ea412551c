// The agent application for OneDrive (application type 200118).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a backslash and are
// case-sensitive.
// Its browse requests bypass the consistency step and go straight to the
// browse pool. Its browse jobs have no archive-file version filters. Its
// other operations come with the agent applications' build; until then it
// behaves as the file-system base.
#pragma once

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxOneDriveApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxOneDriveApp(unsigned long appType);
  ~IdxOneDriveApp() override;

  // Success, filling nothing: a OneDrive browse job has no archive-file
  // version filters, so its searches carry no archive-file conditions.
  CUrError FillVersionFilters(databrowse::BrowseRequest& request,
                              SolrBrowseJobInfo* jobInfo) override;
  // None: these browses measure no folders, so a browse with folder sizes
  // switched on runs only its own search.
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseFolderSize() override;
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparerForBrowseSizeDistribution()
      override;
  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
};

}  // namespace I2
