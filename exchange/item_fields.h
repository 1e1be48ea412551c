// Reading the fields of an Exchange item record (Indexing::IdxItem), named
// by their places in the item tree:
//   the file-system item      field 1 of the item (Indexing::FSItem)
//   the metadata object       field 3 of the item
//   the data-location object  field 11 of the metadata object
//   the Exchange properties   field 38 of the metadata object
// A field or object the item does not carry reads as empty text or 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/messages/idx_metadata.h"
#include "platform/messages/indexing.h"

namespace I2 {
namespace ExchangeItem {

// The sub-object `id` of `parent`; null when either is absent.
inline const LxMessageBase* Child(const LxMessageBase* parent, uint32_t id) {
  return parent != nullptr ? parent->FindMessage(id) : nullptr;
}

// An unset text or integer field reads as empty or 0 by itself: the
// readers look the field up once, not first asking whether it is set.
inline std::string Text(const LxMessageBase* message, uint32_t id) {
  return message != nullptr ? message->GetString(id) : std::string();
}

// The same text without a copy, valid while the item is unchanged.
inline std::string_view TextView(const LxMessageBase* message, uint32_t id) {
  return message != nullptr ? message->GetStringView(id) : std::string_view();
}

inline int64_t Integer(const LxMessageBase* message, uint32_t id) {
  return message != nullptr ? message->GetInt64(id) : 0;
}

inline const LxMessageBase* FsItem(const Indexing::IdxItem* item) {
  return Child(item, Indexing::IdxItem::kFsItem);
}

inline const LxMessageBase* ExchangeProperties(const Indexing::IdxItem* item) {
  return Child(Child(item, Indexing::IdxItem::kMetadata),
               IdxMetadata::IdxMetaData::kExchangeProperties);
}

inline std::string ObjectGuid(const Indexing::IdxItem* item) {
  return Text(FsItem(item), Indexing::FSItem::kObjectGuid);
}

inline std::string ParentGuid(const Indexing::IdxItem* item) {
  return Text(FsItem(item), Indexing::FSItem::kParentGuid);
}

inline std::string Path(const Indexing::IdxItem* item) {
  return Text(FsItem(item), Indexing::FSItem::kPath);
}

// Whether a GUID text (or what an id holds of one) names anything: it
// holds more than the braces, hyphens, blanks and route separators that
// frame or join GUIDs.
inline bool NamesSomething(std::string_view guid) {
  return guid.find_first_not_of("{}-! \t\r\n") != std::string_view::npos;
}

// What names the item to an operator: its object GUID, or its path when
// the GUID names nothing.
inline std::string Name(const Indexing::IdxItem* item) {
  std::string guid = ObjectGuid(item);
  return NamesSomething(guid) ? guid : Path(item);
}

// The kind of object an item is: 5 a mailbox (the parent GUID of every
// mailbox root), else 4 a folder (object flag 0x4000), else 2 a message.
constexpr int kObjectMessage = 2;
constexpr int kObjectFolder = 4;
constexpr int kObjectMailbox = 5;

inline int ObjectKind(const Indexing::IdxItem* item) {
  static const char kMailboxParentGuid[] = "00000000000000000000000000000001";
  constexpr int64_t kFolderFlag = 0x4000;
  const LxMessageBase* fsItem = FsItem(item);
  if (TextView(fsItem, Indexing::FSItem::kParentGuid) == kMailboxParentGuid) return kObjectMailbox;
  return (Integer(fsItem, Indexing::FSItem::kObjectFlags) & kFolderFlag) != 0 ? kObjectFolder
                                                                              : kObjectMessage;
}

inline std::string DataGuid(const Indexing::IdxItem* item) {
  return Text(Child(Child(item, Indexing::IdxItem::kMetadata), IdxMetadata::IdxMetaData::kDataInfo),
              IdxMetadata::DataInfo::kDataGuid);
}

}  // namespace ExchangeItem
}  // namespace I2
