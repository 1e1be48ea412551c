#include "agents/idx_lucene_vsa_vm_app.h"

namespace I2 {

namespace {

// The views whose logs hold file-level items; compared byte for byte.
const char kDefaultView[] = "default";
const char kFileView[] = "VSAFILEVIEW";

}  // namespace

IdxLuceneVSAVMApp::IdxLuceneVSAVMApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxLuceneVSAVMApp::~IdxLuceneVSAVMApp() = default;

bool IdxLuceneVSAVMApp::ShouldSkipViewForPlayback(const std::string&, const std::string& view) {
  return view != kDefaultView && view != kFileView;
}

char IdxLuceneVSAVMApp::GetDelimiter() { return '\\'; }

bool IdxLuceneVSAVMApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
