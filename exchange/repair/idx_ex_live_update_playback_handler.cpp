/*
 * Collects live-update items into one request and sends it when it is full or when the kind of
 * item changes. Both playLiveUpdateCmd overloads pass an item through admit, which filters by
 * recovery point, prepares the client and the request head, checks and decorates the pairs, and
 * flushes the pending batch if the item may not join it; the overload then appends the item. A
 * batch holds either new items or updates, judged by its first item. The caller has to call
 * flushDocuments after the last item, because a partly filled batch is not sent by itself.
 */
#include "exchange/repair/idx_ex_live_update_playback_handler.h"

#include <string>
#include <string_view>
#include <utility>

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
// Tested before an item is appended, so a batch grows to 50 items and the next item sends it.
constexpr size_t kBatchLimit = 50;
constexpr unsigned kClientBatchValue = 50;
constexpr databrowse::ObjectType kMailbox = static_cast<databrowse::ObjectType>(5);

// Tells an update from a new item: an update has at least one selector pair, and a selector
// without pairs counts as a new item.
bool HasSelectorPairs(const LxMessageBase& item) {
  const LxMessageBase* selector = item.FindMessage(App::KWCentralIndexItem::kSelector);
  return selector != nullptr && selector->ListSize(App::NameValueMaps::kNameValues) > 0;
}

bool IsKeyOfMessageOrFolder(databrowse::ObjectType type) {
  return type == 2 || type == 4;
}

// The item's object type; an item that names none is a mailbox.
databrowse::ObjectType TypeOf(const LxMessageBase& item) {
  return static_cast<databrowse::ObjectType>(
      item.Has(App::KWCentralIndexItem::kDataType)
          ? item.GetInt32(App::KWCentralIndexItem::kDataType)
          : static_cast<int32_t>(kMailbox));
}

// Used for display only; a type without a name shows its number, so 7 gives "type 7".
std::string TypeName(databrowse::ObjectType type) {
  switch (type) {
    case 2:
      return "message";
    case 4:
      return "folder";
    case 5:
      return "mailbox";
    default:
      return "type " + std::to_string(static_cast<int32_t>(type));
  }
}

// The pairs of one list of the item, after the list's name:
// 'value NAME="value", ...'; empty when it has none.
std::string PairsText(const LxMessageBase& item, uint32_t list, const char* listName) {
  const LxMessageBase* maps = item.FindMessage(list);
  const size_t count = maps != nullptr ? maps->ListSize(App::NameValueMaps::kNameValues) : 0;
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& pair = maps->ListAt(App::NameValueMaps::kNameValues, i);
    text.append(i == 0 ? listName : ",")
        .append(" ")
        .append(pair.GetStringView(App::NameValueMap::kName))
        .append("=\"")
        .append(pair.GetStringView(App::NameValueMap::kValue))
        .append("\"");
  }
  return text;
}

// Whether the recovery point takes items of the mailbox; `compared` is the
// last entity GUID looked at.
bool InRecoveryPoint(const std::string& mailboxGuid,
                     const std::list<KwEntities::GenericEntity>& entities, std::string& compared) {
  // The comparison is exact, letter case included. With no entities the answer is false and
  // `compared` keeps what the caller put in.
  for (const KwEntities::GenericEntity& entity : entities) {
    compared = entity.GetString(KwEntities::GenericEntity::kGuid);
    if (compared == mailboxGuid) return true;
  }
  return false;
}

// Logs the whole item as XML and returns the same text as error 1001. The format must hold exactly
// one %s, since it is used for both.
CUrError InvalidPair(const FXCodeLocation& where, const char* format,
                     App::KWCentralIndexItem& item) {
  std::string xml;
  item.serialize(xml);
  EV_LOG(*g_ptrLogWriter, -1, format, xml.c_str());
  return FXErrorUtil::ErrorErrNo(where, 1001, format, xml.c_str());
}

// How the pairs of one item are checked: by its type, and with the routing
// key to put in front of its key values (empty: none).
struct PairRule {
  databrowse::ObjectType type;
  std::string_view routingKey;
};

// Only the mailbox GUID is lowered, not the value it is put in front of: mailbox "AB" gives "ab!".
std::string RoutingKeyOf(const std::string& mailboxGuid) {
  return boost::algorithm::to_lower_copy(mailboxGuid) + "!";
}

