#include "exchange/repair/idx_ex_live_update_playback_handler.h"

#include "exchange/repair/repair_stand_in.h"
#include "platform/messages/kw_entities.h"
#include "platform/services/kw_web_srvr_client.h"

namespace I2 {

IdxExLiveUpdatePlayBackHandler::IdxExLiveUpdatePlayBackHandler() = default;

IdxExLiveUpdatePlayBackHandler::~IdxExLiveUpdatePlayBackHandler() = default;

CUrError IdxExLiveUpdatePlayBackHandler::playLiveUpdateCmd(
    App::KWCentralIndexItem* item, std::string streamId, int recoveryPointId, AppInfo& app,
    bool cloudOrMultiNode, std::list<KwEntities::GenericEntity>& entities) {
  CUrError err = CurrentRepairStandIn().PlayLiveUpdateItem(item, streamId, recoveryPointId, app,
                                                           cloudOrMultiNode, entities);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError IdxExLiveUpdatePlayBackHandler::flushDocuments() {
  if (m_batch.ListSize(App::KWCentralIndexItemReq::kItems) == 0) return CUrError::Success();
  // Items only enter the batch once live-update items are played here.
  return FXERR(1001, "Live-update batch of [%zu] items cannot be sent",
               m_batch.ListSize(App::KWCentralIndexItemReq::kItems));
}

}  // namespace I2
