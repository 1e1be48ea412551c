/*
 * Ties a browse session to a network session borrowed from a server. AcquireBrowseSession fills
 * the shared State, the getters read it, and ReleaseBrowseSession or the State destructor gives
 * the handle back.
 */
#include "platform/net/browse_session.h"

namespace I2 {

BrowseSession::BrowseSession() : m_state(std::make_shared<State>()) {}

BrowseSession::State::~State() {
  // Runs when the last holder of the state goes, and returns a session that was never released
  // explicitly.
  if (acquired && session != nullptr && server != nullptr) {
    server->ReleaseSession(handle);  // nobody is left to hear the result
  }
}

CKwNetwork* BrowseSession::GetSession() const { return m_state->session; }
CKwNetworkServer* BrowseSession::GetNetworkServer() const { return m_state->server; }
int64_t BrowseSession::GetHandle() const { return m_state->handle; }
bool BrowseSession::IsAcquired() const { return m_state->acquired; }

CUrError AcquireBrowseSession(BrowseSession& session, databrowse::BrowseRequest* request,
                              int64_t handle, CKwNetworkServer* server) {
  if (request == nullptr || server == nullptr) {
    return FXERR(22, "Cannot acquire browse session [%lld] without request or server",
                 static_cast<long long>(handle));
  }
  BrowseSession::State& state = *session.m_state;
  if (state.acquired) {
    return FXERR(22, "Browse session [%lld] is already acquired", static_cast<long long>(handle));
  }
  CKwNetwork* network = nullptr;
  CUrError err = server->AcquireSession(handle, network);
  if (err.IsError()) return FXPUSH(err);
  // The state is filled only after the server has succeeded, so a failed acquire leaves it
  // unchanged and can be tried again.
  state.session = network;
  state.server = server;
  state.handle = handle;
  state.acquired = true;
  return CUrError::Success();
}

CUrError ReleaseBrowseSession(BrowseSession& session, databrowse::BrowseRequest* /*request*/) {
  BrowseSession::State& state = *session.m_state;
  if (!state.acquired) return CUrError::Success();
  // Cleared before the server call, so even if that fails, neither a second release nor the
  // destructor returns the handle again.
  state.acquired = false;
  state.session = nullptr;
  CUrError err = state.server->ReleaseSession(state.handle);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
