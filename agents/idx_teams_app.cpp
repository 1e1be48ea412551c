#include "agents/idx_teams_app.h"

namespace I2 {

IdxTeamsApp::IdxTeamsApp(unsigned long appType) : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_3) {
  m_deferredPlayback = true;
}

IdxTeamsApp::~IdxTeamsApp() = default;

CUrError IdxTeamsApp::ProcessIdxPruningRequestMsg(MsgHandlerParam*) { return CUrError::Success(); }

char IdxTeamsApp::GetDelimiter() { return '/'; }

bool IdxTeamsApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
