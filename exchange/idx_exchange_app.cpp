/*
 * Holds the operations for which the Exchange application has no work to do. Apart from the browse
 * message handler, which checks and frees its parameter, they ignore their arguments and return a
 * constant, so callers carry on as after a success.
 */
#include "exchange/idx_exchange_app.h"

#include "core/request_class.h"
#include "platform/messages/databrowse.h"

namespace I2 {

IdxExchangeApp::IdxExchangeApp(unsigned long appType) : IdxLuceneApp(appType, true) {}

IdxExchangeApp::~IdxExchangeApp() = default;

CUrError IdxExchangeApp::HandleBrowseReqMsg(MsgHandlerParam* param) {
  if (param == nullptr) return CUrError::Success();
  // This test must come before the delete, as the result decides ownership: after error 22 the
  // caller still holds `param`, after Success the object is gone.
  if (RequestOf<databrowse::BrowseRequest>(param) == nullptr) {
    EV_LOG(m_logger, -1, "Request is not a browse request: %s", ClassOfRequest(param));
    return FXERR(22, "Request is not a browse request: %s", ClassOfRequest(param));
  }
  delete param;  // dropped without a reply
  return CUrError::Success();
}

CUrError IdxExchangeApp::GetAfileNumList(Indexing::AfileTobackupSetGUID*) {
  return CUrError::Success();
}

CUrError IdxExchangeApp::ValidateReqwithDb(Utils::data_req&) { return CUrError::Success(); }

CUrError IdxExchangeApp::ProcessBrowseReq(databrowse::BrowseRequest*, BrowseResponseHandler*) {
  return CUrError::Success();
}

CUrError IdxExchangeApp::ProcessLiveUpdateReq(Indexing::IdxLiveUpdateReq*) {
  return CUrError::Success();
}

bool IdxExchangeApp::ShouldCleanupLogsAfterPlayback() { return true; }

CUrError IdxExchangeApp::HandleAFileInfo(Indexing::IdxAfileInfo*, Indexing::IdxCmdType) {
  return CUrError::Success();
}

// Removes nothing from the index: a delete command that ends here leaves its document in place.
CUrError IdxExchangeApp::DeleteItem(const std::string&, const std::string&, Indexing::IdxItem*) {
  return CUrError::Success();
}

CUrError IdxExchangeApp::EraseItem(const std::string&, const std::string&, Indexing::IdxCommand*) {
  return CUrError::Success();
}

}  // namespace I2
