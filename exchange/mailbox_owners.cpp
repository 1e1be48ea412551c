// The owner of an item's mailbox: from the item itself, from the
// process-wide owner map, or from the application manager, once per
// mailbox and process.
//
// The map's lock is held only for one find-and-copy or find-and-insert;
// the application manager is asked without it, so two workers that miss
// the same mailbox at once may both ask. The map keeps the first answer,
// each worker uses its own.

#include <atomic>
#include <map>

#include "core/setting_reader.h"
#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "platform/base/config_keys.h"
#include "platform/base/kw_locks.h"
#include "platform/messages/agt.h"
#include "platform/services/app_mgr_sp.h"

namespace I2 {

namespace {

// Message type of Agt::GetExchangeCloudAppUserRequest.
constexpr uint32_t kCloudAppUserRequestType = 0x160E04BF;

std::map<std::string, Triplet> mTriplet;  // mailbox GUID to owner
Utils::RWLock mTripletLock;               // guards mTriplet

// The stored owner of a mailbox, when there is one.
bool FindOwner(const std::string& mailboxGUID, Triplet& triplet) {
  Utils::ScopedRWLock lock(mTripletLock, false);
  const auto found = mTriplet.find(mailboxGUID);
  if (found == mTriplet.end()) return false;
  triplet = found->second;
  return true;
}

// The owner the item names in its Exchange properties, when it names one.
bool OwnerFromItem(Indexing::IdxItem* item, const std::string& mailboxGUID, Triplet& owner) {
  const LxMessageBase* address =
      ExchangeItem::Child(ExchangeItem::ExchangeProperties(item),
                          IdxMetadata::ExchangeProperties::kOwnerAddress);
  if (address == nullptr) return false;
  owner = Triplet(ExchangeItem::Text(address, IdxMetadata::AddressInfo::kDisplayNames),
                  ExchangeItem::Text(address, IdxMetadata::AddressInfo::kSmtpAddresses),
                  mailboxGUID);
  return true;
}

}  // namespace

CUrError IdxExchangeApp::addToTripletMap(std::string& mailboxGUID, Triplet& triplet) {
  Utils::ScopedRWLock lock(mTripletLock, true);
  if (mTriplet.emplace(mailboxGUID, triplet).second) {
    EV_LOG(m_logger, 2, "Added key mailboxGUID[%s], value displayName[%s] and smtpAddress[%s]",
           mailboxGUID.c_str(), triplet.displayName.c_str(), triplet.smtpAddress.c_str());
  }
  return CUrError::Success();
}

CUrError IdxExchangeApp::getTripletInfoFromMap(std::string& mailboxGUID, Triplet& triplet) {
  if (FindOwner(mailboxGUID, triplet)) return CUrError::Success();
  return FXERR(1011, "Triplet info is missing for mxbGUID[%s]", mailboxGUID.c_str());
}

std::string IdxExchangeApp::getKwOwnerDispName(Triplet& triplet) {
  if (triplet.displayName.empty()) return std::string();
  std::string name;
  name.reserve(triplet.displayName.size() + triplet.smtpAddress.size() + 3);
  name.append(triplet.displayName).append(" (").append(triplet.smtpAddress).append(")");
  return name;
}

CUrError IdxExchangeApp::populateAndFetchTriplet(Indexing::IdxItem* item, std::string& mailboxGUID,
                                                 Triplet& triplet, std::string& folderPath) {
  Triplet* owner = nullptr;
  CUrError err = fetchOwner(item, mailboxGUID, triplet, folderPath, owner);
  if (owner != nullptr && owner != &triplet) triplet = *owner;
  return err;
}

CUrError IdxExchangeApp::fetchOwner(Indexing::IdxItem* item, std::string& mailboxGUID,
                                    Triplet& triplet, std::string& folderPath, Triplet*& owner) {
  owner = nullptr;
  mailboxGUID.clear();
  CUrError err = getMailboxGUID(item, mailboxGUID, folderPath);
  if (err.IsError()) return FXPUSH(err);

  // The items of a mailbox come one after another, and a stored owner
  // never changes: the last one found serves without the map's lock. The
  // map already holds it, so an owner the item names would not be stored.
  if (!m_lastOwnerMailbox.empty() && m_lastOwnerMailbox == mailboxGUID) {
    owner = &m_lastOwner;
    return CUrError::Success();
  }
  Triplet itemOwner;
  if (OwnerFromItem(item, mailboxGUID, itemOwner)) addToTripletMap(mailboxGUID, itemOwner);
  if (FindOwner(mailboxGUID, triplet)) {
    m_lastOwnerMailbox = mailboxGUID;
    m_lastOwner = triplet;
    owner = &triplet;
    return CUrError::Success();
  }

  triplet.guid = mailboxGUID;
  EV_LOG(m_logger, 3,
         "Mailbox GUID[%s] triplet info. not found in the meta data. Fetching from the AppMgr.",
         mailboxGUID.c_str());
  if (getTripletInfoFromAppMgr(mailboxGUID, triplet).IsError()) {
    return FXERR(1011, "Mailbox GUID[%s] triplet info. not found", mailboxGUID.c_str());
  }
  addToTripletMap(mailboxGUID, triplet);
  owner = &triplet;
  return CUrError::Success();
}

CUrError IdxExchangeApp::getTripletInfoFromAppMgr(const std::string& mailboxGUID,
                                                  Triplet& triplet) {
  Agt::GetExchangeCloudAppUserRequest request;
  Agt::GetExchangeCloudAppUserResponse response;
  // The application manager keys subclients by their signed 32-bit id.
  const auto subclientId = static_cast<int32_t>(getAppInfo().subclient.id);
  request.GetMessage(Agt::GetExchangeCloudAppUserRequest::kApplication)
      .SetInt64(Agt::CloudAppEntity::kSubclientId, subclientId);
  request.GetMessage(Agt::GetExchangeCloudAppUserRequest::kMailbox)
      .SetString(Agt::CloudMailbox::kMailboxGuid, mailboxGUID);

  CUrError err = Utils::ExecuteAppMgrSP(kCloudAppUserRequestType, request, response);
  if (err.IsError()) return FXPUSH(err);

  const LxMessageBase* user =
      ExchangeItem::Child(ExchangeItem::Child(&response, Agt::GetExchangeCloudAppUserResponse::kResult),
                          Agt::CloudAppUserResult::kUser);
  triplet.smtpAddress = ExchangeItem::Text(user, Agt::CloudAppUser::kSmtpAddress);
  triplet.displayName = ExchangeItem::Text(user, Agt::CloudAppUser::kDisplayName);
  triplet.domainAlias = ExchangeItem::Text(user, Agt::CloudAppUser::kDomainAlias);
  return CUrError::Success();
}

bool isPopulateGUIDs() {
  static std::atomic<int> populateGUIDs(-1);
  if (populateGUIDs.load() >= 0) return populateGUIDs.load() != 0;
  const int value =
      ReadSettingWhileNegative(populateGUIDs, CONFIGID_INDEXSERVER_EXCHANGE_POPULATE_RECIPIENT_GUIDS);
  Utils::DbgLogger logger;
  EV_LOG(logger, 0, "populateGUIDs:[%s]", value != 0 ? "TRUE" : "FALSE");
  return value != 0;
}

}  // namespace I2
