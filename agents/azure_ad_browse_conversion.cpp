// Azure AD browse requests: the index holds nothing to browse, so the web
// server converts each request into the search request that answers it,
// and that goes back to the requester on the request's session, on the
// caller's thread.
#include <memory>
#include <string>

#include "agents/idx_azure_ad_app.h"
#include "core/request_class.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"
#include "platform/net/kw_network.h"
#include "platform/net/msg_handler_param.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

namespace {

// Seconds the search request may take to go out.
constexpr uint32_t kSendTimeoutSeconds = 20;

// Items a conversion client would gather; it gathers none.
constexpr unsigned int kClientBatch = 50;

}  // namespace

CUrError IdxAzureADApp::HandleBrowseReqMsg(MsgHandlerParam* param) {
  databrowse::BrowseRequest* request = RequestOf<databrowse::BrowseRequest>(param);
  if (request == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a browse request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a browse request: %s", ClassOfRequest(param));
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

  DM2ContentIndexing::KWSearchReq search;
  KwWebSrvrClient converter(KWWEBSRVR_INIT_MODE_0, kClientBatch);
  const CUrError converted = converter.ConvertBrowseRequest(*request, search);
  if (converted.IsError()) {
    // The requester still gets what the conversion left.
    EV_LOG(m_logger, -1, "Failure to convert browseRequest to searchReq [%s] ",
           converted.AsString().c_str());
  }

  bool timedOut = false;
  const CUrError sent =
      owned->GetNetwork()->SendXMLMessage(search, 0, kSendTimeoutSeconds, timedOut);
  if (sent.IsError() || timedOut) {
    EV_LOG(m_logger, -1,
           "Failed to send the search request on handle [%ld], err [%s] TimedOut [%s]", handle,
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
