/*
 * Chooses the preparer that turns a browse request into a search, and supplies the application's
 * fixed settings. MakeAgentPreparer reads the delimiter and case rule from the application, so a
 * change to either method below also reaches the searches.
 */
#include "agents/idx_cloud_paas_app.h"

#include "agents/agent_preparer_steps.h"
#include "agents/kw_search_request_preparer_cloud_paas.h"

namespace I2 {

namespace {

constexpr int kCloudDatabaseCollectType = 3;

}  // namespace

IdxCloudPaaSApp::IdxCloudPaaSApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxCloudPaaSApp::~IdxCloudPaaSApp() = default;

std::unique_ptr<KwSearchRequestPreparer> IdxCloudPaaSApp::GetKwSearchRequestPreparer(
    BROWSE_REQ_OPTYPE opType) {
  // The unsigned cast sends negative numbers to the find preparer as well: -1 becomes 4294967295,
  // which is above 2.
  if (static_cast<uint32_t>(opType) <= 2) {
    return MakeAgentPreparer<KwSearchRequestPreparerForCloudPaaSBrowse>(*this);
  }
  return MakeAgentPreparer<KwSearchRequestPreparerForFSFind>(*this);
}

CUrError IdxCloudPaaSApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

std::unique_ptr<KwSearchRequestPreparer>
IdxCloudPaaSApp::GetKwSearchRequestPreparerForBrowseFolderSize() {
  // Null is a regular answer here, so a caller has to test the pointer before using it.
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
