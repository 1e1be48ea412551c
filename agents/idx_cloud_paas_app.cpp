#include "agents/idx_cloud_paas_app.h"

namespace I2 {

IdxCloudPaaSApp::IdxCloudPaaSApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxCloudPaaSApp::~IdxCloudPaaSApp() = default;

CUrError IdxCloudPaaSApp::FillVersionFilters(databrowse::BrowseRequest&, SolrBrowseJobInfo*) {
  return CUrError::Success();
}

char IdxCloudPaaSApp::GetDelimiter() { return '/'; }

bool IdxCloudPaaSApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
