// Message classes of the Common namespace: the management server's
// acknowledgement.
//
// Each class names its fields by constant (k + field name); the values are
// the 24-bit field ids, the comments give the ordinal, the XML name and the
// kind. The framework (platform/message/lx_message_base.h) documents access.
#pragma once

#include <cstdint>

#include "platform/message/lx_message_base.h"

#pragma GCC visibility push(default)

namespace Common {

// Common::Ack: class hash 0xbeccfe1.
class Ack : public LxMessageBase {
 public:
  static constexpr uint32_t kErrorCode = 0x9cb015;  // 1 errorCode: int64
  static constexpr uint32_t kErrorMessage = 0x9044d4;  // 2 errorMessage: text

  Ack();
  static const MessageSchema& Schema();
};

}  // namespace Common

#pragma GCC visibility pop
