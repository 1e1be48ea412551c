// Live updates of the file-system family: items already indexed get new
// tags through the index gateway, or a browse request is run again.
//
// Request types:
//   0        the embedded browse request, run without a reply sender
//   3, 5     the tags of each entry are sent ("UpdateMetadata")
//   4        removal of tags: not offered, error 1001
//   other    nothing to do

#include <string>
#include <vector>

#include "fs/central_index_requests.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/files/path_utils.h"
#include "platform/messages/app.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/indexing.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

namespace {

using Indexing::IdxLiveUpdateReq;
using Indexing::IdxLiveUpdateTag;

constexpr int32_t kLiveUpdateBrowse = 0;
constexpr int32_t kLiveUpdateSetTags = 3;
constexpr int32_t kLiveUpdateRemoveTags = 4;
constexpr int32_t kLiveUpdateReplaceTags = 5;

}  // namespace

CUrError IdxLuceneFSApp::ProcessLiveUpdateReq(IdxLiveUpdateReq* request) {
  if (request == nullptr) return FXERR(22, "No live update request");
  const int32_t type = request->GetInt32(IdxLiveUpdateReq::kType);
  switch (type) {
    case kLiveUpdateBrowse: {
      // Without a browse request there is nothing to run, and running the
      // browse processing on an empty request would widen what it reads.
      auto* browse = request->Has(IdxLiveUpdateReq::kBrowseRequest)
                         ? dynamic_cast<databrowse::BrowseRequest*>(
                               &request->GetMessage(IdxLiveUpdateReq::kBrowseRequest))
                         : nullptr;
      if (browse == nullptr) {
        EV_LOG(m_logger, -1, "Live update request of type [%d] carries no browse request", type);
        return FXERR(22, "Live update request of type [%d] carries no browse request", type);
      }
      CUrError err = ProcessBrowseReq(browse, nullptr);
      if (err.IsError()) return FXPUSH(err);
      return CUrError::Success();
    }
    case kLiveUpdateSetTags:
    case kLiveUpdateRemoveTags:
    case kLiveUpdateReplaceTags:
      return UpdateTags(request);
    default:
      return CUrError::Success();
  }
}

CUrError IdxLuceneFSApp::UpdateTags(IdxLiveUpdateReq* request) {
  if (request == nullptr) return FXERR(22, "No live update request");
  if (request->GetInt32(IdxLiveUpdateReq::kType) == kLiveUpdateRemoveTags) {
    return FXERR(1001, "Remove tag list is not supported yet");
  }
  const std::string backupSetGuid = request->GetString(IdxLiveUpdateReq::kDbGroup);
  uint64_t appId = 0;
  CUrError err = GetAppIdFromBackupsetGuid(appId, backupSetGuid);
  if (err.IsError()) return FXPUSH(err);

  App::KWCentralIndexItemReq update;
  CentralIndex::BuildTagUpdate(static_cast<unsigned long>(appId), update);
  const size_t count = request->ListSize(IdxLiveUpdateReq::kTags);
  for (size_t i = 0; i < count; ++i) {
    const LxMessageBase& entry = request->ListAt(IdxLiveUpdateReq::kTags, i);
    // The item's key: the GUID of the content id's bytes followed directly
    // by the backup set's.
    const std::string keyText = entry.GetString(IdxLiveUpdateTag::kContentId) + backupSetGuid;
    std::string key;
    err = GetGUID(keyText.data(), static_cast<int>(keyText.size()), key);
    if (err.IsError()) return FXPUSH(err);
    CentralIndex::AppendTaggedItem(update, key, entry.GetTextList(IdxLiveUpdateTag::kTags));
  }
  err = m_webClient.SubmitWebServerRequest(update, CentralIndex::kUpdateMetadata);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

}  // namespace I2
