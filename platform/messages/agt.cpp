/*
 * Defines the Agt message classes as data: a class here is a schema table, a constructor that
 * hands that table to LxMessageBase, and a registration that makes the class known to the
 * registry. Schema() builds its table once, on the first call, and returns the same object from
 * then on. Message fields name their class by string, which ties the request and the response to
 * the smaller classes they carry.
 */
#include "platform/messages/agt.h"

#include "platform/messages/message_class.h"

namespace Agt {

// Schema() is static, so it can be called here before the base class exists.
CloudAppEntity::CloudAppEntity() : LxMessageBase(Schema()) {}

const MessageSchema& CloudAppEntity::Schema() {
  // After the name come the class hash, the module and the type. With module and type both 0 the
  // registry does not index the class by that pair.
  static const MessageSchema schema{"Agt::CloudAppEntity", 0x160103d0, 0, 0, {
      {kSubclientId, 1, "subclientId", FieldKind::Int64, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CloudAppEntity);

CloudAppUser::CloudAppUser() : LxMessageBase(Schema()) {}

const MessageSchema& CloudAppUser::Schema() {
  static const MessageSchema schema{"Agt::CloudAppUser", 0x1673a360, 0, 0, {
      {kDisplayName, 1, "displayName", FieldKind::Text, nullptr},
      {kDomainAlias, 2, "domainAlias", FieldKind::Text, nullptr},
      {kSmtpAddress, 3, "smtpAddress", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CloudAppUser);

CloudAppUserResult::CloudAppUserResult() : LxMessageBase(Schema()) {}

const MessageSchema& CloudAppUserResult::Schema() {
  // The only field has ordinal 2: ordinals are written out and need not start at 1 or match the
  // position in the list.
  static const MessageSchema schema{"Agt::CloudAppUserResult", 0x16b6147b, 0, 0, {
      {kUser, 2, "user", FieldKind::Message, "Agt::CloudAppUser"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CloudAppUserResult);

CloudMailbox::CloudMailbox() : LxMessageBase(Schema()) {}

const MessageSchema& CloudMailbox::Schema() {
  static const MessageSchema schema{"Agt::CloudMailbox", 0x16549221, 0, 0, {
      {kMailboxGuid, 1, "mailboxGuid", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(CloudMailbox);

GetExchangeCloudAppUserRequest::GetExchangeCloudAppUserRequest() : LxMessageBase(Schema()) {}

const MessageSchema& GetExchangeCloudAppUserRequest::Schema() {
  // Module 22 with type 699 is the key for this request; its response uses 22 with 700. The pair
  // must stay unique, since the registry keeps the first class registered under it.
  static const MessageSchema schema{"Agt::GetExchangeCloudAppUserRequest", 0x16e4ce83, 22, 699, {
      {kApplication, 2, "application", FieldKind::Message, "Agt::CloudAppEntity"},
      {kMailbox, 3, "mailbox", FieldKind::Message, "Agt::CloudMailbox"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GetExchangeCloudAppUserRequest);

GetExchangeCloudAppUserResponse::GetExchangeCloudAppUserResponse() : LxMessageBase(Schema()) {}

const MessageSchema& GetExchangeCloudAppUserResponse::Schema() {
  // The user sits two levels down: result holds a CloudAppUserResult, whose user field holds the
  // CloudAppUser.
  static const MessageSchema schema{"Agt::GetExchangeCloudAppUserResponse", 0x16c624f5, 22, 700, {
      {kResult, 3, "result", FieldKind::Message, "Agt::CloudAppUserResult"},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GetExchangeCloudAppUserResponse);

}  // namespace Agt
