#include "agents/idx_dynamic365_app.h"

namespace I2 {

IdxDynamic365App::IdxDynamic365App(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_3) {
  m_deferredPlayback = true;
}

IdxDynamic365App::~IdxDynamic365App() = default;

CUrError IdxDynamic365App::ProcessIdxPruningRequestMsg(MsgHandlerParam*) {
  return CUrError::Success();
}

char IdxDynamic365App::GetDelimiter() { return '/'; }

bool IdxDynamic365App::GetIsCaseSensitive() { return false; }

}  // namespace I2
