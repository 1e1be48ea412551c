// The agent application for virtual machines (application type 200108).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a backslash and are
// compared without regard to case. Its own operations come with the agent
// applications' build; until then it behaves as the file-system base.
#pragma once

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxLuceneVSAVMApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxLuceneVSAVMApp(unsigned long appType);
  ~IdxLuceneVSAVMApp() override;

  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
};

}  // namespace I2
