// The agent application for cloud databases (application type 200115).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a slash and are
// compared without regard to case. Its own operations come with the agent
// applications' build; until then it behaves as the file-system base.
#pragma once

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxCloudPaaSApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxCloudPaaSApp(unsigned long appType);
  ~IdxCloudPaaSApp() override;

  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
};

}  // namespace I2
