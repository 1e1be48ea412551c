// The Windows and Unix file-system applications.
//
// Windows (application types 1, 11, 33, 34, 42, 43): paths delimited by a
// backslash, compared without regard to case. Unix (17, 18, 19, 20, 21, 29,
// 36, 38, 63, 64, 74): paths delimited by a slash and case-sensitive, except
// for type 63, whose paths are not. Both set up their web-server client in
// mode 2 and skip the playback of the job types ShouldSkipPlaybackForFS names.
#pragma once

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

// True when the job type has any of the bits 0x1, 0x100 and 0x400 set: the
// file-system playback leaves such jobs out.
bool ShouldSkipPlaybackForFS(unsigned int jobType);

class IdxLuceneWinFSApp : public IdxLuceneFSApp {
 public:
  explicit IdxLuceneWinFSApp(unsigned long appType);
  ~IdxLuceneWinFSApp() override;

  bool ShouldSkipPlayback(unsigned int jobType) override;
  char GetDelimiter() override;        // '\\'
  bool GetIsCaseSensitive() override;  // false
};

class IdxLuceneUnixFSApp : public IdxLuceneFSApp {
 public:
  explicit IdxLuceneUnixFSApp(unsigned long appType);
  ~IdxLuceneUnixFSApp() override;

  bool ShouldSkipPlayback(unsigned int jobType) override;
  char GetDelimiter() override;        // '/'
  bool GetIsCaseSensitive() override;  // true, except for application type 63
};

}  // namespace I2
