// Azure AD browse requests: the index holds nothing to browse, so the web
// server converts each request into the search request that answers it,
// and that goes back to the requester on the request's session, on the
// caller's thread.
//
// Ownership follows the rule of every handler: a request the handler
// refuses (any error) stays with its caller; one it served is deleted here.
#include <memory>

#include "agents/idx_azure_ad_app.h"
#include "core/request_class.h"
#include "core/request_session.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/msg_handler_param.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

namespace {

// Items a conversion client would gather; it gathers none.
constexpr unsigned int kClientBatch = 50;

}  // namespace

CUrError IdxAzureADApp::HandleBrowseReqMsg(MsgHandlerParam* param) {
  databrowse::BrowseRequest* request = RequestOf<databrowse::BrowseRequest>(param);
  if (request == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a browse request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a browse request: %s", ClassOfRequest(param));
  }
  CUrError err = AcquireRequestSession(FXCODELOC, m_logger, *param);
  if (err.IsError()) return err;

  DM2ContentIndexing::KWSearchReq search;
  KwWebSrvrClient converter(KWWEBSRVR_INIT_MODE_0, kClientBatch);
  err = converter.ConvertBrowseRequest(*request, search);
  if (err.IsError()) {
    // A half-converted search would answer the requester wrongly.
    EV_LOG(m_logger, -1, "Failure to convert browseRequest to searchReq [%s] ",
           err.AsString().c_str());
    ReleaseRequestSession(FXCODELOC, m_logger, *param);  // a failure is only logged
    return FXPUSH(err);
  }
  // Once the search has gone out the request is answered: a failed release
  // is only logged (there), as an error would have the host count the
  // request refused and perhaps answer it again.
  AnswerAndReleaseSession(FXCODELOC, m_logger, *param, search);
  delete param;
  return CUrError::Success();
}

}  // namespace I2
