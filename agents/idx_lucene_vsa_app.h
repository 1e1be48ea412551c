// The agent application for virtual servers (application type 106).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a backslash and are
// compared without regard to case. Its browse handler and its browse
// operation are its own, and its browse jobs have no archive-file version
// filters; its browse, find and view-all-versions searches are made by
// preparers of its own.
#pragma once

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxLuceneVSAApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxLuceneVSAApp(unsigned long appType);
  ~IdxLuceneVSAApp() override;

  // The virtual-server browse handler: a stop request (operation 5) is
  // deleted and dropped; every other request goes straight to the browse
  // worker on the database pool under its session id's serial id, without
  // the storage-host client check and without the consistency step.
  // Success, and the parameter passes to the item or is deleted here; error
  // 22, parameter left to the caller, for a parameter that holds no browse
  // request.
  CUrError HandleBrowseReqMsg(MsgHandlerParam* param) override;

  // The virtual-server browse: a request whose first browse path is exactly
  // "\" or "/" browses the list of virtual machines, which the browse
  // preparer and the converter (a virtual-server converter) are told before
  // the search runs. Then one search through the browse preparer, replied
  // item by item; no folder sizes and no size distribution. Errors of the
  // preparation and of the search and reply step are returned; error 22
  // without a preparer.
  CUrError Browse(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                  std::unique_ptr<GResultItem2BrowseDataConverter>& converter) override;

  // Browse and filtered browse (0, 2): the browse preparer; find (1): the
  // find preparer; view all versions (4): its own preparer; any other
  // number: the file-system find preparer (kw_search_request_preparers_vsa.h).
  std::unique_ptr<KwSearchRequestPreparer> GetKwSearchRequestPreparer(
      BROWSE_REQ_OPTYPE opType) override;
  // Success, filling nothing: a virtual-server browse job has no archive-file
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
