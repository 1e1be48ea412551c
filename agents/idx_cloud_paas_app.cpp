#include "agents/idx_cloud_paas_app.h"

#include "search/kw_search_request_preparer.h"

namespace I2 {

namespace {

constexpr int kCloudDatabaseCollectType = 3;

}  // namespace

IdxCloudPaaSApp::IdxCloudPaaSApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxCloudPaaSApp::~IdxCloudPaaSApp() = default;

CUrError IdxCloudPaaSApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

std::unique_ptr<KwSearchRequestPreparer>
IdxCloudPaaSApp::GetKwSearchRequestPreparerForBrowseFolderSize() {
  return nullptr;
}

std::unique_ptr<KwSearchRequestPreparer>
IdxCloudPaaSApp::GetKwSearchRequestPreparerForBrowseSizeDistribution() {
  return nullptr;
}

char IdxCloudPaaSApp::GetDelimiter() { return '/'; }

bool IdxCloudPaaSApp::GetIsCaseSensitive() { return false; }

int IdxCloudPaaSApp::GetCollectType() { return kCloudDatabaseCollectType; }

}  // namespace I2
