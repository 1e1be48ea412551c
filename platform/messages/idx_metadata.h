// Message classes of the IdxMetadata namespace: index metadata stored with
// each indexed item.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

namespace IdxMetadata {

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

  DataInfo();
  static const MessageSchema& Schema();
};

// IdxMetadata::IdxMetaData: class hash 0x65f4850c, module 101, type 93.
class IdxMetaData : public LxMessageBase {
 public:
  static constexpr uint32_t kItemMeta = 0xb4e5d0;  // 1 itemMeta: message IdxMetadata::ItemMeta
  static constexpr uint32_t kDataInfo = 0x543d21;  // 11 dataInfo: message IdxMetadata::DataInfo
  static constexpr uint32_t kBrowseViewLink = 0x532c33;  // 24 browseViewLink: message IdxMetadata::BrowseViewLink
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

// IdxMetadata::UserInfo: class hash 0x65389cb1, module 101, type 24.
class UserInfo : public LxMessageBase {
 public:
  static constexpr uint32_t kName = 0x337a8b;  // 1 name: text
  static constexpr uint32_t kAddress = 0x218e89;  // 3 address: text

  UserInfo();
  static const MessageSchema& Schema();
};

}  // namespace IdxMetadata
