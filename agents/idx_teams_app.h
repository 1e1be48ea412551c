// The agent application for Teams (application type 200128).
//
// A file-system family application whose web-server client is set up in
// mode 3. Paths of its index are delimited by a slash and are
// compared without regard to case. Its own operations come with the agent
// applications' build; until then it behaves as the file-system base.
#pragma once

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
  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
};

}  // namespace I2
