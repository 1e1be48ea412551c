/*
 * Queues browse requests to the database pool and answers a browse by way of a search.
 * HandleBrowseReqMsg only checks the request and hands it over; the work item runs
 * ProcessBrowseReqStatic on a pool thread. Browse picks a preparer, lets it fill the search, and
 * gives a fetcher over the web client to the response sender. The root mark has to be on the
 * preparer before it fills the search, and on the converter before results are sent.
 */
#include "agents/idx_lucene_vsa_app.h"

#include <memory>

#include "agents/agent_preparer_steps.h"
#include "agents/kw_search_request_preparers_vsa.h"
#include "browse/idx_gresult_item2_vsa_browse_data_converter.h"
#include "browse/send_browse_response.h"
#include "core/browse_request_fields.h"
#include "platform/base/ur_crc32.h"
#include "platform/messages/databrowse.h"
#include "platform/net/msg_handler_param.h"
#include "platform/runtime/db_manager.h"
#include "platform/runtime/work_items.h"
#include "platform/services/dm2_results_fetcher.h"

namespace I2 {

IdxLuceneVSAApp::IdxLuceneVSAApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxLuceneVSAApp::~IdxLuceneVSAApp() = default;

// After error 22 the parameter is still the caller's. A stop request is deleted here, and for a
// queued request the parameter travels with the work item, so the caller must not use it after
// success.
CUrError IdxLuceneVSAApp::HandleBrowseReqMsg(MsgHandlerParam* param) {
  // The request came from outside: its class is checked, never assumed.
  auto* request =
      param != nullptr ? dynamic_cast<databrowse::BrowseRequest*>(param->GetMessage()) : nullptr;
  if (request == nullptr) {
    // The order of the tests matters: each one makes the next call on the parameter or its message
    // possible.
    const char* what = param == nullptr                 ? "no request"
                       : param->GetMessage() == nullptr ? "no message"
                                                        : param->GetMessage()->GetClassName();
    EV_LOG(m_logger, -1, "Request is not a browse request: %s", what);
    return FXERR(22, "Request is not a browse request: %s", what);
  }
  const BrowseRequestFields fields(*request);
  if (fields.opType == kBrowseOpStop) {
    delete param;
    return CUrError::Success();
  }
  // Derived from the session id alone and given to both the work item and the pool, so requests of
  // one session carry the same number.
  const TP_SerialID serialId = SerialIdOfName(fields.sessionId);
  auto item = std::make_unique<DbConsistencyCheckParam>(
      fields.dbGroup, fields.dbName, &IdxLuceneApp::ProcessBrowseReqStatic, param, serialId);
  KwThreadPool* pool = IdxLuceneDbManager::Instance()->GetDbPool();
  // The item is released only after the pool has accepted it; releasing it earlier would leak it
  // on a refusal. The worker may already have finished with the item by then, which does no harm
  // because release only clears the local pointer.
  if (pool != nullptr &&
      pool->doWork(serialId, &IdxLuceneApp::ProcessBrowseReqStatic, item.get(), nullptr) == 0) {
    item.release();  // the pool and the worker own it now
  } else {
    EV_LOG(m_logger, -1,
           "Database pool refused the browse work item, serial id [%lld] database [%s]", serialId,
           fields.dbName.c_str());
  }
  return CUrError::Success();
}

namespace {

// The list of virtual machines is browsed with the bare root, written
// either way.
bool IsRootBrowse(const databrowse::BrowseRequest& request) {
  // Only the first path decides, and the size is checked because there is no entry 0 to read in an
  // empty list. A single backslash or a single slash is the root; "\vm1" is not, and neither is a
  // request without paths.
  if (request.ListSize(databrowse::BrowseRequest::kPaths) == 0) return false;
  const std::string path = request.ListAt(databrowse::BrowseRequest::kPaths, 0)
                               .GetString(databrowse::BrowsePath::kPath);
  return path == "\\" || path == "/";
}

}  // namespace

CUrError IdxLuceneVSAApp::Browse(databrowse::BrowseRequest& request,
                                 BrowseResponseHandler* replies,
                                 std::unique_ptr<GResultItem2BrowseDataConverter>& converter) {
  // The browse preparer is asked for whatever operation the request itself names. The method is
  // virtual, so a derived class may return null or a preparer of another class, which is why the
  // pointer and the cast below are tested.
  std::unique_ptr<KwSearchRequestPreparer> preparer = GetKwSearchRequestPreparer(BROWSE_OP_BROWSE);
  if (preparer == nullptr) return FXERR(22, "No search request preparer for the browse");
  if (IsRootBrowse(request)) {
    auto* browse = dynamic_cast<KwSearchRequestPreparerForVSABrowse*>(preparer.get());
    if (browse != nullptr) browse->SetIsRootBrowse(true);
    // A null converter, or one of another class, gives null here and is left unmarked; the browse
    // still goes on.
    auto* machines = dynamic_cast<GResultItem2VSABrowseDataConverter*>(converter.get());
    if (machines != nullptr) machines->SetIsRootBrowse(true);
  }
  DM2ContentIndexing::KWSearchReq search;
  CUrError err = preparer->PrepareKWSearchRequest(search, request);
  if (err.IsError()) return FXPUSH(err);
  // Created after the preparation because it takes the filled search; both are locals that live
  // until the response has been sent.
  DM2ResultsFetcher fetcher(webClient(), search);
  err = SendBrowseResponseFromKwSearchResponse(fetcher, request, converter, replies);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

std::unique_ptr<KwSearchRequestPreparer> IdxLuceneVSAApp::GetKwSearchRequestPreparer(
    BROWSE_REQ_OPTYPE opType) {
  // Numbers without a case of their own, 3 among them, get the file-system find preparer, so a
  // known operation added later needs its own case to be treated differently.
  switch (static_cast<uint32_t>(opType)) {
    case 0:
    case 2: return MakeAgentPreparer<KwSearchRequestPreparerForVSABrowse>(*this);
    case 1: return MakeAgentPreparer<KwSearchRequestPreparerForVSAFind>(*this);
    case 4: return MakeAgentPreparer<KwSearchRequestPreparerForVSAViewAllVersions>(*this);
    default: return MakeAgentPreparer<KwSearchRequestPreparerForFSFind>(*this);
  }
}

CUrError IdxLuceneVSAApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

std::unique_ptr<KwSearchRequestPreparer>
IdxLuceneVSAApp::GetKwSearchRequestPreparerForBrowseFolderSize() {
  // Null tells the caller that there is no such preparer, so the pointer has to be tested before
  // use.
  return nullptr;
}

std::unique_ptr<KwSearchRequestPreparer>
IdxLuceneVSAApp::GetKwSearchRequestPreparerForBrowseSizeDistribution() {
  return nullptr;
}

// A single backslash, passed to the preparers by MakeAgentPreparer. IsRootBrowse accepts a slash
// as well, but only for the bare root.
char IdxLuceneVSAApp::GetDelimiter() { return '\\'; }

bool IdxLuceneVSAApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
