#include "agents/idx_sharepoint_app.h"

namespace I2 {

IdxSharePointApp::IdxSharePointApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {
  m_deferredPlayback = true;
  m_browseBypass = true;
}

IdxSharePointApp::~IdxSharePointApp() = default;

char IdxSharePointApp::GetDelimiter() { return '\\'; }

bool IdxSharePointApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
