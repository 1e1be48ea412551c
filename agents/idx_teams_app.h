// The agent application for Teams (application type 200128).
//
// A file-system family application whose web-server client is set up in
// mode 3. Paths of its index are delimited by a slash and are
// compared without regard to case. Its browse side answers every request
// with an empty result.
#pragma once

#include <memory>

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxTeamsApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxTeamsApp(unsigned long appType);
  ~IdxTeamsApp() override;

  // Answers success without work; the request parameter stays the
  // caller's (the file-system base would delete it).
  CUrError ProcessIdxPruningRequestMsg(MsgHandlerParam* param) override;
  // Browse and restore have nothing to answer from: both succeed and send
  // nothing, and every request is a browse (operation 0), so browse
  // processing only ever runs Browse.
  CUrError Browse(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                  std::unique_ptr<GResultItem2BrowseDataConverter>& converter) override;
  CUrError Restore(databrowse::BrowseRequest& request, BrowseResponseHandler* replies,
                   RestoreResultProcessor& results) override;
  BROWSE_REQ_OPTYPE GetBrowseReqOpType(databrowse::BrowseRequest& request) override;
  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
};

}  // namespace I2
