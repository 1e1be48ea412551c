#include "agents/idx_teams_app.h"

namespace I2 {

IdxTeamsApp::IdxTeamsApp(unsigned long appType) : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_3) {
  m_deferredPlayback = true;
}

IdxTeamsApp::~IdxTeamsApp() = default;

CUrError IdxTeamsApp::ProcessIdxPruningRequestMsg(MsgHandlerParam*) { return CUrError::Success(); }

CUrError IdxTeamsApp::Browse(databrowse::BrowseRequest&, BrowseResponseHandler*,
                             std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return CUrError::Success();
}

CUrError IdxTeamsApp::Restore(databrowse::BrowseRequest&, BrowseResponseHandler*,
                              RestoreResultProcessor&) {
  return CUrError::Success();
}

BROWSE_REQ_OPTYPE IdxTeamsApp::GetBrowseReqOpType(databrowse::BrowseRequest&) {
  return BROWSE_OP_BROWSE;
}

char IdxTeamsApp::GetDelimiter() { return '/'; }

bool IdxTeamsApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
