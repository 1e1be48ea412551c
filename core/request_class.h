// The class check every handler makes before it reads a request: a request
// arrives from outside, and the message framework treats a field its class
// lacks as a programming fault.
#pragma once

#include "platform/message/lx_message_base.h"
#include "platform/net/msg_handler_param.h"

namespace I2 {

// The request message of param when it is of class Request, else null.
template <typename Request>
Request* RequestOf(const MsgHandlerParam* param) {
  return param != nullptr ? dynamic_cast<Request*>(param->GetMessage()) : nullptr;
}

// What a refused request was, for its error text.
inline const char* ClassOfRequest(const MsgHandlerParam* param) {
  if (param == nullptr) return "no request";
  if (param->GetMessage() == nullptr) return "no message";
  return param->GetMessage()->GetClassName();
}

}  // namespace I2
