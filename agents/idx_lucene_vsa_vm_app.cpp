#include "agents/idx_lucene_vsa_vm_app.h"

namespace I2 {

IdxLuceneVSAVMApp::IdxLuceneVSAVMApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxLuceneVSAVMApp::~IdxLuceneVSAVMApp() = default;

char IdxLuceneVSAVMApp::GetDelimiter() { return '\\'; }

bool IdxLuceneVSAVMApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
