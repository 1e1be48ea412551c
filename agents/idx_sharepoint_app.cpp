#include "agents/idx_sharepoint_app.h"

#include "fs/browse_request_access.h"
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

BROWSE_REQ_OPTYPE IdxSharePointApp::GetBrowseReqOpType(databrowse::BrowseRequest& request) {
  using databrowse::BrowseHeader;
  using databrowse::BrowseReqInfo;
  const LxMessageBase* flags = BrowseAccess::Find(
      BrowseAccess::Find(BrowseAccess::Find(&request, databrowse::BrowseRequest::kHeader),
                         BrowseHeader::kReqInfo),
      BrowseReqInfo::kFlags);
  if (flags != nullptr && flags->GetInt64(databrowse::BrowseReqFlags::kRestore) != 0) {
    return BROWSE_OP_RESTORE;
  }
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
