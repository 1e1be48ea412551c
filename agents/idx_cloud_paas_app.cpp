#include "agents/idx_cloud_paas_app.h"

namespace I2 {

IdxCloudPaaSApp::IdxCloudPaaSApp(unsigned long appType)
    : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2) {}

IdxCloudPaaSApp::~IdxCloudPaaSApp() = default;

char IdxCloudPaaSApp::GetDelimiter() { return '/'; }

bool IdxCloudPaaSApp::GetIsCaseSensitive() { return false; }

}  // namespace I2
