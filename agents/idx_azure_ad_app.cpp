#include "agents/idx_azure_ad_app.h"

namespace I2 {

IdxAzureADApp::IdxAzureADApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_3) {
  m_deferredPlayback = true;
}

IdxAzureADApp::~IdxAzureADApp() = default;

CUrError IdxAzureADApp::ProcessIdxPruningRequestMsg(MsgHandlerParam*) {
  return CUrError::Success();
}

char IdxAzureADApp::GetDelimiter() { return '/'; }

bool IdxAzureADApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
