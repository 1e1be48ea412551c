#include "fs/idx_lucene_fs_variants.h"

namespace I2 {

namespace {

// The Unix application type whose paths are compared without regard to case.
constexpr unsigned long kCaseInsensitiveUnixType = 63;

}  // namespace

bool ShouldSkipPlaybackForFS(unsigned int jobType) {
  return (jobType & (0x1u | 0x100u | 0x400u)) != 0;
}

IdxLuceneWinFSApp::IdxLuceneWinFSApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxLuceneWinFSApp::~IdxLuceneWinFSApp() = default;

bool IdxLuceneWinFSApp::ShouldSkipPlayback(unsigned int jobType) {
  return ShouldSkipPlaybackForFS(jobType);
}

char IdxLuceneWinFSApp::GetDelimiter() { return '\\'; }

bool IdxLuceneWinFSApp::GetIsCaseSensitive() { return false; }

IdxLuceneUnixFSApp::IdxLuceneUnixFSApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxLuceneUnixFSApp::~IdxLuceneUnixFSApp() = default;

bool IdxLuceneUnixFSApp::ShouldSkipPlayback(unsigned int jobType) {
  return ShouldSkipPlaybackForFS(jobType);
}

char IdxLuceneUnixFSApp::GetDelimiter() { return '/'; }

bool IdxLuceneUnixFSApp::GetIsCaseSensitive() { return getAppType() != kCaseInsensitiveUnixType; }

}  // namespace I2
