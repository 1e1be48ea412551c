// The live-update batch of an Exchange application object: the index items
// of the live-update commands (type 5) of one playback work item, checked,
// given their routing keys and sent to the web server in batches.
//
// An item is taken only when the recovery point (if any, id above 0) lists
// its mailbox among its entities; others are skipped with success. Message
// and folder items (types 2 and 4) need a non-empty CONTENTID and
// PARENT_GUID, whose values get "<mailbox GUID in lower case>!" in front on
// SolrCloud and multi-node indexes; other items need a non-empty KWOWNER.
// A failing item is refused with error 1001 carrying its XML; the batch
// stays as it was.
//
// A batch holds at most 50 items of one kind: new items go as
// "InsertNewItems" with operation type 9, metadata updates (items with
// selector pairs) as "UpdateMetadata"; an item of the other kind, or the
// 51st, sends the batch first. The operation type, once set, stays on the
// request for every later batch. The owner flushes at the end of each log;
// a refused flush keeps the batch for the next one. Every request goes
// through one web-server client (mode 3, the client id of the first item
// taken, 50), kept for the life of the handler. Items still pending when
// the handler goes are not sent. The items of a batch sent are freed while
// the next batch is on its way (or when the handler goes).
//
// Used by one thread at a time; it takes no lock.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "platform/base/ur_error.h"
#include "platform/messages/app.h"
#include "platform/messages/object_type.h"

namespace KwEntities {
class GenericEntity;
}  // namespace KwEntities

namespace I2 {

class KwWebSrvrClient;

// What names a live-update item where it is refused: the first non-empty
// CONTENTID or KWOWNER value among its value pairs, then its selector
// pairs (the key it is indexed under). An item without one is named by
// what it carries, its kind and its pairs:
//   message item: selector CONTENTID=""; value FLAGS="1", PARENT_GUID="p1"
std::string LiveUpdateItemName(const App::KWCentralIndexItem& item);

class IdxExLiveUpdatePlayBackHandler {
 public:
  // An empty batch and no web-server client.
  IdxExLiveUpdatePlayBackHandler();
  ~IdxExLiveUpdatePlayBackHandler();
  IdxExLiveUpdatePlayBackHandler(const IdxExLiveUpdatePlayBackHandler&) = delete;
  IdxExLiveUpdatePlayBackHandler& operator=(const IdxExLiveUpdatePlayBackHandler&) = delete;

  // Takes one item of the mailbox into the batch (see above). Of appInfo
  // only the subclient id and the client id are read. The first item of a
  // batch sets its subclient entity (subclient id, mailbox GUID) and, with
  // a recovery point, the recovery point's id. The batch keeps a copy of
  // the item; the caller's item gets the routing keys too.
  CUrError playLiveUpdateCmd(App::KWCentralIndexItem* item, const std::string& mailboxGuid,
                             int recoveryPointId, AppInfo& appInfo, bool addRoutingKey,
                             std::list<KwEntities::GenericEntity>& recoveryPointEntities);
  // The same for an item the caller hands over: the batch takes it without
  // a copy when it joins the batch. An item skipped or refused stays with
  // the caller (a refused one with the routing keys given before the
  // failing pair). `refused`, when given, tells whether a failure is the
  // item's alone (a key missing: the batch is as it was and takes further
  // items) or the batch's (a request that failed); the error number is
  // 1001 for a missing key either way.
  CUrError playLiveUpdateCmd(App::KWCentralIndexItem&& item, const std::string& mailboxGuid,
                             int recoveryPointId, AppInfo& appInfo, bool addRoutingKey,
                             std::list<KwEntities::GenericEntity>& recoveryPointEntities,
                             bool* refused = nullptr);
  // Sends the batch and empties it; an empty batch is success without a
  // request. A refused request is returned and the items stay.
  CUrError flushDocuments();

  // Checks the pairs of an item of the given type and, where asked, puts
  // the routing key in front of the key values. Pairs before a failing one
  // keep their change. The batch checks an item's own pairs the same way,
  // in place.
  CUrError validateAndDecorateRoutingKey(std::string mailboxGuid, bool addRoutingKey,
                                         databrowse::ObjectType type,
                                         App::KWCentralIndexItem* item,
                                         std::vector<App::NameValueMap>& pairs);
  // Whether the item has selector pairs: a metadata update.
  bool isAtomicUpdate(App::KWCentralIndexItem* item);
  // Whether the batch must be sent before the item joins it.
  bool isToFlushDocuments(App::KWCentralIndexItem* item);

 private:
  // Whether the item joins the batch: checks and decorates it and sends
  // the batch first where needed. Success with false: skipped. `refused`:
  // the item failed its own check.
  CUrError admit(App::KWCentralIndexItem& item, const std::string& mailboxGuid,
                 int recoveryPointId, const AppInfo& appInfo, bool addRoutingKey,
                 const std::list<KwEntities::GenericEntity>& recoveryPointEntities,
                 bool& joins, bool& refused);

  // The routing key of the mailbox, made once for its items.
  const std::string& RoutingKeyFor(const std::string& mailboxGuid);
  // Moves the items just sent to m_sent; the batch keeps the rest.
  void SetSentAside();

  App::KWCentralIndexItemReq m_batch;
  // The items of the last batch sent, freed while the next one is sent.
  App::KWCentralIndexItemReq m_sent;
  std::shared_ptr<KwWebSrvrClient> m_client;
  std::string m_routingKeyMailbox;
  std::string m_routingKey;  // empty until made
};

}  // namespace I2
