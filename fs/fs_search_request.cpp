// Search requests sent to the file-system family: the ready-made search
// request goes to the web server unchanged, and the web server's response
// goes back to the requester on the request's own session, on the caller's
// thread.

#include <memory>

#include "core/request_class.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"

namespace I2 {

namespace {

using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;

// Seconds the response may take to go out.
constexpr uint32_t kReplyTimeoutSeconds = 20;

// A failed search is answered too: the requester learns the failure from
// the response's errors, unless the web server already put its own there.
void RecordSearchFailure(const CUrError& searched, KWSearchResp& response) {
  if (!searched.IsError() || response.ListSize(KWSearchResp::kErrors) != 0) return;
  LxMessageBase& error = response.AddToList(KWSearchResp::kErrors);
  error.SetInt64(DM2ContentIndexing::Error::kErrorCode, searched.GetErrorCode());
  error.SetString(DM2ContentIndexing::Error::kErrorMessage, searched.AsString());
}

}  // namespace

CUrError IdxLuceneFSApp::HandleSearchReqMsg(MsgHandlerParam* param) {
  KWSearchReq* request = RequestOf<KWSearchReq>(param);
  if (request == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a search request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a search request: %s", ClassOfRequest(param));
  }
  const std::unique_ptr<MsgHandlerParam> owned(param);
  const long handle = static_cast<long>(owned->GetSessionHandle());

  const CUrError acquired = owned->AcquireSession();
  if (acquired.IsError()) {
    const std::string text = acquired.AsString();
    EV_LOG(m_logger, -1, "Failed to acquire session from handle [%ld], err [%s]", handle,
           text.c_str());
    return FXERR(22, "Failed to acquire session from handle [%ld], err [%s]", handle,
                 text.c_str());
  }

  KWSearchResp response;
  RecordSearchFailure(m_webClient.SendKwSearchReq(*request, response), response);

  bool timedOut = false;
  const CUrError sent =
      owned->GetNetwork()->SendXMLMessage(response, 0, kReplyTimeoutSeconds, timedOut);
  if (sent.IsError() || timedOut) {
    EV_LOG(m_logger, -1,
           "Couldn't not acknowledge back to the requester for lock/unlock db.Error:[%s] "
           "TimedOut:[%s]",
           sent.AsString().c_str(), timedOut ? "true" : "false");
  }

  CUrError released = owned->ReleaseSession();
  if (released.IsError()) {
    EV_LOG(m_logger, -1, "Failed to Release session for handle[%ld], err[%s]", handle,
           released.AsString().c_str());
    return FXPUSH(released);
  }
  return CUrError::Success();
}

}  // namespace I2
