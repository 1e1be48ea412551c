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

CUrError IdxAzureADApp::Browse(databrowse::BrowseRequest&, BrowseResponseHandler*,
                               std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return CUrError::Success();
}

CUrError IdxAzureADApp::Restore(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                RestoreResultProcessor&) {
  return CUrError::Success();
}

BROWSE_REQ_OPTYPE IdxAzureADApp::GetBrowseReqOpType(databrowse::BrowseRequest&) {
  return BROWSE_OP_BROWSE;
}

char IdxAzureADApp::GetDelimiter() { return '/'; }

bool IdxAzureADApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
