// Exchange item records for tests, built field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages/idx_cmd_type.h"
#include "platform/messages/idx_metadata.h"
#include "platform/messages/indexing.h"

namespace I2 {

// Builds one Indexing::IdxItem through chained calls. Each setter picks the nested message its
// field belongs to (the file-system item, the metadata, or the Exchange properties inside the
// metadata), writes there through Text, Integer or a direct list assignment, and returns the same
// object. The nested messages come into being when they are first asked for, so a test controls
// which parts are present by which setters it calls. The finished item stays a member of the
// builder, and get() only points at it.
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
  TestItem& fsInteger(uint32_t id, int64_t value) { return Integer(FsItem(), id, value); }
  TestItem& fsText(uint32_t id, const std::string& value) { return Text(FsItem(), id, value); }
  // A field of the Exchange properties (IdxMetadata::ExchangeProperties).
  TestItem& prop(uint32_t id, const std::string& value) { return Text(Props(), id, value); }
  TestItem& propInteger(uint32_t id, int64_t value) { return Integer(Props(), id, value); }
  // The assignment replaces the whole list, so a second call for the same id does not append to
  // the first.
  TestItem& propList(uint32_t id, const std::vector<std::string>& values) {
    Props().GetTextList(id) = values;
    return *this;
  }
  // The Exchange properties present, with no field set.
  TestItem& withProps() {
    // Called only for its effect: asking for the nested message is what makes it present.
    Props();
    return *this;
  }
  // The owner address record; an empty text is left unset.
  TestItem& owner(const std::string& displayName, const std::string& smtpAddress,
                  const std::string& ownerText = "") {
    // Fetched before the three checks, so the address record is asked for even when every text is
    // empty.
    LxMessageBase& address = Props().GetMessage(IdxMetadata::ExchangeProperties::kOwnerAddress);
    if (!displayName.empty()) address.SetString(IdxMetadata::AddressInfo::kDisplayNames, displayName);
    if (!smtpAddress.empty()) address.SetString(IdxMetadata::AddressInfo::kSmtpAddresses, smtpAddress);
    if (!ownerText.empty()) address.SetString(IdxMetadata::AddressInfo::kOwnerText, ownerText);
    return *this;
  }
  // A sub-object of the Exchange properties, to fill field by field.
  LxMessageBase& propObject(uint32_t id) { return Props().GetMessage(id); }
  // The tags sit in a record of the metadata beside the Exchange properties, so setting them does
  // not touch those properties.
  TestItem& retentionTags(const std::vector<std::string>& tags) {
    Metadata().GetMessage(IdxMetadata::IdxMetaData::kRetentionTags)
        .GetTextList(IdxMetadata::RetentionTagInfo::kTags) = tags;
    return *this;
  }
  // The pointer leads into this builder: keep the TestItem alive while it is used. Setters called
  // later change the same item.
  Indexing::IdxItem* get() { return &m_item; }

 private:
  LxMessageBase& FsItem() { return m_item.GetMessage(Indexing::IdxItem::kFsItem); }
  LxMessageBase& Metadata() { return m_item.GetMessage(Indexing::IdxItem::kMetadata); }
  // Goes through Metadata(), so setting any Exchange property brings the metadata along too.
  LxMessageBase& Props() { return Metadata().GetMessage(IdxMetadata::IdxMetaData::kExchangeProperties); }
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

// Appends an add command of a message `name` of mailbox MBX, owned by Ann,
// whose copy lies in archive file `afile` at offset 512.
inline void AddMailboxMessage(Indexing::IdxCommandList& commands, const std::string& name,
                              const std::string& objectGuid, uint32_t afile) {
  TestItem item;
  // For the name "m1" the path is \A\{MBX}\Inbox\m1. Object flags of 0 leave the folder bit 0x4000
  // clear and the parent is not the mailbox root, so the item counts as a message.
  item.path("\\A\\{MBX}\\Inbox\\" + name)
      .objectGuid(objectGuid)
      .parentGuid("PARENT-1")
      .objectFlags(0)
      .messageClass("IPM.Note")
      .owner("Ann", "ann@example.com")
      .fsInteger(Indexing::FSItem::kAfileId, afile)
      .fsInteger(Indexing::FSItem::kAfileOffset, 512);
  // The command is filled through the reference to the new list entry, so nothing has to be added
  // back afterwards.
  LxMessageBase& command = commands.AddToList(Indexing::IdxCommandList::kCommands);
  command.SetInt32(Indexing::IdxCommand::kType, Indexing::IDX_CMD_ADD_ITEM);
  command.SetMessage(Indexing::IdxCommand::kItem, *item.get());
}

}  // namespace I2