// `routingKey` is the mailbox's routing key; it must outlive the rule.
PairRule RuleFor(databrowse::ObjectType type, const std::string& routingKey,
                 bool addRoutingKey) {
  PairRule rule{type, {}};
  // For any other type the key stays empty even when routing keys are asked for, so CheckPair
  // leaves those values as they are.
  if (addRoutingKey && IsKeyOfMessageOrFolder(type)) rule.routingKey = routingKey;
  return rule;
}

// Checks and decorates one pair of the item in place; the item itself is
// read only for the error.
CUrError CheckPair(const PairRule& rule, LxMessageBase& pair, App::KWCentralIndexItem& item) {
  const std::string_view name = pair.GetStringView(App::NameValueMap::kName);
  const std::string_view value = pair.GetStringView(App::NameValueMap::kValue);
  // Messages and folders are checked on their two key names only, and their other pairs pass
  // unread. An empty key is refused even when no routing key is to be added.
  if (IsKeyOfMessageOrFolder(rule.type)) {
    if (name != "CONTENTID" && name != "PARENT_GUID") return CUrError::Success();
    if (value.empty()) {
      return InvalidPair(FXCODELOC, "CONTENTID/PARENT_GUID is not valid for the command[%s]",
                         item);
    }
    if (!rule.routingKey.empty()) {
      // Mailbox "AB" and value "77" give "ab!77". The text is completed before the pair is set,
      // because `value` is a view and does not own its characters. An existing prefix is not
      // looked for, so a pair must pass through here only once: a second pass would give
      // "ab!ab!77".
      std::string decorated;
      decorated.reserve(rule.routingKey.size() + value.size());
      decorated.append(rule.routingKey).append(value);
      pair.SetString(App::NameValueMap::kValue, std::move(decorated));
    }
  } else if (name == "KWOWNER" && value.empty()) {
    // For the remaining types an empty KWOWNER is refused; an item with no KWOWNER pair at all
    // passes.
    return InvalidPair(FXCODELOC, "KWOWNER is not valid for the command[%s]", item);
  }
  return CUrError::Success();
}

// One list of pairs of the item (selector or value), checked where it is.
CUrError CheckPairsOf(App::KWCentralIndexItem& item, uint32_t list, const PairRule& rule) {
  if (item.FindMessage(list) == nullptr) return CUrError::Success();
  LxMessageBase& maps = item.GetMessage(list);
  const size_t count = maps.ListSize(App::NameValueMaps::kNameValues);
  for (size_t i = 0; i < count; ++i) {
    // Stops at the first bad pair; the pairs before it may already carry the routing key.
    CUrError err = CheckPair(rule, maps.ListAt(App::NameValueMaps::kNameValues, i), item);
    if (err.IsError()) return FXPUSH(err);
  }
  return CUrError::Success();
}

}  // namespace

// Names an item for display by its first non-empty CONTENTID or KWOWNER, looking through the
// values before the selector. Without one it lists the pairs, for example: folder item: selector
// A="1"; value B="2". For an item already decorated, the CONTENTID shown includes the routing key.
std::string LiveUpdateItemName(const App::KWCentralIndexItem& item) {
  for (const uint32_t list :
       {App::KWCentralIndexItem::kValue, App::KWCentralIndexItem::kSelector}) {
    const LxMessageBase* pairs = item.FindMessage(list);
    const size_t count = pairs != nullptr ? pairs->ListSize(App::NameValueMaps::kNameValues) : 0;
    for (size_t i = 0; i < count; ++i) {
      const LxMessageBase& pair = pairs->ListAt(App::NameValueMaps::kNameValues, i);
      const std::string_view name = pair.GetStringView(App::NameValueMap::kName);
      const std::string_view value = pair.GetStringView(App::NameValueMap::kValue);
      if ((name == "CONTENTID" || name == "KWOWNER") && !value.empty()) return std::string(value);
    }
  }
  const std::string selector = PairsText(item, App::KWCentralIndexItem::kSelector, "selector");
  const std::string values = PairsText(item, App::KWCentralIndexItem::kValue, "value");
  std::string text = TypeName(TypeOf(item)) + " item";
  if (selector.empty() && values.empty()) return text + " without pairs";
  text.append(": ").append(selector);
  if (!selector.empty() && !values.empty()) text.append("; ");
  return text.append(values);
}

IdxExLiveUpdatePlayBackHandler::IdxExLiveUpdatePlayBackHandler() = default;

// Sends nothing: items still pending are lost with the handler unless flushDocuments ran first.
IdxExLiveUpdatePlayBackHandler::~IdxExLiveUpdatePlayBackHandler() = default;

