// A request handed to a handler the way the host hands it: a request the
// handler refuses (any error) stays with the caller, who frees it; one the
// handler served is the handler's to delete. The call checks that the
// handler kept to that, without freeing anything twice when it did not.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/base/ur_error.h"
#include "platform/message/lx_message_base.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"

namespace I2 {
namespace testing {

inline CUrError HandToHandler(const std::function<CUrError(MsgHandlerParam*)>& handler,
                              std::unique_ptr<LxMessageBase> message, int64_t session,
                              CKwNetworkServer* server) {
  const int64_t before = MsgHandlerParam::LiveCount();
  auto* param = new MsgHandlerParam(message.release(), session, server);
  const CUrError result = handler(param);
  const bool alive = MsgHandlerParam::LiveCount() > before;
  if (result.IsError()) {
    EXPECT_TRUE(alive) << "a refused request stays with its caller";
    if (alive) delete param;
  } else {
    EXPECT_FALSE(alive) << "a served request is deleted by the handler";
  }
  return result;
}

}  // namespace testing
}  // namespace I2
