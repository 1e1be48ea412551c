// The Windows and Unix file-system applications.
//
// Windows (application types 1, 11, 33, 34, 42, 43): paths delimited by a
// backslash, compared without regard to case. Unix (17, 18, 19, 20, 21, 29,
// 36, 38, 63, 64, 74): paths delimited by a slash and case-sensitive, except
// for type 63, whose paths are not. Both set up their web-server client in
// mode 2, skip the playback of the job types ShouldSkipPlaybackForFS names
// and send only the view "default" of a backup set to the index gateway
// (ShouldSkipViewForFSPlayback).
#pragma once

#include <string>

#include "fs/idx_lucene_fs_app.h"

namespace I2 {

// True when the job type has any of the bits 0x1, 0x100 and 0x400 set: the
// file-system playback leaves such jobs out.
bool ShouldSkipPlaybackForFS(unsigned int jobType);

// True when the action logs of the view are not sent to the index gateway:
// every view but "default" (compared exactly), unless the backup set (the
// database group) belongs to a cloud laptop, whose views are all played.
// When the management server cannot answer the question, the view is
// played (false).
bool ShouldSkipViewForFSPlayback(const std::string& dbGroup, const std::string& view);

class IdxLuceneWinFSApp : public IdxLuceneFSApp {
 public:
  explicit IdxLuceneWinFSApp(unsigned long appType);
  ~IdxLuceneWinFSApp() override;

  // Ages archive files by deleting their records from the metainfo
  // collection (DeleteAfilesInSolr).
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID* request) override;

  bool ShouldSkipPlayback(unsigned int jobType) override;
  char GetDelimiter() override;        // '\\'
  bool GetIsCaseSensitive() override;  // false
  bool ShouldSkipViewForPlayback(const std::string& dbGroup, const std::string& view) override;
};

class IdxLuceneUnixFSApp : public IdxLuceneFSApp {
 public:
  explicit IdxLuceneUnixFSApp(unsigned long appType);
  ~IdxLuceneUnixFSApp() override;

  // Ages archive files by deleting their records from the metainfo
  // collection (DeleteAfilesInSolr).
  CUrError AgeAfiles(Indexing::AfileTobackupSetGUID* request) override;

  bool ShouldSkipPlayback(unsigned int jobType) override;
  char GetDelimiter() override;        // '/'
  bool GetIsCaseSensitive() override;  // true, except for application type 63
  bool ShouldSkipViewForPlayback(const std::string& dbGroup, const std::string& view) override;
};

}  // namespace I2
