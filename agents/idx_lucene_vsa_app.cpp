#include "agents/idx_lucene_vsa_app.h"

namespace I2 {

IdxLuceneVSAApp::IdxLuceneVSAApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxLuceneVSAApp::~IdxLuceneVSAApp() = default;

char IdxLuceneVSAApp::GetDelimiter() { return '\\'; }

bool IdxLuceneVSAApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
