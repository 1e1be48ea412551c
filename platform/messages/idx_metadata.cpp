/*
 * Supplies the constructors and field tables of the index metadata messages. The classes add no
 * data members of their own: a constructor hands its Schema() table to LxMessageBase, and a
 * registration line follows each class. IdxMetaData is the root, and its parts nest further, for
 * example exchangeProperties, then from, then displayNames. Nested classes are named by string, so
 * definition order does not matter, but a misspelt name still compiles.
 */
#include "platform/messages/idx_metadata.h"

#include "platform/messages/message_class.h"

namespace IdxMetadata {

// Schema() is static, so it may be called here before the base class is constructed; calling a
// non-static member at this point would be undefined behaviour.
AddressInfo::AddressInfo() : LxMessageBase(Schema()) {}

// Builds the table on the first call and returns the same object afterwards. As a function-local
// static it is ready even if a message is constructed during static initialisation of another
// source file, which a namespace-scope object would not guarantee.
const MessageSchema& AddressInfo::Schema() {
  // The leading values are class name, class hash, module and type, with 0, 0 where a class has no
  // module and type. A row gives the id constant, ordinal, XML name, kind and, for message kinds,
  // the nested class name.
  static const MessageSchema schema{"IdxMetadata::AddressInfo", 0x65293abb, 0, 0, {
      {kDisplayNames, 1, "displayNames", FieldKind::Text, nullptr},
      {kSmtpAddresses, 2, "smtpAddresses", FieldKind::Text, nullptr},
      {kOwnerText, 3, "ownerText", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(AddressInfo);

BrowseViewLink::BrowseViewLink() : LxMessageBase(Schema()) {}

// The ids here cannot be computed from the ordinals: targetPath is ordinal 1 with id 0x2d91d8,
// while in AddressInfo ordinal 1 has id 0xf00001.
const MessageSchema& BrowseViewLink::Schema() {
  static const MessageSchema schema{"IdxMetadata::BrowseViewLink", 0x6516e853, 101, 56, {
      {kTargetPath, 1, "targetPath", FieldKind::Text, nullptr},
      {kWhereClause, 2, "whereClause", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseViewLink);

CloudObjectInfo::CloudObjectInfo() : LxMessageBase(Schema()) {}

// Ordinals are written out and not counted from the row position: objectType is the second row but
// has ordinal 7.
const MessageSchema& CloudObjectInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::CloudObjectInfo", 0x65a53703, 101, 130, {
      {kOwner, 1, "owner", FieldKind::Message, "IdxMetadata::UserInfo"},
      {kObjectType, 7, "objectType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CloudObjectInfo);

DataInfo::DataInfo() : LxMessageBase(Schema()) {}

// One class can mix both styles of id: dataGuid is 0xf00000 plus its ordinal 3, but guid is
// 0x309689.
const MessageSchema& DataInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::DataInfo", 0x65999426, 101, 37, {
      {kGuid, 1, "guid", FieldKind::Text, nullptr},
      {kDataGuid, 3, "dataGuid", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(DataInfo);

ExchangeProperties::ExchangeProperties() : LxMessageBase(Schema()) {}

// Ordinals 17, 21, 24, 29 and 30 are not used. The ids are 0xf00000 plus the ordinal, so
// complianceBcc at 18 is 0xf00012, except messageClass, which is 0xf29a77 and not 0xf00003.
const MessageSchema& ExchangeProperties::Schema() {
  // The address fields are single AddressInfo messages whose names and addresses are one text
  // each, so several recipients have to share that text. azureRetentionTags is a real list with
  // separate entries.
  static const MessageSchema schema{"IdxMetadata::ExchangeProperties", 0x65cdb02a, 0, 0, {
      {kOwnerAddress, 1, "ownerAddress", FieldKind::Message, "IdxMetadata::AddressInfo"},
      {kEntryId, 2, "entryId", FieldKind::Text, nullptr},
      {kMessageClass, 3, "messageClass", FieldKind::Text, nullptr},
      {kSubject, 4, "subject", FieldKind::Text, nullptr},
      {kConversationTopic, 5, "conversationTopic", FieldKind::Text, nullptr},
      {kConversationIndex, 6, "conversationIndex", FieldKind::Text, nullptr},
      {kImportance, 7, "importance", FieldKind::Int64, nullptr},
      {kModifiedTime, 8, "modifiedTime", FieldKind::Int64, nullptr},
      {kFrom, 9, "from", FieldKind::Message, "IdxMetadata::AddressInfo"},
      {kTo, 10, "to", FieldKind::Message, "IdxMetadata::AddressInfo"},
      {kCc, 11, "cc", FieldKind::Message, "IdxMetadata::AddressInfo"},
      {kBcc, 12, "bcc", FieldKind::Message, "IdxMetadata::AddressInfo"},
      {kJournalRecipients, 13, "journalRecipients", FieldKind::Text, nullptr},
      {kAttachmentNames, 14, "attachmentNames", FieldKind::Text, nullptr},
      {kHasAttachment, 15, "hasAttachment", FieldKind::Int64, nullptr},
      {kExchangeId, 16, "exchangeId", FieldKind::Text, nullptr},
      {kComplianceBcc, 18, "complianceBcc", FieldKind::Message, "IdxMetadata::AddressInfo"},
      {kMailboxPropertyType, 19, "mailboxPropertyType", FieldKind::Int64, nullptr},
      {kHasAnyAttachment, 20, "hasAnyAttachment", FieldKind::Int64, nullptr},
      {kMigrationKind, 22, "migrationKind", FieldKind::Int64, nullptr},
      {kSourceAppGuid, 23, "sourceAppGuid", FieldKind::Text, nullptr},
      {kEDiscoveryType, 25, "eDiscoveryType", FieldKind::Int64, nullptr},
      {kXHeader, 26, "xHeader", FieldKind::Message, "IdxMetadata::XHeaderInfo"},
      {kCategory, 27, "category", FieldKind::Text, nullptr},
      {kPst, 28, "pst", FieldKind::Message, "IdxMetadata::PstInfo"},
      {kAzureRetentionTags, 31, "azureRetentionTags", FieldKind::TextList, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ExchangeProperties);

IdxMetaData::IdxMetaData() : LxMessageBase(Schema()) {}

// A field id has meaning only together with its class. Here 0xf0001f is retentionTags, a nested
// message, while in ExchangeProperties the same id is azureRetentionTags, a list of texts.
const MessageSchema& IdxMetaData::Schema() {
  static const MessageSchema schema{"IdxMetadata::IdxMetaData", 0x65f4850c, 101, 93, {
      {kItemMeta, 1, "itemMeta", FieldKind::Message, "IdxMetadata::ItemMeta"},
      {kDataInfo, 11, "dataInfo", FieldKind::Message, "IdxMetadata::DataInfo"},
      {kBrowseViewLink, 24, "browseViewLink", FieldKind::Message, "IdxMetadata::BrowseViewLink"},
      {kRetentionTags, 31, "retentionTags", FieldKind::Message, "IdxMetadata::RetentionTagInfo"},
      {kExchangeProperties, 38, "exchangeProperties", FieldKind::Message, "IdxMetadata::ExchangeProperties"},
      {kCloudInfo, 52, "cloudInfo", FieldKind::Message, "IdxMetadata::CloudObjectInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxMetaData);

ItemMeta::ItemMeta() : LxMessageBase(Schema()) {}

// Indexing::FSItem has objectGuid and parentGuid too, but one ordinal higher, so ordinal 14 is
// parentGuid here and objectGuid there.
const MessageSchema& ItemMeta::Schema() {
  static const MessageSchema schema{"IdxMetadata::ItemMeta", 0x651935ba, 101, 1, {
      {kFolderSize, 1, "folderSize", FieldKind::Int64, nullptr},
      {kDisplayName, 8, "displayName", FieldKind::Text, nullptr},
      {kObjectGuid, 13, "objectGuid", FieldKind::Text, nullptr},
      {kParentGuid, 14, "parentGuid", FieldKind::Text, nullptr},
      {kLinkTarget, 16, "linkTarget", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ItemMeta);

PstInfo::PstInfo() : LxMessageBase(Schema()) {}

// The constants resolve to this class's own values. A guid row copied from DataInfo would still
// compile, but its id would change from 0x309689 to 0xf00002.
const MessageSchema& PstInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::PstInfo", 0x65e176d9, 0, 0, {
      {kName, 1, "name", FieldKind::Text, nullptr},
      {kGuid, 2, "guid", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PstInfo);

RetentionTagInfo::RetentionTagInfo() : LxMessageBase(Schema()) {}

// The tags lie one level below the root: IdxMetaData's retentionTags gives this message, and its
// tags field gives the list.
const MessageSchema& RetentionTagInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::RetentionTagInfo", 0x65ccdbb5, 0, 0, {
      {kTags, 1, "tags", FieldKind::TextList, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(RetentionTagInfo);

UserInfo::UserInfo() : LxMessageBase(Schema()) {}

const MessageSchema& UserInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::UserInfo", 0x65389cb1, 101, 24, {
      {kName, 1, "name", FieldKind::Text, nullptr},
      {kAddress, 3, "address", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(UserInfo);

XHeaderInfo::XHeaderInfo() : LxMessageBase(Schema()) {}

// Pairs one name with one XHeaderValues. Since xHeader in ExchangeProperties is a single message
// and not a list, it has room for one header.
const MessageSchema& XHeaderInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::XHeaderInfo", 0x6524c2a2, 0, 0, {
      {kName, 1, "name", FieldKind::Text, nullptr},
      {kValues, 2, "values", FieldKind::Message, "IdxMetadata::XHeaderValues"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(XHeaderInfo);

XHeaderValues::XHeaderValues() : LxMessageBase(Schema()) {}

// Values are six separate text fields and not a list, so a header holds at most six; a seventh
// needs a new constant and a new row.
const MessageSchema& XHeaderValues::Schema() {
  static const MessageSchema schema{"IdxMetadata::XHeaderValues", 0x65d81115, 0, 0, {
      {kValue1, 1, "value1", FieldKind::Text, nullptr},
      {kValue2, 2, "value2", FieldKind::Text, nullptr},
      {kValue3, 3, "value3", FieldKind::Text, nullptr},
      {kValue4, 4, "value4", FieldKind::Text, nullptr},
      {kValue5, 5, "value5", FieldKind::Text, nullptr},
      {kValue6, 6, "value6", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(XHeaderValues);

}  // namespace IdxMetadata
