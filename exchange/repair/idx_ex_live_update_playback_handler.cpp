#include "exchange/repair/idx_ex_live_update_playback_handler.h"

#include <boost/algorithm/string/case_conv.hpp>

#include "platform/base/ev_debug.h"
#include "platform/base/log_writer.h"
#include "platform/messages/kw_entities.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

namespace {

constexpr char kInsertNewItems[] = "InsertNewItems";
constexpr char kUpdateMetadata[] = "UpdateMetadata";
// The operation type of a batch of new items.
constexpr int64_t kNewItemsOperation = 9;
constexpr size_t kBatchLimit = 50;
constexpr unsigned kClientBatchValue = 50;
constexpr databrowse::ObjectType kMailbox = static_cast<databrowse::ObjectType>(5);

bool HasSelectorPairs(const LxMessageBase& item) {
  const LxMessageBase* selector = item.FindMessage(App::KWCentralIndexItem::kSelector);
  return selector != nullptr && selector->ListSize(App::NameValueMaps::kNameValues) > 0;
}

bool IsKeyOfMessageOrFolder(databrowse::ObjectType type) {
  return type == 2 || type == 4;
}

// Whether the recovery point takes items of the mailbox; `compared` is the
// last entity GUID looked at.
bool InRecoveryPoint(const std::string& mailboxGuid,
                     const std::list<KwEntities::GenericEntity>& entities, std::string& compared) {
  for (const KwEntities::GenericEntity& entity : entities) {
    compared = entity.GetString(KwEntities::GenericEntity::kGuid);
    if (compared == mailboxGuid) return true;
  }
  return false;
}

CUrError InvalidPair(const FXCodeLocation& where, const char* format,
                     App::KWCentralIndexItem& item) {
  std::string xml;
  item.serialize(xml);
  EV_LOG(*g_ptrLogWriter, -1, format, xml.c_str());
  return FXErrorUtil::ErrorErrNo(where, 1001, format, xml.c_str());
}

}  // namespace

IdxExLiveUpdatePlayBackHandler::IdxExLiveUpdatePlayBackHandler() = default;

IdxExLiveUpdatePlayBackHandler::~IdxExLiveUpdatePlayBackHandler() = default;

CUrError IdxExLiveUpdatePlayBackHandler::playLiveUpdateCmd(
    App::KWCentralIndexItem* item, std::string mailboxGuid, int recoveryPointId,
    AppInfo& appInfo, bool addRoutingKey,
    std::list<KwEntities::GenericEntity>& recoveryPointEntities) {
  if (item == nullptr) {
    return FXERR(22, "No live-update item for mailbox [%s]", mailboxGuid.c_str());
  }
  std::string compared;
  if (recoveryPointId > 0 && !InRecoveryPoint(mailboxGuid, recoveryPointEntities, compared)) {
    EV_LOG(*g_ptrLogWriter, 4,
           "MailboxGUID reconsturction only. RecoveryPoint mailboxGUID[%s] and stream "
           "mailboxGUID[%s]",
           compared.c_str(), mailboxGuid.c_str());
    return CUrError::Success();
  }
  if (m_client == nullptr) {
    m_client = std::make_shared<KwWebSrvrClient>(KWWEBSRVR_INIT_MODE_3,
                                                 static_cast<uint64_t>(appInfo.client.id),
                                                 kClientBatchValue);
  }
  if (m_batch.ListSize(App::KWCentralIndexItemReq::kItems) == 0) {
    LxMessageBase& subclient = m_batch.GetMessage(App::KWCentralIndexItemReq::kApp);
    subclient.SetInt64(KwEntities::GenericEntity::kSubclientId,
                       static_cast<int32_t>(appInfo.subclient.id));
    subclient.SetString(KwEntities::GenericEntity::kGuid, mailboxGuid);
    if (recoveryPointId > 0) {
      m_batch.GetMessage(App::KWCentralIndexItemReq::kRecoveryPoint)
          .SetInt64(App::KWRecoveryPointInfo::kRecoveryPointId, recoveryPointId);
    }
  }
  const auto type = static_cast<databrowse::ObjectType>(
      item->Has(App::KWCentralIndexItem::kDataType)
          ? item->GetInt32(App::KWCentralIndexItem::kDataType)
          : static_cast<int32_t>(kMailbox));
  for (const uint32_t list :
       {App::KWCentralIndexItem::kSelector, App::KWCentralIndexItem::kValue}) {
    CUrError err = validatePairsOf(*item, list, mailboxGuid, addRoutingKey, type);
    if (err.IsError()) return FXPUSH(err);
  }
  if (isToFlushDocuments(item)) {
    CUrError err = flushDocuments();
    if (err.IsError()) return FXPUSH(err);
  }
  m_batch.AddToList(App::KWCentralIndexItemReq::kItems, *item);
  return CUrError::Success();
}

