/*
 * Answers the questions file-system playback and path handling ask of an application: the path
 * delimiter, whether case counts, and which jobs and views to leave out. The Windows and Unix
 * classes pass the job and view questions to the same two free functions, so a change there alters
 * both families. The delimiter and the case rule are answered by each class itself, on Unix with
 * the application type as a deciding input.
 */
#include "fs/idx_lucene_fs_variants.h"

#include "platform/services/zentra_call_helper.h"

namespace I2 {

namespace {

// The Unix application type whose paths are compared without regard to case.
constexpr unsigned long kCaseInsensitiveUnixType = 63;

}  // namespace

bool ShouldSkipPlaybackForFS(unsigned int jobType) {
  // One matching bit is enough: 0x102 is skipped because of 0x100, while 0x2 is played.
  return (jobType & (0x1u | 0x100u | 0x400u)) != 0;
}

bool ShouldSkipViewForFSPlayback(const std::string& dbGroup, const std::string& view) {
  bool isLaptop = false;
  // Asked before the name is compared, so even the view "default" costs a lookup.
  const CUrError err = Utils::ZentraCallHelper::Instance(false)->IsCloudLaptop(dbGroup, isLaptop);
  if (err.IsError() || isLaptop) return false;
  return view != "default";
}

IdxLuceneWinFSApp::IdxLuceneWinFSApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxLuceneWinFSApp::~IdxLuceneWinFSApp() = default;

bool IdxLuceneWinFSApp::ShouldSkipPlayback(unsigned int jobType) {
  return ShouldSkipPlaybackForFS(jobType);
}

char IdxLuceneWinFSApp::GetDelimiter() { return '\\'; }

bool IdxLuceneWinFSApp::GetIsCaseSensitive() { return false; }

bool IdxLuceneWinFSApp::ShouldSkipViewForPlayback(const std::string& dbGroup,
                                                  const std::string& view) {
  return ShouldSkipViewForFSPlayback(dbGroup, view);
}

IdxLuceneUnixFSApp::IdxLuceneUnixFSApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxLuceneUnixFSApp::~IdxLuceneUnixFSApp() = default;

bool IdxLuceneUnixFSApp::ShouldSkipPlayback(unsigned int jobType) {
  return ShouldSkipPlaybackForFS(jobType);
}

char IdxLuceneUnixFSApp::GetDelimiter() { return '/'; }

bool IdxLuceneUnixFSApp::GetIsCaseSensitive() { return getAppType() != kCaseInsensitiveUnixType; }

bool IdxLuceneUnixFSApp::ShouldSkipViewForPlayback(const std::string& dbGroup,
                                                   const std::string& view) {
  return ShouldSkipViewForFSPlayback(dbGroup, view);
}

}  // namespace I2
