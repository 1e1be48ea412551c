// The agent application for virtual machines (application type 200108).
//
// A file-system family application whose web-server client is set up in
// mode 2. Paths of its index are delimited by a backslash and are
// compared without regard to case. Only the logs of its file views are
// played; it is otherwise the file-system base, its browse side included.
#pragma once

#include <string>

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

class IdxLuceneVSAVMApp : public IdxLuceneFSApp {
 public:
  // Cannot fail.
  explicit IdxLuceneVSAVMApp(unsigned long appType);
  ~IdxLuceneVSAVMApp() override;

  // True (the log is recorded as played, not collected) unless the view is
  // exactly "default" or "VSAFILEVIEW"; the database group is not used.
  bool ShouldSkipViewForPlayback(const std::string& dbGroup, const std::string& view) override;
  char GetDelimiter() override;
  bool GetIsCaseSensitive() override;
};

}  // namespace I2
