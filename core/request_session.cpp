/*
 * Carries a handler's reply over the session of its request, in the order acquire, send, release.
 * One path does all three steps itself, while the other sends on a session the caller has already
 * acquired and so must not be entered without one. Both release after the send whatever its
 * outcome, and differ in whether a lost answer reaches the caller. Failures are logged here at
 * level -1, so a caller need not log them again.
 */
#include "core/request_session.h"

#include <string>

#include "core/log_site.h"
#include "platform/net/kw_network.h"

namespace I2 {

namespace {

// Seconds an answer may take to go out.
constexpr uint32_t kAnswerTimeoutSeconds = 20;

constexpr char kSendFailed[] =
    "Couldn't not acknowledge back to the requester for lock/unlock db.Error:[%s] TimedOut:[%s]";

// Sends answer on the acquired session; a failed or late send is logged and
// returned as error 22.
CUrError SendAnswer(const FXCodeLocation& where, EvDebug& logger, MsgHandlerParam& param,
                    const LxMessageBase& answer, uint32_t timeoutSeconds) {
  // Lateness is reported apart from the error, so both are tested: a send that returns no error
  // but sets this flag still becomes error 22, with "true" as its second text.
  bool timedOut = false;
  const CUrError sent = param.GetNetwork()->SendXMLMessage(answer, 0, timeoutSeconds, timedOut);
  if (!sent.IsError() && !timedOut) return CUrError::Success();
  const std::string text = sent.AsString();
  const char* late = timedOut ? "true" : "false";
  IDX_LOG_AT(where, logger, -1, kSendFailed, text.c_str(), late);
  return IDX_ERR_AT(where, 22, kSendFailed, text.c_str(), late);
}

}  // namespace

CUrError ReleaseRequestSession(const FXCodeLocation& where, EvDebug& logger,
                               MsgHandlerParam& param) {
  CUrError released = param.ReleaseSession();
  if (released.IsError()) {
    IDX_LOG_AT(where, logger, -1, "Failed to Release session for handle[%ld], err[%s]",
               static_cast<long>(param.GetSessionHandle()), released.AsString().c_str());
  }
  return released;
}

CUrError AcquireRequestSession(const FXCodeLocation& where, EvDebug& logger,
                               MsgHandlerParam& param) {
  const CUrError acquired = param.AcquireSession();
  if (!acquired.IsError()) return CUrError::Success();
  const long handle = static_cast<long>(param.GetSessionHandle());
  const std::string text = acquired.AsString();
  IDX_LOG_AT(where, logger, -1, "Failed to acquire session from handle [%ld], err [%s]", handle,
             text.c_str());
  return IDX_ERR_AT(where, 22, "Failed to acquire session from handle [%ld], err [%s]", handle,
                    text.c_str());
}

CUrError AnswerAndReleaseSession(const FXCodeLocation& where, EvDebug& logger,
                                 MsgHandlerParam& param, const LxMessageBase& answer) {
  // Success from here does not prove that the requester got the answer, since the result reflects
  // the release alone.
  SendAnswer(where, logger, param, answer, kAnswerTimeoutSeconds);  // only logged
  CUrError released = ReleaseRequestSession(where, logger, param);
  if (released.IsError()) return released.Push(where);
  return CUrError::Success();
}

CUrError AcknowledgeOnSession(const FXCodeLocation& where, EvDebug& logger,
                              MsgHandlerParam& param, const LxMessageBase& answer,
                              uint32_t timeoutSeconds) {
  CUrError err = AcquireRequestSession(where, logger, param);
  // Nothing was acquired, so there is nothing to release.
  if (err.IsError()) return err;
  const CUrError sent = SendAnswer(where, logger, param, answer, timeoutSeconds);
  const CUrError released = ReleaseRequestSession(where, logger, param);
  // The send's failure wins: if the send times out and the release fails too, the caller gets
  // error 22 and the release error is found only in the log.
  return sent.IsError() ? sent : released;
}

}  // namespace I2
