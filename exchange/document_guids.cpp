// GUIDs in document form. On SolrCloud and multi-node the documents of a
// user mailbox carry its GUID and "!" in front of their ids, so the
// collection routes a mailbox's documents to one shard; data copies into
// the case manager's shared collection carry the client id first. Only
// data-copy jobs test whether a GUID already carries its prefix.

#include <charconv>
#include <string>
#include <string_view>

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "platform/base/byte_checks.h"

namespace I2 {

namespace {

constexpr char kRouteSeparator = '!';

// `id` behind a mailbox GUID and the route separator, made at its size.
std::string Routed(const std::string& mailboxGUID, std::string_view id) {
  std::string routed;
  routed.reserve(mailboxGUID.size() + 1 + id.size());
  routed.append(mailboxGUID).append(1, kRouteSeparator).append(id);
  return routed;
}

}  // namespace

std::string IdxExchangeApp::getDecoratedGUID(std::string prefix, std::string guid) {
  prefix = Bytes::Lower(std::move(prefix));
  guid = Bytes::Lower(std::move(guid));
  return guid.compare(0, prefix.size(), prefix) == 0 ? guid : prefix + guid;
}

std::string IdxExchangeApp::getDecoratedGUID(std::string guid) {
  if (!isSolrCloudOrMultiNode()) return guid;
  if (!isDataCopyJob()) {
    if (isUserMbx()) guid = Routed(m_mailboxGUID, guid);
    return Bytes::Lower(std::move(guid));
  }
  std::string prefix;
  if (isCaseManagerWithSharedCollection()) {
    prefix = std::to_string(m_appInfo.client.id) + kRouteSeparator;
  }
  if (isUserMbx()) prefix += m_mailboxGUID + kRouteSeparator;
  if (!prefix.empty()) guid = getDecoratedGUID(std::move(prefix), std::move(guid));
  return Bytes::Lower(std::move(guid));
}

std::string IdxExchangeApp::getObjectGUID(Indexing::IdxItem* item) {
  const std::string_view guid =
      ExchangeItem::TextView(ExchangeItem::FsItem(item), Indexing::FSItem::kObjectGuid);
  // The usual id, a user mailbox's routed one, is made at its size from
  // the item's text, not from a copy of it first.
  if (isSolrCloudOrMultiNode() && !isDataCopyJob() && isUserMbx()) {
    return Bytes::Lower(Routed(m_mailboxGUID, guid));
  }
  return getDecoratedGUID(std::string(guid));
}

std::string_view IdxExchangeApp::itemPartOfId(std::string_view id) {
  if (!isSolrCloudOrMultiNode()) return id;
  // Asked of every item: the prefixes are compared where they stand, not
  // made first.
  const auto takeOff = [&id](std::string_view name, bool lowered) {
    if (id.size() <= name.size() || id[name.size()] != kRouteSeparator) return;
    for (size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      if (id[i] != (lowered && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c)) {
        return;
      }
    }
    id.remove_prefix(name.size() + 1);
  };
  if (isDataCopyJob() && isCaseManagerWithSharedCollection()) {
    char client[24];
    const char* end = std::to_chars(client, client + sizeof client, m_appInfo.client.id).ptr;
    takeOff(std::string_view(client, static_cast<size_t>(end - client)), false);
  }
  // A mailbox GUID stands in an id in lower case (ASCII letters only).
  if (isUserMbx()) takeOff(m_mailboxGUID, true);
  return id;
}

std::string IdxExchangeApp::getDataGUID(Indexing::IdxItem* item) {
  return getDecoratedGUID(ExchangeItem::DataGuid(item));
}

std::string IdxExchangeApp::getParentGUID(Indexing::IdxItem* item) {
  const std::string_view parent =
      ExchangeItem::TextView(ExchangeItem::FsItem(item), Indexing::FSItem::kParentGuid);
  if (!isSolrCloudOrMultiNode()) return std::string(parent);
  if (isUserMbx() && !isMailbox(item)) return Bytes::Lower(Routed(m_mailboxGUID, parent));
  return Bytes::Lower(std::string(parent));
}

std::string IdxExchangeApp::getLowerCaseGUID(std::string guid) {
  return isSolrCloudOrMultiNode() ? Bytes::Lower(std::move(guid)) : guid;
}

}  // namespace I2
