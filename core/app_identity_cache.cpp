// The application identity cache: application GUID to the subclient and
// client ids behind it, asked of the configuration once per GUID and kept
// for the life of the process.
//
// Every call, the configuration queries of a miss included, runs under the
// one critical section, so resolutions are serialised process-wide. Only an
// identity whose every query answered is stored: an id the configuration did
// not give would otherwise be sent for that application until the service
// restarts. A failed resolution leaves no trace, and the next call asks
// again.

#include "core/idx_lucene_app.h"
#include "platform/base/kw_locks.h"
#include "platform/services/config_objects.h"

namespace I2 {

namespace {

// Application kind of ApplicationId that names a subclient's application.
constexpr int kSubclientApplication = 2;

// Resolves the subclient and client ids of a GUID through the configuration.
CUrError ResolveIdentity(const std::string& appGuid, uint64_t& subclientId, uint64_t& clientId) {
  Subclient subclient(appGuid);
  const int found = subclient.lookup(nullptr);
  if (found != 0) {
    return FXERR(1001, "Failed to get subclient id for subclient guid [%s], ret [%d]",
                 appGuid.c_str(), found);
  }
  const int idResult = subclient.getSubclientId(subclientId, nullptr);
  if (idResult != 0) {
    return FXERR(1001, "Failed to get subclient id for subclient guid [%s], ret [%d]",
                 appGuid.c_str(), idResult);
  }
  ApplicationId application(kSubclientApplication, subclientId);
  KWClient* client = application.getClient(nullptr);
  if (client == nullptr) {
    return FXERR(1001, "Failed to get client of subclient id [%llu] for subclient guid [%s]",
                 static_cast<unsigned long long>(subclientId), appGuid.c_str());
  }
  const int clientResult = client->getClientId(clientId, nullptr);
  if (clientResult != 0) {
    return FXERR(1001, "Failed to get client id for subclient guid [%s], ret [%d]",
                 appGuid.c_str(), clientResult);
  }
  return CUrError::Success();
}

}  // namespace

// Built at load in this order and destroyed in the reverse one.
std::map<std::string, AppInfo> IdxLuceneApp::m_AppGuidToAppInfoMap;
KwCriticalSection IdxLuceneApp::m_AppGuidToAppInfoMapLock;

CUrError IdxLuceneApp::GetAppIdForAppGuid(std::string appGuid, AppInfo& info) {
  KwCriticalSectionLock lock(&m_AppGuidToAppInfoMapLock);
  const auto cached = m_AppGuidToAppInfoMap.find(appGuid);
  if (cached != m_AppGuidToAppInfoMap.end()) {
    info = cached->second;
    return CUrError::Success();
  }
  uint64_t subclientId = 0;
  uint64_t clientId = 0;
  CUrError err = ResolveIdentity(appGuid, subclientId, clientId);
  if (err.IsError()) return FXPUSH(err);
  info.subclient.id = subclientId;
  info.client.id = clientId;
  m_AppGuidToAppInfoMap.emplace(appGuid, info);
  return CUrError::Success();
}

CUrError IdxLuceneApp::GetAppIdForAppGuid(std::string appGuid, unsigned long& appId) {
  AppInfo info;
  CUrError err = GetAppIdForAppGuid(appGuid, info);
  if (err.IsError()) return FXPUSH(err);
  appId = info.subclient.id;
  return CUrError::Success();
}

}  // namespace I2