// The routing key is written into the caller's own item, so the same item must not be played a
// second time with routing keys on.
CUrError IdxExLiveUpdatePlayBackHandler::playLiveUpdateCmd(
    App::KWCentralIndexItem* item, const std::string& mailboxGuid, int recoveryPointId,
    AppInfo& appInfo, bool addRoutingKey,
    std::list<KwEntities::GenericEntity>& recoveryPointEntities) {
  if (item == nullptr) {
    return FXERR(22, "No live-update item for mailbox [%s]", mailboxGuid.c_str());
  }
  bool joins = false;
  bool refused = false;
  CUrError err = admit(*item, mailboxGuid, recoveryPointId, appInfo, addRoutingKey,
                       recoveryPointEntities, joins, refused);
  if (err.IsError()) return FXPUSH(err);
  if (joins) m_batch.AddToList(App::KWCentralIndexItemReq::kItems, *item);
  return CUrError::Success();
}

// `refused` separates an item that failed its own check from a batch that could not be sent. The
// item is moved from only after admit succeeds; after an error it is still with the caller, though
// its keys may already be decorated.
CUrError IdxExLiveUpdatePlayBackHandler::playLiveUpdateCmd(
    App::KWCentralIndexItem&& item, const std::string& mailboxGuid, int recoveryPointId,
    AppInfo& appInfo, bool addRoutingKey,
    std::list<KwEntities::GenericEntity>& recoveryPointEntities, bool* refused) {
  bool joins = false;
  bool itemRefused = false;
  CUrError err = admit(item, mailboxGuid, recoveryPointId, appInfo, addRoutingKey,
                       recoveryPointEntities, joins, itemRefused);
  // Set before the error return, because it matters mainly when there is an error.
  if (refused != nullptr) *refused = itemRefused;
  if (err.IsError()) return FXPUSH(err);
  if (joins) {
    // The entry takes the item's values over: no value is copied.
    m_batch.AddToList(App::KWCentralIndexItemReq::kItems, std::move(item));
  }
  return CUrError::Success();
}

// Success with `joins` false means that the recovery point does not take the mailbox. An error
// with `refused` true blames a pair of this item; an error with `refused` false comes from sending
// the earlier batch.
CUrError IdxExLiveUpdatePlayBackHandler::admit(
    App::KWCentralIndexItem& item, const std::string& mailboxGuid, int recoveryPointId,
    const AppInfo& appInfo, bool addRoutingKey,
    const std::list<KwEntities::GenericEntity>& recoveryPointEntities, bool& joins,
    bool& refused) {
  joins = false;
  refused = false;
  std::string compared;
  // An id of zero or less means no recovery point, and then items of every mailbox are taken.
  if (recoveryPointId > 0 && !InRecoveryPoint(mailboxGuid, recoveryPointEntities, compared)) {
    EV_LOG(*g_ptrLogWriter, 4,
           "MailboxGUID reconsturction only. RecoveryPoint mailboxGUID[%s] and stream "
           "mailboxGUID[%s]",
           compared.c_str(), mailboxGuid.c_str());
    return CUrError::Success();
  }
  // Made once, with the client id of the first item that gets this far, and kept for later items
  // whatever their appInfo says. It exists before the first item joins a batch, so a flush with
  // pending items finds it.
  if (m_client == nullptr) {
    m_client = std::make_shared<KwWebSrvrClient>(KWWEBSRVR_INIT_MODE_3,
                                                 static_cast<uint64_t>(appInfo.client.id),
                                                 kClientBatchValue);
  }
  // The head is written only for an empty batch, so it names the mailbox of the first item. The
  // flush test does not compare mailboxes, so a caller that changes mailbox has to flush first.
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
  const databrowse::ObjectType type = TypeOf(item);
  const PairRule rule = RuleFor(type, RoutingKeyFor(mailboxGuid), addRoutingKey);
  // Checked before the flush below, so a refused item neither joins a batch nor causes the pending
  // one to be sent.
  for (const uint32_t list :
       {App::KWCentralIndexItem::kSelector, App::KWCentralIndexItem::kValue}) {
    CUrError err = CheckPairsOf(item, list, rule);
    if (err.IsError()) {
      refused = true;
      return FXPUSH(err);
    }
  }
  // The pending batch goes out without this item: with 50 items waiting, the 51st sends those 50
  // and then becomes the first of the next batch.
  if (isToFlushDocuments(&item)) {
    CUrError err = flushDocuments();
    if (err.IsError()) return FXPUSH(err);
  }
  joins = true;
  return CUrError::Success();
}

