/*
 * Describes the acknowledgement message, an error code with its text, in a table built once and
 * passed to LxMessageBase on construction.
 */
#include "platform/messages/common.h"

#include "platform/messages/message_class.h"

namespace Common {

Ack::Ack() : LxMessageBase(Schema()) {}

const MessageSchema& Ack::Schema() {
  static const MessageSchema schema{"Common::Ack", 0xbeccfe1, 0, 0, {
      {kErrorCode, 1, "errorCode", FieldKind::Int64, nullptr},
      {kErrorMessage, 2, "errorMessage", FieldKind::Text, nullptr},
  }};
  return schema;
}

IDX_REGISTER_MESSAGE(Ack);

}  // namespace Common
