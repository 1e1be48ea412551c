// The agent application for cloud databases (application type 200115).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a slash and are
// compared without regard to case. Its collect requests are of type 3. Its
// browse jobs have no archive-file version filters. The committed check
// asks the metainfo collection, as the file-system base does.
#pragma once

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxCloudPaaSApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxCloudPaaSApp(unsigned long appType);
  ~IdxCloudPaaSApp() override;

  // Success, filling nothing: a cloud-database browse job has no archive-file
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
  int GetCollectType() override;  // 3
};

}  // namespace I2
