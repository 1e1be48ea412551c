// Exchange item records for tests, built field by field.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages/idx_metadata.h"
#include "platform/messages/indexing.h"

namespace I2 {

class TestItem {
 public:
  TestItem& path(const std::string& text) { return Text(FsItem(), Indexing::FSItem::kPath, text); }
  TestItem& objectFlags(int64_t flags) { return Integer(FsItem(), Indexing::FSItem::kObjectFlags, flags); }
  TestItem& stubFlags(int64_t flags) { return Integer(FsItem(), Indexing::FSItem::kStubFlags, flags); }
  TestItem& objectGuid(const std::string& guid) {
    return Text(FsItem(), Indexing::FSItem::kObjectGuid, guid);
  }
  TestItem& parentGuid(const std::string& guid) {
    return Text(FsItem(), Indexing::FSItem::kParentGuid, guid);
  }
  TestItem& dataGuid(const std::string& guid) {
    return Text(Metadata().GetMessage(IdxMetadata::IdxMetaData::kDataInfo),
                IdxMetadata::DataInfo::kDataGuid, guid);
  }
  TestItem& messageClass(const std::string& text) {
    return Text(Metadata().GetMessage(IdxMetadata::IdxMetaData::kExchangeProperties),
                IdxMetadata::ExchangeProperties::kMessageClass, text);
  }
  Indexing::IdxItem* get() { return &m_item; }

 private:
  LxMessageBase& FsItem() { return m_item.GetMessage(Indexing::IdxItem::kFsItem); }
  LxMessageBase& Metadata() { return m_item.GetMessage(Indexing::IdxItem::kMetadata); }
  TestItem& Text(LxMessageBase& message, uint32_t id, const std::string& value) {
    message.SetString(id, value);
    return *this;
  }
  TestItem& Integer(LxMessageBase& message, uint32_t id, int64_t value) {
    message.SetInt64(id, value);
    return *this;
  }

  Indexing::IdxItem m_item;
};

}  // namespace I2
