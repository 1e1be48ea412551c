// The identity of the backup set being played, resolved from the
// configuration once per backup-set GUID and process.
//
// A resolution runs without the lock and takes the write lock only to
// store: two work items that miss one key at once both resolve it, and the
// later store wins (both resolved the same configuration).

#include <map>

#include "exchange/idx_exchange_app.h"
#include "platform/base/kw_locks.h"
#include "platform/services/config_objects.h"

namespace I2 {

namespace {

// Application kind of ApplicationId that names a subclient's application.
constexpr int kSubclientApplication = 2;

// Built at load in this order and destroyed in the reverse one.
std::map<std::string, AppInfo> bkpsetGuidMap;
Utils::RWLock bkpSetGuidMapLock;

// The cached identity of the key, if any.
bool FindCached(const std::string& key, AppInfo& info) {
  Utils::ScopedRWLock read(bkpSetGuidMapLock, false);
  if (!read.held()) return false;
  const auto found = bkpsetGuidMap.find(key);
  if (found == bkpsetGuidMap.end()) return false;
  info = found->second;
  return true;
}

void StoreCached(const std::string& key, const AppInfo& info) {
  Utils::ScopedRWLock write(bkpSetGuidMapLock, true);
  if (write.held()) bkpsetGuidMap[key] = info;
}

// The Exchange kind of the backup set: 1 (user mailboxes) unless the
// configuration reports another.
uint64_t BackupSetType(BackupSet& backupSet) {
  int32_t type = App::EXCHANGE_USER_MAILBOX;
  auto* exchangeSet = dynamic_cast<ExchangeMonosweepBackupSet*>(&backupSet);
  if (exchangeSet != nullptr) exchangeSet->getBackupsetType(type, nullptr);
  return static_cast<uint64_t>(type);
}

// What the application's objects say of the rest of the identity; an
// object the configuration does not have leaves its fields empty.
void FillFromApplication(ApplicationId& application, BackupSet& backupSet, AppInfo& info) {
  info.backupSet.id = backupSet.getBackupSetId(nullptr);
  info.backupSet.guid = backupSet.getGUIDStr(nullptr);
  info.backupSetType = BackupSetType(backupSet);
  const ::Instance* instance = application.getInstance(nullptr);
  info.instance.id = instance != nullptr ? instance->getInstanceId(nullptr) : 0;
  info.instance.guid = instance != nullptr ? instance->getGUIDStr(nullptr) : std::string();
  const KWClient* client = application.getClient(nullptr);
  uint64_t clientId = 0;
  if (client != nullptr) client->getClientId(clientId, nullptr);
  info.client.id = clientId;
  info.client.guid = client != nullptr ? client->getGUIDStr(nullptr) : std::string();
  info.appType = application.getAppType(nullptr);
  uint64_t plexaNumber = 0;
  const Plexa* plexa = application.getPlexa(nullptr);
  if (plexa != nullptr) plexa->getPlexaNumber(plexaNumber, nullptr);
  info.plexaNumber = plexaNumber;
  info.useSharedCollection = backupSet.getUseSharedCollectionForCaseManager(nullptr);
}

}  // namespace

CUrError IdxExchangeApp::populateAppInfo(std::string backupSetGuid, std::string appGuid) {
  if (FindCached(backupSetGuid, m_appInfo)) return CUrError::Success();

  Subclient subclient(appGuid);
  subclient.lookup(nullptr);
  uint64_t subclientId = 0;
  subclient.getSubclientId(subclientId, nullptr);
  if (subclientId == 0) return FXERR(1003, "Failed to fetch the subclientId from the appGUID");

  ApplicationId application(kSubclientApplication, subclientId);
  m_appInfo.subclient.id = subclientId;
  m_appInfo.subclient.guid = appGuid;
  BackupSet* backupSet = application.getBackupSet(nullptr);
  if (backupSet == nullptr || backupSet->getGUIDStr(nullptr).empty()) {
    return FXERR(1003, "Failed to fetch the backupsetGUID from appGUID");
  }
  FillFromApplication(application, *backupSet, m_appInfo);
  EV_LOG(m_logger, 4, "getUseSharedCollectionForCaseManager[%s]",
         m_appInfo.useSharedCollection != 0 ? "TRUE" : "FALSE");
  StoreCached(backupSetGuid, m_appInfo);
  return CUrError::Success();
}

CUrError IdxExchangeApp::populateAppInfo(std::string backupSetGuid) {
  if (m_appInfo.backupSetType != 0) return CUrError::Success();
  if (FindCached(backupSetGuid, m_appInfo)) return CUrError::Success();
  EV_LOG(m_logger, -1, "AppId info not found for backupsetGUID[%s]", backupSetGuid.c_str());
  return FXERR(1001, "AppId info not found for backupsetGUID[%s]", backupSetGuid.c_str());
}

App::ExchangeMonosweepBackupsetType IdxExchangeApp::getMailboxType() const {
  return static_cast<App::ExchangeMonosweepBackupsetType>(
      static_cast<int32_t>(m_appInfo.backupSetType & 0xFFFFFFFFu));
}

bool IdxExchangeApp::isUserMbx() const { return getMailboxType() == App::EXCHANGE_USER_MAILBOX; }

bool IdxExchangeApp::isJournalMbx() const {
  return getMailboxType() == App::EXCHANGE_JOURNAL_MAILBOX;
}

bool IdxExchangeApp::isTrovewayMbx() const {
  return getMailboxType() == App::EXCHANGE_TROVEWAY_MAILBOX;
}

bool IdxExchangeApp::isJournalType() const { return isJournalMbx() || isTrovewayMbx(); }

bool IdxExchangeApp::isCaseManagerWithSharedCollection() {
  return isDataCopyJob() && m_appInfo.useSharedCollection != 0;
}

}  // namespace I2
