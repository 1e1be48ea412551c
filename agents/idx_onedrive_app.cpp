#include "agents/idx_onedrive_app.h"

#include "search/kw_search_request_preparer.h"

namespace I2 {

IdxOneDriveApp::IdxOneDriveApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {
  m_deferredPlayback = true;
  m_browseBypass = true;
}

IdxOneDriveApp::~IdxOneDriveApp() = default;

CUrError IdxOneDriveApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

std::unique_ptr<KwSearchRequestPreparer>
IdxOneDriveApp::GetKwSearchRequestPreparerForBrowseFolderSize() {
  return nullptr;
}

std::unique_ptr<KwSearchRequestPreparer>
IdxOneDriveApp::GetKwSearchRequestPreparerForBrowseSizeDistribution() {
  return nullptr;
}

char IdxOneDriveApp::GetDelimiter() { return '\\'; }

bool IdxOneDriveApp::GetIsCaseSensitive() { return true; }

}  // namespace I2
