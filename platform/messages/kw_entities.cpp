/*
 * Defines the entity reference messages as schema tables, each holding a class name, hash, module,
 * type and one row per field. A constructor hands its class's table to LxMessageBase, and a
 * registrar built at load time passes the same table to the registry. The table is a static inside
 * Schema(), so it is built on the first call, whichever of the two makes it.
 */
#include "platform/messages/kw_entities.h"

#include "platform/messages/message_class.h"

namespace KwEntities {

ClientEntity::ClientEntity() : LxMessageBase(Schema()) {}

const MessageSchema& ClientEntity::Schema() {
  static const MessageSchema schema{"KwEntities::ClientEntity", 0x122fd3ae, 18, 4, {
      {kClientName, 1, "clientName", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(ClientEntity);

GenericEntity::GenericEntity() : LxMessageBase(Schema()) {}

const MessageSchema& GenericEntity::Schema() {
  // Ordinals have gaps, here 5, 14, then 44 to 51, so each row states its own.
  static const MessageSchema schema{"KwEntities::GenericEntity", 0x128c0c7a, 18, 46, {
      {kSubclientId, 5, "subclientId", FieldKind::Int64, nullptr},
      {kApplicationId, 14, "applicationId", FieldKind::Int64, nullptr},
      {kGuid, 44, "guid", FieldKind::Text, nullptr},
      {kEntityId, 45, "entityId", FieldKind::Int64, nullptr},
      {kEntityType, 46, "entityType", FieldKind::Int64, nullptr},
      {kClientId, 47, "clientId", FieldKind::Int64, nullptr},
      {kClientName, 48, "clientName", FieldKind::Text, nullptr},
      {kSubclientName, 49, "subclientName", FieldKind::Text, nullptr},
      {kPolicyId, 50, "policyId", FieldKind::Int64, nullptr},
      {kPolicyName, 51, "policyName", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(GenericEntity);

PlexaEntity::PlexaEntity() : LxMessageBase(Schema()) {}

const MessageSchema& PlexaEntity::Schema() {
  static const MessageSchema schema{"KwEntities::PlexaEntity", 0x12330d6a, 18, 3, {
      {kPlexaId, 1, "plexaId", FieldKind::Int32, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(PlexaEntity);

SubClientEntity::SubClientEntity() : LxMessageBase(Schema()) {}

const MessageSchema& SubClientEntity::Schema() {
  // applicationId shares field id 0xb7fa8b with GenericEntity but is Int32 here and Int64 there;
  // guid has a different id in each class.
  static const MessageSchema schema{"KwEntities::SubClientEntity", 0x1268b903, 18, 10, {
      {kApplicationId, 10, "applicationId", FieldKind::Int32, nullptr},
      {kGuid, 11, "guid", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(SubClientEntity);

}  // namespace KwEntities
