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

// An item path: \<first>\<second>\<mailbox piece>\<rest>.
struct ItemPath {
  std::string mailboxPiece;
  std::string rest;  // up to the first line feed
};

// The text up to the next backslash, which is consumed; the whole text
// when it holds none.
std::string CutPiece(std::string& text) {
  const size_t at = text.find('\\');
  std::string piece = text.substr(0, at);
  text = at == std::string::npos ? std::string() : text.substr(at + 1);
  return piece;
}

ItemPath SplitItemPath(std::string path) {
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
  std::string parent;
  std::string name;
  bool nested = false;  // the rest holds a backslash
};

RestParts SplitRest(const std::string& rest) {
  RestParts parts;
  const size_t last = rest.rfind('\\');
  if (last == std::string::npos) {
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

bool IdxExchangeApp::isContact(Indexing::IdxItem* item) { return getMsgClass(item) == kContactClass; }

CUrError IdxExchangeApp::getFolderName(Indexing::IdxItem* item, std::string& folderPath,
                                       std::string& ownName) {
  folderPath.clear();
  ownName.clear();
  if (FsItem(item) == nullptr) return NoFsItem();
  const ItemPath path = SplitItemPath(Text(FsItem(item), Indexing::FSItem::kPath));
  const RestParts parts = SplitRest(path.rest);
  folderPath = parts.parent;
  // A message's own name is not a folder name.
  if (!parts.nested || !isMessage(item)) ownName = parts.name;
  return CUrError::Success();
}

CUrError IdxExchangeApp::getMailboxGUID(Indexing::IdxItem* item, std::string& mailboxGUID,
                                        std::string& folder) {
  mailboxGUID.clear();
  folder.clear();
  if (FsItem(item) == nullptr) return NoFsItem();
  const std::string text = Text(FsItem(item), Indexing::FSItem::kPath);
  const ItemPath path = SplitItemPath(text);
  // The mailbox piece is the GUID in braces.
  if (path.mailboxPiece.size() <= 2) {
    return FXERR(1001, "Mailbox GUID cannot be determined from path [%s]", text.c_str());
  }
  mailboxGUID = path.mailboxPiece.substr(1, path.mailboxPiece.size() - 2);
  const RestParts parts = SplitRest(path.rest);
  folder = parts.nested ? parts.parent : parts.name;
  return CUrError::Success();
}

}  // namespace I2
