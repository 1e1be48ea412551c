// Message classes of the Agt namespace: agent requests and replies.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace Agt {

// Agt::CloudAppEntity: class hash 0x160103d0.
class CloudAppEntity : public LxMessageBase {
 public:
  static constexpr uint32_t kSubclientId = 0xf00001;  // 1 subclientId: int64

  CloudAppEntity();
  static const MessageSchema& Schema();
};

// Agt::CloudAppUser: class hash 0x1673a360.
class CloudAppUser : public LxMessageBase {
 public:
  static constexpr uint32_t kDisplayName = 0xf00001;  // 1 displayName: text
  static constexpr uint32_t kDomainAlias = 0xf00002;  // 2 domainAlias: text
  static constexpr uint32_t kSmtpAddress = 0xf00003;  // 3 smtpAddress: text

  CloudAppUser();
  static const MessageSchema& Schema();
};

// Agt::CloudAppUserResult: class hash 0x16b6147b.
class CloudAppUserResult : public LxMessageBase {
 public:
  static constexpr uint32_t kUser = 0xf00002;  // 2 user: message Agt::CloudAppUser

  CloudAppUserResult();
  static const MessageSchema& Schema();
};

// Agt::CloudMailbox: class hash 0x16549221.
class CloudMailbox : public LxMessageBase {
 public:
  static constexpr uint32_t kMailboxGuid = 0xf00001;  // 1 mailboxGuid: text

  CloudMailbox();
  static const MessageSchema& Schema();
};

// Agt::GetExchangeCloudAppUserRequest: class hash 0x16e4ce83, module 22, type 699.
class GetExchangeCloudAppUserRequest : public LxMessageBase {
 public:
  static constexpr uint32_t kApplication = 0xf00002;  // 2 application: message Agt::CloudAppEntity
  static constexpr uint32_t kMailbox = 0xf00003;  // 3 mailbox: message Agt::CloudMailbox

  GetExchangeCloudAppUserRequest();
  static const MessageSchema& Schema();
};

// Agt::GetExchangeCloudAppUserResponse: class hash 0x16c624f5, module 22, type 700.
class GetExchangeCloudAppUserResponse : public LxMessageBase {
 public:
  static constexpr uint32_t kResult = 0xf00003;  // 3 result: message Agt::CloudAppUserResult

  GetExchangeCloudAppUserResponse();
  static const MessageSchema& Schema();
};

}  // namespace Agt

#pragma GCC visibility pop
