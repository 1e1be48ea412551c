// The session of a request that a handler answers on the caller's thread:
// acquired, answered once and released, with the failures logged and made
// in the name of the handler (its code location `where`, core/log_site.h).
#pragma once

#include "platform/base/ev_debug.h"
#include "platform/base/ur_error.h"
#include "platform/message/lx_message_base.h"
#include "platform/net/msg_handler_param.h"

namespace I2 {

// Acquires param's session. When it cannot be acquired: logged at level -1
// and error 22 "Failed to acquire session from handle [%ld], err [%s]".
CUrError AcquireRequestSession(const FXCodeLocation& where, EvDebug& logger,
                               MsgHandlerParam& param);

// Sends answer on param's acquired session (20 seconds to go out), then
// releases the session. A failed or late send is only logged (level -1,
// with the time-out flag as "true" or "false"); a failed release is logged
// and returned.
CUrError AnswerAndReleaseSession(const FXCodeLocation& where, EvDebug& logger,
                                 MsgHandlerParam& param, const LxMessageBase& answer);

}  // namespace I2
