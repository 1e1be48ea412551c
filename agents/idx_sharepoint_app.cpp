#include "agents/idx_sharepoint_app.h"

#include "search/kw_search_request_preparer.h"

#include "core/browse_request_fields.h"
#include "platform/messages/databrowse.h"

namespace I2 {

IdxSharePointApp::IdxSharePointApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {
  m_deferredPlayback = true;
  m_browseBypass = true;
}

IdxSharePointApp::~IdxSharePointApp() = default;

CUrError IdxSharePointApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

std::unique_ptr<KwSearchRequestPreparer>
IdxSharePointApp::GetKwSearchRequestPreparerForBrowseFolderSize() {
  return nullptr;
}

std::unique_ptr<KwSearchRequestPreparer>
IdxSharePointApp::GetKwSearchRequestPreparerForBrowseSizeDistribution() {
  return nullptr;
}

BROWSE_REQ_OPTYPE IdxSharePointApp::GetBrowseReqOpType(databrowse::BrowseRequest& request) {
  if (BrowseRequestFields(request).restore) return BROWSE_OP_RESTORE;
  return IdxLuceneFSApp::GetBrowseReqOpType(request);
}

bool IdxSharePointApp::ShouldIncludeRunningJobs(databrowse::BrowseRequest& request) {
  const LxMessageBase* options = request.FindMessage(databrowse::BrowseRequest::kAdvOptions);
  return options != nullptr &&
         options->GetInt64(databrowse::BrowseAdvOptions::kIncludeRunningJobs) != 0;
}

char IdxSharePointApp::GetDelimiter() { return '\\'; }

bool IdxSharePointApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