// Applies the same check to pairs held outside an item. `item` serves the error text but is
// dereferenced for every pair, so it must not be null.
CUrError IdxExLiveUpdatePlayBackHandler::validateAndDecorateRoutingKey(
    std::string mailboxGuid, bool addRoutingKey, databrowse::ObjectType type,
    App::KWCentralIndexItem* item, std::vector<App::NameValueMap>& pairs) {
  const std::string routingKey = RoutingKeyOf(mailboxGuid);
  const PairRule rule = RuleFor(type, routingKey, addRoutingKey);
  for (App::NameValueMap& pair : pairs) {
    CUrError err = CheckPair(rule, pair, *item);
    if (err.IsError()) return FXPUSH(err);
  }
  return CUrError::Success();
}

const std::string& IdxExLiveUpdatePlayBackHandler::RoutingKeyFor(const std::string& mailboxGuid) {
  // Consecutive items of one mailbox reuse the key. The test for an empty key covers the first
  // call: with an empty GUID the two mailbox texts would match, and the unset key would be
  // returned in place of "!". The returned reference changes its text once another mailbox is
  // asked for.
  if (m_routingKey.empty() || mailboxGuid != m_routingKeyMailbox) {
    m_routingKey = RoutingKeyOf(mailboxGuid);
    m_routingKeyMailbox = mailboxGuid;
  }
  return m_routingKey;
}

bool IdxExLiveUpdatePlayBackHandler::isAtomicUpdate(App::KWCentralIndexItem* item) {
  return item != nullptr && HasSelectorPairs(*item);
}

// The first pending item stands for the whole batch, since items of the other kind are kept out
// here. Three pending updates followed by a new item give true; 49 pending items of the same kind
// give false, and 50 give true.
bool IdxExLiveUpdatePlayBackHandler::isToFlushDocuments(App::KWCentralIndexItem* item) {
  const size_t pending = m_batch.ListSize(App::KWCentralIndexItemReq::kItems);
  if (pending == 0) return false;
  const bool firstIsUpdate =
      HasSelectorPairs(m_batch.ListAt(App::KWCentralIndexItemReq::kItems, 0));
  return firstIsUpdate != isAtomicUpdate(item) || pending >= kBatchLimit;
}

CUrError IdxExLiveUpdatePlayBackHandler::flushDocuments() {
  // Also covers a handler that has not admitted an item yet, whose m_client is still null.
  if (m_batch.ListSize(App::KWCentralIndexItemReq::kItems) == 0) return CUrError::Success();
  const char* operation = kInsertNewItems;
  if (HasSelectorPairs(m_batch.ListAt(App::KWCentralIndexItemReq::kItems, 0))) {
    operation = kUpdateMetadata;
  } else {
    m_batch.SetInt64(App::KWCentralIndexItemReq::kRequestType, kNewItemsOperation);
  }
  // Freeing the items of the last batch sent takes about as long as making
  // the request: done while the gateway reads this one.
  CUrError err = m_client->SubmitWebServerRequest(
      m_batch, operation, [this] { m_sent.Clear(App::KWCentralIndexItemReq::kItems); });
  // On failure the batch is left as it is, so the next flush submits the same items again.
  if (err.IsError()) return FXPUSH(err);
  SetSentAside();
  return CUrError::Success();
}

// Moves the request just sent into m_sent, where its items stay until the next submission frees
// them, and prepares m_batch for the items to come.
void IdxExLiveUpdatePlayBackHandler::SetSentAside() {
  using Req = App::KWCentralIndexItemReq;
  // The request changes hands whole; what the next batches keep of it
  // comes back.
  m_sent = std::move(m_batch);
  // admit writes the head before it flushes, so the item that caused the flush relies on these
  // fields coming back; without them its batch would go out with no subclient, mailbox or recovery
  // point. The items are not brought back.
  for (const uint32_t field : {Req::kApp, Req::kRecoveryPoint}) {
    if (const LxMessageBase* kept = m_sent.FindMessage(field)) m_batch.SetMessage(field, *kept);
  }
  // Once a batch of new items has set the request type, it stays on the batches that follow,
  // updates included.
  if (m_sent.Has(Req::kRequestType)) {
    m_batch.SetInt64(Req::kRequestType, m_sent.GetInt64(Req::kRequestType));
  }
}

}  // namespace I2
