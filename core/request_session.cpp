#include "core/request_session.h"

#include <string>

#include "core/log_site.h"
#include "platform/net/kw_network.h"

namespace I2 {

namespace {

// Seconds an answer may take to go out.
constexpr uint32_t kAnswerTimeoutSeconds = 20;

}  // namespace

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
  bool timedOut = false;
  const CUrError sent =
      param.GetNetwork()->SendXMLMessage(answer, 0, kAnswerTimeoutSeconds, timedOut);
  if (sent.IsError() || timedOut) {
    IDX_LOG_AT(where, logger, -1,
               "Couldn't not acknowledge back to the requester for lock/unlock db.Error:[%s] "
               "TimedOut:[%s]",
               sent.AsString().c_str(), timedOut ? "true" : "false");
  }
  CUrError released = param.ReleaseSession();
  if (released.IsError()) {
    IDX_LOG_AT(where, logger, -1, "Failed to Release session for handle[%ld], err[%s]",
               static_cast<long>(param.GetSessionHandle()), released.AsString().c_str());
    return released.Push(where);
  }
  return CUrError::Success();
}

}  // namespace I2
