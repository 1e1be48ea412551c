#include "platform/messages/idx_metadata.h"

#include "platform/messages/message_class.h"

namespace IdxMetadata {

BrowseViewLink::BrowseViewLink() : LxMessageBase(Schema()) {}

const MessageSchema& BrowseViewLink::Schema() {
  static const MessageSchema schema{"IdxMetadata::BrowseViewLink", 0x6516e853, 101, 56, {
      {kTargetPath, 1, "targetPath", FieldKind::Text, nullptr},
      {kWhereClause, 2, "whereClause", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(BrowseViewLink);

CloudObjectInfo::CloudObjectInfo() : LxMessageBase(Schema()) {}

const MessageSchema& CloudObjectInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::CloudObjectInfo", 0x65a53703, 101, 130, {
      {kOwner, 1, "owner", FieldKind::Message, "IdxMetadata::UserInfo"},
      {kObjectType, 7, "objectType", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CloudObjectInfo);

DataInfo::DataInfo() : LxMessageBase(Schema()) {}

const MessageSchema& DataInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::DataInfo", 0x65999426, 101, 37, {
      {kGuid, 1, "guid", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(DataInfo);

IdxMetaData::IdxMetaData() : LxMessageBase(Schema()) {}

const MessageSchema& IdxMetaData::Schema() {
  static const MessageSchema schema{"IdxMetadata::IdxMetaData", 0x65f4850c, 101, 93, {
      {kItemMeta, 1, "itemMeta", FieldKind::Message, "IdxMetadata::ItemMeta"},
      {kDataInfo, 11, "dataInfo", FieldKind::Message, "IdxMetadata::DataInfo"},
      {kBrowseViewLink, 24, "browseViewLink", FieldKind::Message, "IdxMetadata::BrowseViewLink"},
      {kCloudInfo, 52, "cloudInfo", FieldKind::Message, "IdxMetadata::CloudObjectInfo"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(IdxMetaData);

ItemMeta::ItemMeta() : LxMessageBase(Schema()) {}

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

UserInfo::UserInfo() : LxMessageBase(Schema()) {}

const MessageSchema& UserInfo::Schema() {
  static const MessageSchema schema{"IdxMetadata::UserInfo", 0x65389cb1, 101, 24, {
      {kName, 1, "name", FieldKind::Text, nullptr},
      {kAddress, 3, "address", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(UserInfo);

}  // namespace IdxMetadata