CUrError IdxExLiveUpdatePlayBackHandler::validatePairsOf(App::KWCentralIndexItem& item,
                                                         uint32_t list,
                                                         const std::string& mailboxGuid,
                                                         bool addRoutingKey,
                                                         databrowse::ObjectType type) {
  if (item.FindMessage(list) == nullptr) return CUrError::Success();
  LxMessageBase& maps = item.GetMessage(list);
  const size_t count = maps.ListSize(App::NameValueMaps::kNameValues);
  std::vector<App::NameValueMap> pairs(count);
  for (size_t i = 0; i < count; ++i) {
    static_cast<LxMessageBase&>(pairs[i]) = maps.ListAt(App::NameValueMaps::kNameValues, i);
  }
  CUrError err = validateAndDecorateRoutingKey(mailboxGuid, addRoutingKey, type, &item, pairs);
  for (size_t i = 0; i < count; ++i) maps.ListAt(App::NameValueMaps::kNameValues, i) = pairs[i];
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxExLiveUpdatePlayBackHandler::validateAndDecorateRoutingKey(
    std::string mailboxGuid, bool addRoutingKey, databrowse::ObjectType type,
    App::KWCentralIndexItem* item, std::vector<App::NameValueMap>& pairs) {
  const std::string prefix = boost::algorithm::to_lower_copy(mailboxGuid) + "!";
  for (App::NameValueMap& pair : pairs) {
    const std::string name = pair.GetString(App::NameValueMap::kName);
    const std::string value = pair.GetString(App::NameValueMap::kValue);
    if (IsKeyOfMessageOrFolder(type)) {
      if (name != "CONTENTID" && name != "PARENT_GUID") continue;
      if (value.empty()) {
        return InvalidPair(FXCODELOC, "CONTENTID/PARENT_GUID is not valid for the command[%s]",
                           *item);
      }
      if (addRoutingKey) pair.SetString(App::NameValueMap::kValue, prefix + value);
    } else if (name == "KWOWNER" && value.empty()) {
      return InvalidPair(FXCODELOC, "KWOWNER is not valid for the command[%s]", *item);
    }
  }
  return CUrError::Success();
}

bool IdxExLiveUpdatePlayBackHandler::isAtomicUpdate(App::KWCentralIndexItem* item) {
  return item != nullptr && HasSelectorPairs(*item);
}

bool IdxExLiveUpdatePlayBackHandler::isToFlushDocuments(App::KWCentralIndexItem* item) {
  const size_t pending = m_batch.ListSize(App::KWCentralIndexItemReq::kItems);
  if (pending == 0) return false;
  const bool firstIsUpdate =
      HasSelectorPairs(m_batch.ListAt(App::KWCentralIndexItemReq::kItems, 0));
  return firstIsUpdate != isAtomicUpdate(item) || pending >= kBatchLimit;
}

CUrError IdxExLiveUpdatePlayBackHandler::flushDocuments() {
  if (m_batch.ListSize(App::KWCentralIndexItemReq::kItems) == 0) return CUrError::Success();
  const char* operation = kInsertNewItems;
  if (HasSelectorPairs(m_batch.ListAt(App::KWCentralIndexItemReq::kItems, 0))) {
    operation = kUpdateMetadata;
  } else {
    m_batch.SetInt64(App::KWCentralIndexItemReq::kRequestType, kNewItemsOperation);
  }
  CUrError err = m_client->SubmitWebServerRequest(m_batch, operation);
  if (err.IsError()) return FXPUSH(err);
  m_batch.Clear(App::KWCentralIndexItemReq::kItems);
  return CUrError::Success();
}

}  // namespace I2
