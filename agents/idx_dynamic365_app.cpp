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

CUrError IdxDynamic365App::Browse(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                  std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return CUrError::Success();
}

CUrError IdxDynamic365App::Restore(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                   RestoreResultProcessor&) {
  return CUrError::Success();
}

BROWSE_REQ_OPTYPE IdxDynamic365App::GetBrowseReqOpType(databrowse::BrowseRequest&) {
  return BROWSE_OP_BROWSE;
}

char IdxDynamic365App::GetDelimiter() { return '/'; }

bool IdxDynamic365App::GetIsCaseSensitive() { return false; }

}  // namespace I2
