// Message classes of the IdxMetadata namespace: index metadata stored with
// each indexed item.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace IdxMetadata {

// IdxMetadata::AddressInfo: class hash 0x65293abb.
class AddressInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kDisplayNames = 0xf00001;  // 1 displayNames: text
  static constexpr uint32_t kSmtpAddresses = 0xf00002;  // 2 smtpAddresses: text
  static constexpr uint32_t kOwnerText = 0xf00003;  // 3 ownerText: text

  AddressInfo();
  static const MessageSchema& Schema();
};

// IdxMetadata::BrowseViewLink: class hash 0x6516e853, module 101, type 56.
class BrowseViewLink : public LxMessageBase {
 public:
  static constexpr uint32_t kTargetPath = 0x2d91d8;  // 1 targetPath: text
  static constexpr uint32_t kWhereClause = 0x9ba175;  // 2 whereClause: text

  BrowseViewLink();
  static const MessageSchema& Schema();
};

// IdxMetadata::CloudObjectInfo: class hash 0x65a53703, module 101, type 130.
class CloudObjectInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kOwner = 0x4d1;  // 1 owner: message IdxMetadata::UserInfo
  static constexpr uint32_t kObjectType = 0x889c7f;  // 7 objectType: int64

  CloudObjectInfo();
  static const MessageSchema& Schema();
};

// IdxMetadata::DataInfo: class hash 0x65999426, module 101, type 37.
class DataInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kGuid = 0x309689;  // 1 guid: text
  static constexpr uint32_t kDataGuid = 0xf00003;  // 3 dataGuid: text

  DataInfo();
  static const MessageSchema& Schema();
};

// IdxMetadata::ExchangeProperties: class hash 0x65cdb02a.
class ExchangeProperties : public LxMessageBase {
 public:
  static constexpr uint32_t kOwnerAddress = 0xf00001;  // 1 ownerAddress: message IdxMetadata::AddressInfo
  static constexpr uint32_t kEntryId = 0xf00002;  // 2 entryId: text
  static constexpr uint32_t kMessageClass = 0xf29a77;  // 3 messageClass: text
  static constexpr uint32_t kSubject = 0xf00004;  // 4 subject: text
  static constexpr uint32_t kConversationTopic = 0xf00005;  // 5 conversationTopic: text
  static constexpr uint32_t kConversationIndex = 0xf00006;  // 6 conversationIndex: text
  static constexpr uint32_t kImportance = 0xf00007;  // 7 importance: int64
  static constexpr uint32_t kModifiedTime = 0xf00008;  // 8 modifiedTime: int64
  static constexpr uint32_t kFrom = 0xf00009;  // 9 from: message IdxMetadata::AddressInfo
  static constexpr uint32_t kTo = 0xf0000a;  // 10 to: message IdxMetadata::AddressInfo
  static constexpr uint32_t kCc = 0xf0000b;  // 11 cc: message IdxMetadata::AddressInfo
  static constexpr uint32_t kBcc = 0xf0000c;  // 12 bcc: message IdxMetadata::AddressInfo
  static constexpr uint32_t kJournalRecipients = 0xf0000d;  // 13 journalRecipients: text
  static constexpr uint32_t kAttachmentNames = 0xf0000e;  // 14 attachmentNames: text
  static constexpr uint32_t kHasAttachment = 0xf0000f;  // 15 hasAttachment: int64
  static constexpr uint32_t kExchangeId = 0xf00010;  // 16 exchangeId: text
  static constexpr uint32_t kComplianceBcc = 0xf00012;  // 18 complianceBcc: message IdxMetadata::AddressInfo
  static constexpr uint32_t kMailboxPropertyType = 0xf00013;  // 19 mailboxPropertyType: int64
  static constexpr uint32_t kHasAnyAttachment = 0xf00014;  // 20 hasAnyAttachment: int64
  static constexpr uint32_t kMigrationKind = 0xf00016;  // 22 migrationKind: int64
  static constexpr uint32_t kSourceAppGuid = 0xf00017;  // 23 sourceAppGuid: text
  static constexpr uint32_t kEDiscoveryType = 0xf00019;  // 25 eDiscoveryType: int64
  static constexpr uint32_t kXHeader = 0xf0001a;  // 26 xHeader: message IdxMetadata::XHeaderInfo
  static constexpr uint32_t kCategory = 0xf0001b;  // 27 category: text
  static constexpr uint32_t kPst = 0xf0001c;  // 28 pst: message IdxMetadata::PstInfo
  static constexpr uint32_t kAzureRetentionTags = 0xf0001f;  // 31 azureRetentionTags: list of texts

