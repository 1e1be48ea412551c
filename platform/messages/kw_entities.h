// Message classes of the KwEntities namespace: references to clients,
// subclients, deployments and other entities.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace KwEntities {

// KwEntities::ClientEntity: class hash 0x122fd3ae, module 18, type 4.
class ClientEntity : public LxMessageBase {
 public:
  static constexpr uint32_t kClientName = 0xb304f6;  // 1 clientName: text

  ClientEntity();
  static const MessageSchema& Schema();
};

// KwEntities::GenericEntity: class hash 0x128c0c7a, module 18, type 46.
class GenericEntity : public LxMessageBase {
 public:
  static constexpr uint32_t kSubclientId = 0xa4b486;  // 5 subclientId: int64
  static constexpr uint32_t kApplicationId = 0xb7fa8b;  // 14 applicationId: int64
  static constexpr uint32_t kGuid = 0x179cd4;  // 44 guid: text
  static constexpr uint32_t kEntityId = 0xd1089b;  // 45 entityId: int64
  static constexpr uint32_t kEntityType = 0x9b3dbd;  // 46 entityType: int64
  static constexpr uint32_t kClientId = 0x253646;  // 47 clientId: int64
  static constexpr uint32_t kClientName = 0xb304f6;  // 48 clientName: text
  static constexpr uint32_t kSubclientName = 0x4bf336;  // 49 subclientName: text
  static constexpr uint32_t kPolicyId = 0x9929ed;  // 50 policyId: int64
  static constexpr uint32_t kPolicyName = 0xf8aadd;  // 51 policyName: text

  GenericEntity();
  static const MessageSchema& Schema();
};

// KwEntities::PlexaEntity: class hash 0x12330d6a, module 18, type 3.
class PlexaEntity : public LxMessageBase {
 public:
  static constexpr uint32_t kPlexaId = 0x10e449;  // 1 plexaId: int32

  PlexaEntity();
  static const MessageSchema& Schema();
};

// KwEntities::SubClientEntity: class hash 0x1268b903, module 18, type 10.
class SubClientEntity : public LxMessageBase {
 public:
  static constexpr uint32_t kApplicationId = 0xb7fa8b;  // 10 applicationId: int32
  static constexpr uint32_t kGuid = 0x489314;  // 11 guid: text

  SubClientEntity();
  static const MessageSchema& Schema();
};

}  // namespace KwEntities

#pragma GCC visibility pop
