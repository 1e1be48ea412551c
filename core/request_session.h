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

// Releases param's acquired session without an answer. A failure is
// logged at level -1 ("Failed to Release session for handle[%ld],
// err[%s]") and returned.
CUrError ReleaseRequestSession(const FXCodeLocation& where, EvDebug& logger,
                               MsgHandlerParam& param);

// Sends answer on param's acquired session (20 seconds to go out), then
// releases the session. A failed or late send is only logged (level -1,
// with the time-out flag as "true" or "false"); a failed release is logged
// and returned.
CUrError AnswerAndReleaseSession(const FXCodeLocation& where, EvDebug& logger,
                                 MsgHandlerParam& param, const LxMessageBase& answer);

// Acquires param's session, sends answer with the time-out given and
// releases the session, for the requests whose requester must learn that
// its answer was lost. A session that cannot be acquired is error 22 as in
// AcquireRequestSession, nothing sent. A failed or late send is logged and
// error 22 "Couldn't not acknowledge back to the requester for lock/unlock
// db.Error:[%s] TimedOut:[%s]", the session released all the same. After a
// good send: the release's result (a failed release is logged).
CUrError AcknowledgeOnSession(const FXCodeLocation& where, EvDebug& logger,
                              MsgHandlerParam& param, const LxMessageBase& answer,
                              uint32_t timeoutSeconds);

}  // namespace I2
