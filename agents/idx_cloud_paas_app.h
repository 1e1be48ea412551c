// The agent application for cloud databases (application type 200115).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a slash and are
// compared without regard to case. Its collect requests are of type 3. Its
// browse jobs have no archive-file version filters, and its browse, find
// and filtered browse list backups by the properties of their database
// service through a preparer of its own. The committed check asks the
// metainfo collection, as the file-system base does.
#pragma once

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxCloudPaaSApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxCloudPaaSApp(unsigned long appType);
  ~IdxCloudPaaSApp() override;

  // Browse, find and filtered browse (0 to 2): the cloud-database browse
  // preparer (kw_search_request_preparer_cloud_paas.h); any other number:
  // the file-system find preparer.
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparer(
      BROWSE_REQ_OPTYPE opType) override;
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
