// GUIDs in document form. On SolrCloud and multi-node the documents of a
// user mailbox carry its GUID and "!" in front of their ids, so the
// collection routes a mailbox's documents to one shard; data copies into
// the case manager's shared collection carry the client id first. Only
// data-copy jobs test whether a GUID already carries its prefix.

#include <string>
#include <string_view>

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "platform/base/byte_blocks.h"

namespace I2 {

namespace {

constexpr char kRouteSeparator = '!';

// ASCII letters only, whatever the process's locale. A loop of its own:
// a locale's facet, looked up once per character, made this the dearest
// step of an item's document; and a few GUIDs of every item pass here,
// sixteen bytes a step.
std::string Lower(std::string text) {
  Bytes::MapEachBlock(text.data(), text.size(), [](Bytes::Block b) {
    return b + (Bytes::Within(b, 'A', 'Z') & ('a' - 'A'));
  });
  return text;
}

// `id` behind a mailbox GUID and the route separator, made at its size.
std::string Routed(const std::string& mailboxGUID, std::string_view id) {
  std::string routed;
  routed.reserve(mailboxGUID.size() + 1 + id.size());
  routed.append(mailboxGUID).append(1, kRouteSeparator).append(id);
  return routed;
}

}  // namespace

std::string IdxExchangeApp::getDecoratedGUID(std::string prefix, std::string guid) {
  prefix = Lower(std::move(prefix));
  guid = Lower(std::move(guid));
  return guid.compare(0, prefix.size(), prefix) == 0 ? guid : prefix + guid;
}

std::string IdxExchangeApp::getDecoratedGUID(std::string guid) {
  if (!isSolrCloudOrMultiNode()) return guid;
  if (!isDataCopyJob()) {
    if (isUserMbx()) guid = Routed(m_mailboxGUID, guid);
    return Lower(std::move(guid));
  }
  std::string prefix;
  if (isCaseManagerWithSharedCollection()) {
    prefix = std::to_string(m_appInfo.client.id) + kRouteSeparator;
  }
  if (isUserMbx()) prefix += m_mailboxGUID + kRouteSeparator;
  if (!prefix.empty()) guid = getDecoratedGUID(std::move(prefix), std::move(guid));
  return Lower(std::move(guid));
}

std::string IdxExchangeApp::getObjectGUID(Indexing::IdxItem* item) {
  return getDecoratedGUID(ExchangeItem::ObjectGuid(item));
}

std::string IdxExchangeApp::getDataGUID(Indexing::IdxItem* item) {
  return getDecoratedGUID(ExchangeItem::DataGuid(item));
}

std::string IdxExchangeApp::getParentGUID(Indexing::IdxItem* item) {
  const std::string_view parent =
      ExchangeItem::TextView(ExchangeItem::FsItem(item), Indexing::FSItem::kParentGuid);
  if (!isSolrCloudOrMultiNode()) return std::string(parent);
  if (isUserMbx() && !isMailbox(item)) return Lower(Routed(m_mailboxGUID, parent));
  return Lower(std::string(parent));
}

std::string IdxExchangeApp::getLowerCaseGUID(std::string guid) {
  return isSolrCloudOrMultiNode() ? Lower(std::move(guid)) : guid;
}

}  // namespace I2