  ExchangeProperties();
  static const MessageSchema& Schema();
};

// IdxMetadata::IdxMetaData: class hash 0x65f4850c, module 101, type 93.
class IdxMetaData : public LxMessageBase {
 public:
  static constexpr uint32_t kItemMeta = 0xb4e5d0;  // 1 itemMeta: message IdxMetadata::ItemMeta
  static constexpr uint32_t kDataInfo = 0x543d21;  // 11 dataInfo: message IdxMetadata::DataInfo
  static constexpr uint32_t kBrowseViewLink = 0x532c33;  // 24 browseViewLink: message IdxMetadata::BrowseViewLink
  static constexpr uint32_t kRetentionTags = 0xf0001f;  // 31 retentionTags: message IdxMetadata::RetentionTagInfo
  static constexpr uint32_t kExchangeProperties = 0x40ba3e;  // 38 exchangeProperties: message IdxMetadata::ExchangeProperties
  static constexpr uint32_t kCloudInfo = 0xe9a96d;  // 52 cloudInfo: message IdxMetadata::CloudObjectInfo

  IdxMetaData();
  static const MessageSchema& Schema();
};

// IdxMetadata::ItemMeta: class hash 0x651935ba, module 101, type 1.
class ItemMeta : public LxMessageBase {
 public:
  static constexpr uint32_t kFolderSize = 0xa4898f;  // 1 folderSize: int64
  static constexpr uint32_t kDisplayName = 0x2bd66d;  // 8 displayName: text
  static constexpr uint32_t kObjectGuid = 0x907a48;  // 13 objectGuid: text
  static constexpr uint32_t kParentGuid = 0xc21292;  // 14 parentGuid: text
  static constexpr uint32_t kLinkTarget = 0xff1797;  // 16 linkTarget: text

  ItemMeta();
  static const MessageSchema& Schema();
};

// IdxMetadata::PstInfo: class hash 0x65e176d9.
class PstInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0xf00001;  // 1 name: text
  static constexpr uint32_t kGuid = 0xf00002;  // 2 guid: text

  PstInfo();
  static const MessageSchema& Schema();
};

// IdxMetadata::RetentionTagInfo: class hash 0x65ccdbb5.
class RetentionTagInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kTags = 0xf00001;  // 1 tags: list of texts

  RetentionTagInfo();
  static const MessageSchema& Schema();
};

// IdxMetadata::UserInfo: class hash 0x65389cb1, module 101, type 24.
class UserInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0x337a8b;  // 1 name: text
  static constexpr uint32_t kAddress = 0x218e89;  // 3 address: text

  UserInfo();
  static const MessageSchema& Schema();
};

// IdxMetadata::XHeaderInfo: class hash 0x6524c2a2.
class XHeaderInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0xf00001;  // 1 name: text
  static constexpr uint32_t kValues = 0xf00002;  // 2 values: message IdxMetadata::XHeaderValues

  XHeaderInfo();
  static const MessageSchema& Schema();
};

// IdxMetadata::XHeaderValues: class hash 0x65d81115.
class XHeaderValues : public LxMessageBase {
 public:
  static constexpr uint32_t kValue1 = 0xf00001;  // 1 value1: text
  static constexpr uint32_t kValue2 = 0xf00002;  // 2 value2: text
  static constexpr uint32_t kValue3 = 0xf00003;  // 3 value3: text
  static constexpr uint32_t kValue4 = 0xf00004;  // 4 value4: text
  static constexpr uint32_t kValue5 = 0xf00005;  // 5 value5: text
  static constexpr uint32_t kValue6 = 0xf00006;  // 6 value6: text

  XHeaderValues();
  static const MessageSchema& Schema();
};

}  // namespace IdxMetadata

#pragma GCC visibility pop
