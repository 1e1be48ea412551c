// The browse operations of the file-system application: the entry of every
// browse request, its operation number, and the operations each number
// runs.
#include <memory>

#include "browse/browse_req_optype.h"
#include "browse/discarding_browse_response_handler.h"
#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "browse/idx_lucene_fs_browse_req_processor.h"
#include "core/not_available.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/databrowse.h"
#include "platform/net/browse_response_handler.h"
#include "platform/services/restore_result_processor.h"

namespace I2 {

CUrError IdxLuceneFSApp::ProcessBrowseReq(databrowse::BrowseRequest* request,
                                          BrowseResponseHandler* replies) {
  if (request == nullptr) return FXERR(22, "No browse request to process");
  // Without a requester (a live update refreshing what it keeps) the
  // browse still runs; its replies go nowhere.
  DiscardingBrowseResponseHandler nowhere;
  BrowseRequestProcessor processor(request, replies != nullptr ? replies : &nowhere,
                                   GetJobInfoObject(), this);
  CUrError err = processor.Process();
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

BROWSE_REQ_OPTYPE IdxLuceneFSApp::GetBrowseReqOpType(databrowse::BrowseRequest& request) {
  return FsBrowseReqOpType(request);
}

// ---- Operations not built yet ----------------------------------------------

CUrError IdxLuceneFSApp::Browse(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::Restore(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                 RestoreResultProcessor&) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::Find(databrowse::BrowseRequest&, BrowseResponseHandler*,
                              std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::FilteredBrowse(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                        std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::FindByTurboGuid(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                         std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::ViewAllVersions(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                         std::unique_ptr<GResultItem2BrowseDataConverter>&,
                                         RestoreResultProcessor&) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::ListMedia(databrowse::BrowseRequest&, BrowseResponseHandler*,
                                   std::unique_ptr<GResultItem2BrowseDataConverter>&) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::Erase(databrowse::BrowseRequest&, BrowseResponseHandler*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::SyntheticFull(databrowse::BrowseRequest&, BrowseResponseHandler*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::ReferenceCopy(databrowse::BrowseRequest&, BrowseResponseHandler*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::TranslateBrowseViewPaths(databrowse::BrowseRequest&,
                                                  BrowseResponseHandler*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::ProcessSynthFullStreamRequest(databrowse::BrowseRequest&,
                                                       BrowseResponseHandler*) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::SendResultsFromRestVector(BrowseResponseHandler*, const std::string&) {
  return IDX_NOT_AVAILABLE();
}

CUrError IdxLuceneFSApp::FetchPropertiesFromBrowseViewLinkTarget(databrowse::BrowseData&,
                                                                 databrowse::BrowseRequest*) {
  return IDX_NOT_AVAILABLE();
}

}  // namespace I2
