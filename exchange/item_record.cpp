// The kind of an Exchange item and the pieces of its path.

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"

namespace I2 {

namespace {

using ExchangeItem::FsItem;
using ExchangeItem::Integer;
using ExchangeItem::Text;

using ExchangeItem::kObjectFolder;
using ExchangeItem::kObjectMailbox;
using ExchangeItem::kObjectMessage;
constexpr uint32_t kStubFlag = 0x200;
const char kContactClass[] = "IPM.Contact";

// An item path: \<first>\<second>\<mailbox piece>\<rest>. The pieces are
// views into the item's own text: an item's path is read for several of
// its fields.
struct ItemPath {
  std::string_view mailboxPiece;
  std::string_view rest;  // up to the first line feed
};

// The text up to the next backslash, which is consumed; the whole text
// when it holds none.
std::string_view CutPiece(std::string_view& text) {
  const size_t at = text.find('\\');
  const std::string_view piece = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return piece;
}

ItemPath SplitItemPath(std::string_view path) {
  CutPiece(path);
  CutPiece(path);
  ItemPath pieces;
  pieces.mailboxPiece = CutPiece(path);
  pieces.rest = path.substr(0, path.find('\n'));
  return pieces;
}

// The rest of a path cut at its last backslash. A rest that starts with
// its only backslash has neither parent nor name.
struct RestParts {
  std::string_view parent;
  std::string_view name;
  bool nested = false;  // the rest holds a backslash
};

RestParts SplitRest(std::string_view rest) {
  RestParts parts;
  const size_t last = rest.rfind('\\');
  if (last == std::string_view::npos) {
    parts.name = rest;
    return parts;
  }
  parts.nested = true;
  if (last == 0) return parts;
  parts.parent = rest.substr(0, last);
  parts.name = rest.substr(last + 1);
  return parts;
}

CUrError NoFsItem() { return FXERR(1001, "FSItem in the metadata is not set."); }

}  // namespace

int IdxExchangeApp::getObjectType(Indexing::IdxItem* item) { return ExchangeItem::ObjectKind(item); }

bool IdxExchangeApp::isMessage(Indexing::IdxItem* item) {
  return getObjectType(item) == kObjectMessage;
}

bool IdxExchangeApp::isFolder(Indexing::IdxItem* item) {
  return getObjectType(item) == kObjectFolder;
}

bool IdxExchangeApp::isMailbox(Indexing::IdxItem* item) {
  return getObjectType(item) == kObjectMailbox;
}

bool IdxExchangeApp::isStub(Indexing::IdxItem* item) {
  const auto flags = static_cast<uint32_t>(Integer(FsItem(item), Indexing::FSItem::kStubFlags));
  return (flags & kStubFlag) != 0;
}

bool IdxExchangeApp::isStubFromSameLocation(Indexing::IdxItem* item) {
  return isStub(item) && ExchangeItem::ObjectGuid(item) == ExchangeItem::DataGuid(item);
}

bool IdxExchangeApp::skipObjectFromCI(Indexing::IdxItem* item) {
  return isFolder(item) || isMailbox(item) || isContact(item);
}

std::string IdxExchangeApp::getMsgClass(Indexing::IdxItem* item) {
  return Text(ExchangeItem::ExchangeProperties(item),
              IdxMetadata::ExchangeProperties::kMessageClass);
}

bool IdxExchangeApp::isContact(Indexing::IdxItem* item) {
  return ExchangeItem::TextView(ExchangeItem::ExchangeProperties(item),
                                IdxMetadata::ExchangeProperties::kMessageClass) == kContactClass;
}

CUrError IdxExchangeApp::getFolderName(Indexing::IdxItem* item, std::string& folderPath,
                                       std::string& ownName) {
  folderPath.clear();
  ownName.clear();
  if (FsItem(item) == nullptr) return NoFsItem();
  const ItemPath path = SplitItemPath(ExchangeItem::TextView(FsItem(item), Indexing::FSItem::kPath));
  const RestParts parts = SplitRest(path.rest);
  folderPath.assign(parts.parent);
  // A message's own name is not a folder name.
  if (!parts.nested || !isMessage(item)) ownName.assign(parts.name);
  return CUrError::Success();
}

CUrError IdxExchangeApp::getMailboxGUID(Indexing::IdxItem* item, std::string& mailboxGUID,
                                        std::string& folder) {
  mailboxGUID.clear();
  folder.clear();
  if (FsItem(item) == nullptr) return NoFsItem();
  const std::string_view text = ExchangeItem::TextView(FsItem(item), Indexing::FSItem::kPath);
  const ItemPath path = SplitItemPath(text);
  // The mailbox piece is the GUID in braces.
  if (path.mailboxPiece.size() <= 2) {
    return FXERR(1001, "Mailbox GUID cannot be determined from path [%s]", std::string(text).c_str());
  }
  mailboxGUID.assign(path.mailboxPiece.substr(1, path.mailboxPiece.size() - 2));
  const RestParts parts = SplitRest(path.rest);
  folder.assign(parts.nested ? parts.parent : parts.name);
  return CUrError::Success();
}

}  // namespace I2
