/*
 * Resolves an application GUID to its subclient and client ids, keeping each success in a map that
 * later calls are answered from. A miss goes from subclient to application to client, each step
 * needing the one before, and the first failure ends the call with error 1001. Failures are not
 * stored, so the next call tries again.
 */
#include "core/app_identity.h"

#include <map>
#include <utility>

#include "core/idx_lucene_app.h"
#include "platform/base/kw_locks.h"
#include "platform/services/config_objects.h"

namespace I2 {

namespace {

// The process-wide cache, built at load time: application GUID to identity.
std::map<std::string, AppInfo> m_AppGuidToAppInfoMap;
// Covers search and insert together.
KwCriticalSection m_AppGuidToAppInfoMapLock;

}  // namespace

CUrError IdxLuceneApp::GetAppIdForAppGuid(std::string appGuid, AppInfo& info) {
  // Held for the whole call: misses are resolved one at a time.
  KwCriticalSectionLock lock(&m_AppGuidToAppInfoMapLock);
  const auto found = m_AppGuidToAppInfoMap.find(appGuid);
  if (found != m_AppGuidToAppInfoMap.end()) {
    info = found->second;
    return CUrError::Success();
  }

  Subclient subclient(appGuid);
  const int lookup = subclient.lookup(nullptr);
  if (lookup != 0) {
    return FXERR(1001, "Failed to get subclient id for subclient guid [%s], ret [%d]",
                 appGuid.c_str(), lookup);
  }
  uint64_t subclientId = 0;
  const int idResult = subclient.getSubclientId(subclientId, nullptr);
  if (idResult != 0) {
    return FXERR(1001, "Failed to get subclient id for subclient guid [%s], ret [%d]",
                 appGuid.c_str(), idResult);
  }
  ApplicationId application(2, subclientId);
  KWClient* client = application.getClient(nullptr);
  if (client == nullptr) {
    return FXERR(1001, "No client found for subclient guid [%s]", appGuid.c_str());
  }
  uint64_t clientId = 0;
  const int clientResult = client->getClientId(clientId, nullptr);
  if (clientResult != 0) {
    return FXERR(1001, "Failed to get client id for subclient guid [%s], ret [%d]",
                 appGuid.c_str(), clientResult);
  }

  // Written only once both ids are known, so a failed lookup leaves the caller's info as it was.
  info.subclient.id = subclientId;
  info.client.id = clientId;
  // The key cannot be present yet, as the lock has been held since the search.
  m_AppGuidToAppInfoMap.emplace(std::move(appGuid), info);
  return CUrError::Success();
}

CUrError IdxLuceneApp::GetAppIdForAppGuid(std::string appGuid, unsigned long& appId) {
  AppInfo info;
  CUrError err = GetAppIdForAppGuid(std::move(appGuid), info);
  // The lock is taken inside the other overload; appId is left alone on error.
  if (err.IsError()) return FXPUSH(err);
  appId = info.subclient.id;
  return CUrError::Success();
}

}  // namespace I2
