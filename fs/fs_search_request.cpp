// Search requests sent to the file-system family: the ready-made search
// request goes to the web server unchanged, and the web server's response
// goes back to the requester on the request's own session, on the caller's
// thread. A request the handler refuses (any error) stays with its
// caller; one it answered is deleted here.

#include "core/request_class.h"
#include "core/request_session.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/msg_handler_param.h"

namespace I2 {

namespace {

using DM2ContentIndexing::KWSearchReq;
using DM2ContentIndexing::KWSearchResp;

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
  CUrError err = AcquireRequestSession(FXCODELOC, m_logger, *param);
  if (err.IsError()) return err;

  KWSearchResp response;
  RecordSearchFailure(m_webClient.SendKwSearchReq(*request, response), response);
  err = AnswerAndReleaseSession(FXCODELOC, m_logger, *param, response);
  if (err.IsError()) return err;
  delete param;
  return CUrError::Success();
}

}  // namespace I2
